#include "support/LoopbackSocket.h"

#include <QDir>
#include <QList>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olto::test::LoopbackSocket {

int listen(quint16 *port, int receiveBufferBytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int capPeerSendBuffer(int accepted, int bytes)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(accepted, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return -1;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : descriptors) {
        const int fd = name.toInt();
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        if (fd == accepted || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || local.sin_family != AF_INET || local.sin_port != peer.sin_port || local.sin_addr.s_addr != peer.sin_addr.s_addr)
            continue;
        return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? fd : -1;
    }
    return -1;
}

qint64 unsentBytes(int fd)
{
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

qint64 sendBufferBytes(int fd)
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    return ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, &length) == 0 ? bytes : 0;
}

qint64 contentLength(QByteArrayView head)
{
    for (const QByteArray &line : head.toByteArray().split('\n'))
        if (line.toLower().startsWith("content-length:"))
            return line.mid(15).trimmed().toLongLong();
    return 0;
}

bool sendAll(int fd, QByteArrayView bytes, const std::function<bool()> &waitWritable,
             const std::function<void(qint64)> &onSent)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN || !waitWritable())
                return false;
            continue;
        }
        bytes = bytes.sliced(sent);
        if (onSent)
            onSent(sent);
    }
    return true;
}

} // namespace olto::test::LoopbackSocket
