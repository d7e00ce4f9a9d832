#include "shell/SingleInstanceGuard.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QCryptographicHash>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <sys/socket.h>
#include <unistd.h>

namespace olto {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr int kHandOverTimeoutMs = 3000;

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
    if (m_lock->tryLock(0)) {
        // A socket left by a killed instance is ours to replace now that we hold the lock.
        QLocalServer::removeServer(socketPath);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(socketPath))
            connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
        else
            consoleLine(QStringLiteral("⚠️ Olto: Later launches cannot reach this one: ") + m_server->errorString());
        return Outcome::Primary;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        *error = QStringLiteral("cannot take the instance lock in ") + m_directory;
        return Outcome::Failed;
    }

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kHandOverTimeoutMs)) {
        *error = QStringLiteral("Olto is already running but does not answer: ") + socket.errorString();
        return Outcome::Failed;
    }
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kHandOverTimeoutMs);
    socket.disconnectFromServer();
    if (!sent) {
        *error = QStringLiteral("Olto is already running but does not answer: ") + socket.errorString();
        return Outcome::Failed;
    }
    return Outcome::HandedOver;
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
