#include "app/NetworkAccessRetirement.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

namespace olto {

namespace {

const QObject *g_retiringReply = nullptr;

} // namespace

void NetworkAccessRetirement::retire(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        // Its readers learn of its end from its destruction, here and now, not from a finish
        // that would reach them from the other thread.
        QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
        g_retiringReply = reply;
        delete reply;
        g_retiringReply = nullptr;
    }
    manager->disconnect();
    manager->setParent(nullptr);
    QThread *thread = QThread::create([manager] { delete manager; });
    thread->setObjectName(QStringLiteral("retired network access"));
    manager->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

bool NetworkAccessRetirement::isRetiring(const QObject *reply)
{
    return reply && reply == g_retiringReply;
}

QString NetworkAccessRetirement::connectionResetMessage()
{
    return QStringLiteral("The connection was reset; try again.");
}

} // namespace olto
