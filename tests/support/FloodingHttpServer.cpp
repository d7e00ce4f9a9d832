#include "support/FloodingHttpServer.h"

#include "support/LoopbackSocket.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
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
                                       QByteArray laterReply, Transport transport, QByteArray floodedRequestStart)
    : m_head(std::move(head)), m_piece(std::move(piece)), m_laterReply(std::move(laterReply)),
      m_floodedRequestStart(std::move(floodedRequestStart))
{
    if (transport != Transport::plain) {
        m_tls = std::make_unique<LoopbackTls>(transport == Transport::tlsOfferingHttp2);
        if (!m_tls->isUsable())
            return;
    }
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

bool FloodingHttpServer::advanceUntil(ManualScheduler &clock, double step, const std::function<bool()> &isDone,
                                      int maxSteps)
{
    for (int steps = 0; steps < maxSteps; ++steps) {
        if (isDone())
            return true;
        clock.advance(step);
        // What the move set off settles within a generous bound; a late signal waits for the next.
        if (runEventsUntil(isDone, realTimeBound(2000)))
            return true;
    }
    return isDone();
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
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path));
}

void FloodingHttpServer::run()
{
    for (;;) {
        pollfd p{m_listener, POLLIN, 0};
        while (!m_isStopping.load() && ::poll(&p, 1, pollSliceMs) <= 0) {
        }
        if (m_isStopping.load())
            return;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0)
            return;
        SSL *ssl = m_tls ? m_tls->accept(socket, [this, socket](short events) { return waitFor(socket, events); })
                         : nullptr;
        noteProtocol(ssl);
        QByteArray request;
        const bool hasRequest = (!m_tls || ssl) && readRequest(socket, ssl, &request);
        const bool isFlooded = hasRequest && request.startsWith(m_floodedRequestStart);
        if (isFlooded)
            flood(socket, ssl);
        else if (hasRequest && !m_laterReply.isEmpty() && send(socket, ssl, m_laterReply, [this, socket](short events) {
                     return waitFor(socket, events);
                 }))
            ++m_laterRequests;
        LoopbackTls::release(ssl);
        ::close(socket);
        if (isFlooded || !hasRequest)
            break;
    }
    // Later requests are still answered after the flood.
    m_hasFloodBegun = true;
    while (!m_laterReply.isEmpty() && waitFor(-1, 0)) {
    }
}

bool FloodingHttpServer::waitFor(int socket, short events)
{
    while (!m_isStopping.load()) {
        // Until the flood has begun, connections are taken one at a time by run().
        pollfd p[2] = {{socket, events, 0}, {m_laterReply.isEmpty() || !m_hasFloodBegun ? -1 : m_listener, POLLIN, 0}};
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
    // The socket blocks for at most its bound: a wait for it is one more try.
    int tries = 0;
    const auto retry = [&tries](short) { return ++tries < 2; };
    SSL *ssl = m_tls ? m_tls->accept(socket, retry) : nullptr;
    noteProtocol(ssl);
    if ((!m_tls || ssl) && readRequest(socket, ssl)) {
        ++m_laterRequests;
        tries = 0;
        send(socket, ssl, m_laterReply, retry);
    }
    LoopbackTls::release(ssl);
    ::close(socket);
}

void FloodingHttpServer::noteProtocol(SSL *ssl)
{
    if (!ssl)
        return;
    std::lock_guard lock(m_protocolsMutex);
    m_negotiatedProtocols.append(LoopbackTls::negotiatedProtocol(ssl));
}

QList<QByteArray> FloodingHttpServer::negotiatedProtocols() const
{
    std::lock_guard lock(m_protocolsMutex);
    return m_negotiatedProtocols;
}

bool FloodingHttpServer::send(int socket, SSL *ssl, QByteArrayView bytes, const std::function<bool(short)> &wait)
{
    const auto onSent = [this](qint64 sent) { m_bytesSent += sent; };
    if (ssl)
        return LoopbackTls::sendAll(ssl, bytes, wait, onSent);
    return LoopbackSocket::sendAll(socket, bytes, [&wait] { return wait(POLLOUT); }, onSent);
}

bool FloodingHttpServer::readRequest(int socket, SSL *ssl, QByteArray *read)
{
    const auto wait = [this, socket](short events) { return waitFor(socket, events); };
    // Its head, then as many body bytes as it declares.
    QByteArray request;
    qsizetype needed = -1;
    while (needed < 0 || request.size() < needed) {
        char buffer[16 * 1024];
        const qint64 got = ssl ? LoopbackTls::receive(ssl, buffer, sizeof buffer, wait)
                               : qint64(::recv(socket, buffer, sizeof buffer, 0));
        if (got <= 0) {
            if (!ssl && got < 0 && errno == EINTR)
                continue;
            if (!ssl && got < 0 && errno == EAGAIN && wait(POLLIN))
                continue;
            return false;
        }
        request.append(buffer, got);
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (needed < 0 && headEnd >= 0)
            needed = headEnd + 4 + LoopbackSocket::contentLength(QByteArrayView(request).first(headEnd));
    }
    if (read)
        *read = request;
    return true;
}

void FloodingHttpServer::flood(int socket, SSL *ssl)
{
    m_hasFloodBegun = true;
    const auto ended = qScopeGuard([this] { m_hasFloodEnded = !m_isStopping.load(); });
    const auto sendAll = [this, socket, ssl](QByteArrayView bytes) {
        return send(socket, ssl, bytes, [this, socket](short events) { return waitFor(socket, events); });
    };
    if (!sendAll(m_head))
        return;
    qint64 nextSample = 0;
    while (!m_isStopping.load() && sendAll(m_piece)) {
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
