#include "support/SlowReadingHttpServer.h"

#include "support/LoopbackSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olto::test {

namespace {
constexpr qint64 minMillisecondsPerRead = 10;
} // namespace

SlowReadingHttpServer::SlowReadingHttpServer()
{
    m_listener = LoopbackSocket::listen(&m_port);
}

SlowReadingHttpServer::~SlowReadingHttpServer()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_listener >= 0)
        ::close(m_listener);
}

QUrl SlowReadingHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

bool SlowReadingHttpServer::waitFor(int fd, short events, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 0) > 0)
            return true;
        if (waited.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd again{fd, events, 0};
        if (::poll(&again, 1, 5) > 0)
            return true;
    }
}

bool SlowReadingHttpServer::waitForRequestHead(int timeoutMs)
{
    if (m_listener < 0 || !waitFor(m_listener, POLLIN, timeoutMs))
        return false;
    m_socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (m_socket < 0)
        return false;
    // One byte at a time up to the blank line, so nothing of the body is read before asked.
    QByteArray head;
    while (!head.endsWith("\r\n\r\n")) {
        if (!waitFor(m_socket, POLLIN, timeoutMs))
            return false;
        char byte;
        const ssize_t got = ::recv(m_socket, &byte, 1, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got == 1)
            head.append(byte);
    }
    m_head = head;
    m_contentLength = LoopbackSocket::contentLength(head);
    return true;
}

qint64 SlowReadingHttpServer::readBody(qint64 maxBytes, int timeoutMs)
{
    const qint64 wanted = std::min(maxBytes, m_contentLength - m_bodyRead);
    if (m_socket < 0 || wanted <= 0 || !waitFor(m_socket, POLLIN, timeoutMs))
        return 0;
    QByteArray buffer(wanted, Qt::Uninitialized);
    const ssize_t got = ::recv(m_socket, buffer.data(), size_t(wanted), 0);
    if (got <= 0)
        return 0;
    m_bodyRead += got;
    return got;
}

bool SlowReadingHttpServer::readBodyPaced(qint64 upTo, qint64 bytesPerSecond, ManualScheduler &clock, int timeoutMs,
                                          const std::function<bool()> &shouldGoOn,
                                          const std::function<qint64()> &reportedSent)
{
    while (m_bodyRead < std::min(upTo, m_contentLength)) {
        const qint64 read = readBody(std::min(bytesPerSecond, upTo - m_bodyRead), timeoutMs);
        if (read <= 0)
            return false;
        // Qt reports upload progress from its network thread, queued, at most about ten times a
        // second: the clock waits for the report of what was read.
        QElapsedTimer paced;
        paced.start();
        while (paced.elapsed() < minMillisecondsPerRead || reportedSent() < m_bodyRead) {
            if (paced.elapsed() >= timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        clock.advance(double(read) / double(bytesPerSecond));
        if (!shouldGoOn())
            return true;
    }
    return true;
}

bool SlowReadingHttpServer::write(const QByteArray &bytes, int timeoutMs)
{
    return m_socket >= 0
        && LoopbackSocket::sendAll(m_socket, bytes, [this, timeoutMs] { return waitFor(m_socket, POLLOUT, timeoutMs); });
}

} // namespace olto::test
