#include "app/NetworkAccessRetirement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace olto {

namespace {

std::mutex g_mutex;
std::condition_variable g_settled;
int g_leaving = 0;
bool g_isExitWaitAdded = false;

void waitAtApplicationEnd()
{
    {
        std::lock_guard lock(g_mutex);
        g_isExitWaitAdded = false;
    }
    NetworkAccessRetirement::waitForAll(
        QDeadlineTimer(qint64(NetworkAccessRetirement::maxExitWaitSeconds * 1000)));
}

// The threads of this process whose names start with `prefix` (Linux cuts a name at 15 bytes).
int threadsNamed(const QByteArray &prefix)
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace

void NetworkAccessRetirement::retire(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    // Only replies without a reader are left here (see the class comment): they go at once, on
    // this thread, rather than from the manager's end on another.
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        delete reply;
    }
    manager->disconnect();
    manager->setParent(nullptr);
    {
        std::lock_guard lock(g_mutex);
        ++g_leaving;
        // Added again after each application end that ran it: a later one (tests make several)
        // waits as well.
        if (!std::exchange(g_isExitWaitAdded, true))
            qAddPostRoutine(&waitAtApplicationEnd);
    }
    QThread *thread = QThread::create([manager] {
        delete manager;
        std::lock_guard lock(g_mutex);
        --g_leaving;
        g_settled.notify_all();
    });
    thread->setObjectName(QStringLiteral("retired network access"));
    manager->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

bool NetworkAccessRetirement::waitForAll(QDeadlineTimer deadline)
{
    std::unique_lock lock(g_mutex);
    return g_settled.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)),
                              [] { return g_leaving == 0; });
}

bool NetworkAccessRetirement::settleAtExit(QDeadlineTimer deadline)
{
    if (!waitForAll(deadline))
        return false;
    // Every manager is gone by now, and with it the thread it ran; one still there was left
    // reading by its manager's end.
    return threadsNamed("QNetworkAccessM") == 0;
}

} // namespace olto
