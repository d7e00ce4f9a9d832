#include "support/FloodingHttpServer.h"

#include "support/LoopbackSocket.h"
#include "support/ProcessMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

namespace olto::test {

namespace {

constexpr int pollSliceMs = 50;
// How often, in bytes sent, the resident memory is looked at.
constexpr qint64 sampleEveryBytes = 4 * 1024 * 1024;

} // namespace

FloodingHttpServer::FloodingHttpServer(QByteArray head, QByteArray piece, qint64 maxResidentGrowth,
                                       QByteArray laterReply)
    : m_head(std::move(head)), m_piece(std::move(piece)), m_laterReply(std::move(laterReply))
{
    m_listener = LoopbackSocket::listen(&m_port);
    if (m_listener < 0)
        return;
    m_isPeakReset = ProcessMemory::resetPeak();
    m_startResident = ProcessMemory::residentBytes();
    m_maxResident = m_startResident + maxResidentGrowth;
    m_peakResident = m_startResident;
    m_thread = std::thread([this] { run(); });
}

FloodingHttpServer::~FloodingHttpServer()
{
    m_isStopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

qint64 FloodingHttpServer::peakResidentGrowth() const
{
    // The kernel's own peak when it could be started over, else what sampling saw.
    const qint64 peak = std::max(m_isPeakReset ? ProcessMemory::peakBytes() : 0, m_peakResident.load());
    return peak - m_startResident;
}

bool FloodingHttpServer::runEventsUntil(const std::function<bool()> &isDone, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!isDone()) {
        if (elapsed.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

qint64 FloodingHttpServer::awaitClient(const std::function<bool()> &isDone, int timeoutMs) const
{
    QElapsedTimer elapsed;
    elapsed.start();
    const bool hasEnded = runEventsUntil(isDone, timeoutMs);
    const qint64 ms = elapsed.elapsed();
    constexpr double megabyte = 1024 * 1024;
    qInfo("%s after %lld ms: %.1f MB sent, peak resident growth %.1f MB", hasEnded ? "ended" : "still running", ms,
          double(bytesSent()) / megabyte, double(peakResidentGrowth()) / megabyte);
    return hasEnded ? ms : -1;
}

QByteArray FloodingHttpServer::gzipStart()
{
    // Magic, deflate, no flags, no time, no extra flags, Unix.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
}

QByteArray FloodingHttpServer::gzipOfZeros(qsizetype zeros)
{
    // Raw deflate blocks, none of them the last one, ending with a full flush: the piece starts
    // from an empty window and ends on a byte, so copies of it follow each other as one stream.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray input(zeros, '\0');
    QByteArray output(qsizetype(deflateBound(&stream, uLong(zeros))) + 64, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FULL_FLUSH);
    output.resize(output.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return result == Z_OK && stream.avail_in == 0 ? output : QByteArray();
}

QUrl FloodingHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void FloodingHttpServer::run()
{
    pollfd p{m_listener, POLLIN, 0};
    while (!m_isStopping.load() && ::poll(&p, 1, pollSliceMs) <= 0) {
    }
    if (m_isStopping.load())
        return;
    const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0)
        return;
    flood(socket);
    ::close(socket);
    // Later requests are still answered after the flood.
    while (!m_laterReply.isEmpty() && waitFor(-1, 0)) {
    }
}

bool FloodingHttpServer::waitFor(int socket, short events)
{
    while (!m_isStopping.load()) {
        pollfd p[2] = {{socket, events, 0}, {m_laterReply.isEmpty() ? -1 : m_listener, POLLIN, 0}};
        const int ready = ::poll(p, 2, pollSliceMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && p[1].revents)
            answerLater();
        if (ready > 0 && p[0].revents)
            return true;
    }
    return false;
}

void FloodingHttpServer::answerLater()
{
    const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    // Blocking, briefly: the client sends its request at once.
    timeval bound{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (readRequest(socket)) {
        ++m_laterRequests;
        LoopbackSocket::sendAll(socket, m_laterReply, [] { return false; });
    }
    ::close(socket);
}

bool FloodingHttpServer::readRequest(int socket)
{
    // Its head, then as many body bytes as it declares.
    QByteArray request;
    qsizetype needed = -1;
    while (needed < 0 || request.size() < needed) {
        char buffer[16 * 1024];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN && waitFor(socket, POLLIN))
                continue;
            return false;
        }
        request.append(buffer, got);
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (needed < 0 && headEnd >= 0)
            needed = headEnd + 4 + LoopbackSocket::contentLength(QByteArrayView(request).first(headEnd));
    }
    return true;
}

void FloodingHttpServer::flood(int socket)
{
    if (!readRequest(socket))
        return;
    const auto sendAll = [this, socket](QByteArrayView bytes) {
        return LoopbackSocket::sendAll(
            socket, bytes, [this, socket] { return waitFor(socket, POLLOUT); },
            [this](qint64 sent) { m_bytesSent += sent; });
    };
    if (!sendAll(m_head))
        return;
    qint64 nextSample = 0;
    while (sendAll(m_piece)) {
        if (m_bytesSent.load() < nextSample)
            continue;
        nextSample = m_bytesSent.load() + sampleEveryBytes;
        const qint64 resident = ProcessMemory::residentBytes();
        if (resident > m_peakResident.load())
            m_peakResident = resident;
        if (resident > m_maxResident) {
            m_hasStoppedForMemory = true;
            return;
        }
    }
}

} // namespace olto::test
