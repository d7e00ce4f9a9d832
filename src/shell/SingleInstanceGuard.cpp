#include "shell/SingleInstanceGuard.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>

namespace olto {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// How long a later launch keeps asking a lock holder that does not answer yet (one that is still
// starting, or that hangs), and how long each try waits.
constexpr int kHandOverTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 1000;
constexpr unsigned long kRetryIntervalMs = 50;

// The runtime directory is private to the user already; the peer's credentials make sure
// even when it was left more open than it should be.
bool isSameUser(QLocalSocket *socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::getuid();
}
} // namespace

// What must have one writer is the data folder, so the lock is named after it: two launches on one
// data folder meet, while a second account or a test with a home of its own runs beside them.
SingleInstanceGuard::SingleInstanceGuard(QObject *parent)
    : SingleInstanceGuard(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                          QStringLiteral("olto-")
                              + QString::fromLatin1(QCryptographicHash::hash(AppPaths::dataDir().toUtf8(),
                                                                             QCryptographicHash::Sha256)
                                                        .toHex()
                                                        .left(16)),
                          parent)
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &directory, QObject *parent)
    : SingleInstanceGuard(directory, QStringLiteral("olto"), parent)
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &directory, const QString &name, QObject *parent)
    : QObject(parent), m_directory(directory), m_name(name)
{
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

SingleInstanceGuard::Outcome SingleInstanceGuard::claim(QString *error)
{
    if (m_directory.isEmpty()) {
        *error = QStringLiteral("no private runtime directory for this session");
        return Outcome::Failed;
    }
    const QString socketPath = m_directory + u'/' + m_name + QStringLiteral(".socket");
    m_lock = std::make_unique<QLockFile>(m_directory + u'/' + m_name + QStringLiteral(".lock"));
    // Held for the life of the process: only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    // Launches that start together race for the lock: the winner holds it a moment before it
    // listens, and a loser that found no listener then would end with an error while a perfectly
    // good instance was coming up. So the loser keeps asking (and keeps trying the lock, in case the
    // winner died on the way) until the winner answers or a generous time has passed.
    QElapsedTimer waited;
    waited.start();
    QString lastError;
    while (true) {
        if (m_lock->tryLock(0)) {
            listen(socketPath);
            return Outcome::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            *error = QStringLiteral("cannot take the instance lock in ") + m_directory;
            return Outcome::Failed;
        }
        if (handOver(socketPath, &lastError))
            return Outcome::HandedOver;
        if (waited.elapsed() >= kHandOverTimeoutMs)
            break;
        QThread::msleep(kRetryIntervalMs);
    }
    *error = QStringLiteral("Olto is already running but does not answer: ") + lastError;
    return Outcome::Failed;
}

void SingleInstanceGuard::listen(const QString &socketPath)
{
    // A socket left by a killed instance is ours to replace now that we hold the lock.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(socketPath))
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
    else
        consoleLine(QStringLiteral("⚠️ Olto: Later launches cannot reach this one: ") + m_server->errorString());
}

bool SingleInstanceGuard::handOver(const QString &socketPath, QString *error)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        *error = socket.errorString();
        return false;
    }
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
    if (!sent)
        *error = socket.errorString();
    socket.disconnectFromServer();
    return sent;
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A request is one short line; anything longer is not one of ours.
                if (socket->bytesAvailable() > kShowRequest.size())
                    socket->abort();
                return;
            }
            const bool isShowRequest = socket->readLine() == kShowRequest;
            socket->disconnectFromServer();
            if (isShowRequest)
                emit activationRequested();
        });
    }
}

} // namespace olto
