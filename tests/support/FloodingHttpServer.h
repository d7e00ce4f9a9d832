#pragma once

#include "core/Scheduler.h"
#include "support/LoopbackTls.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <QList>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

namespace olto::test {

// A hostile loopback HTTP server on a thread of its own: it reads the first request, answers
// with `head`, and then writes `piece` again and again as fast as the client's connection takes
// it, until the client closes it or the server is destroyed. Its own memory stays flat: it
// writes only what the socket accepts.
//
// Connections after the first get `laterReply` (when one is given): a client that lost the first
// request shows that its next one still goes out and is answered.
//
// While it sends it samples this process's resident memory; past `maxResidentGrowth` over the
// resident memory at its start it stops sending and closes, so that a client that fails to
// bound its reading fails its test instead of taking the machine's memory.
//
// Over TLS (https) every connection is encrypted with a certificate of its own, which the client
// must trust (ScopedTlsTrust with tlsCertificate()). With a `floodedRequestStart`, only the first
// request that starts with it is flooded; those before it get `laterReply` too.
// With tlsOfferingHttp2 the server offers HTTP/2 in its handshake, and takes it when the client
// offers it (then speaking HTTP/1.1 all the same, which such a client cannot read): what each
// connection agreed on is kept (negotiatedProtocols).
class FloodingHttpServer {
public:
    enum class Transport { plain, tls, tlsOfferingHttp2 };
    FloodingHttpServer(QByteArray head, QByteArray piece, qint64 maxResidentGrowth, QByteArray laterReply = {},
                       Transport transport = Transport::plain, QByteArray floodedRequestStart = {});
    ~FloodingHttpServer();

    bool isListening() const { return m_port != 0; }
    QSslCertificate tlsCertificate() const { return m_tls ? m_tls->certificate() : QSslCertificate(); }
    QUrl url(const QString &path) const;
    qint64 bytesSent() const { return m_bytesSent.load(); }
    int laterRequests() const { return m_laterRequests.load(); }
    // How far this process's resident memory rose above what it was when the server was made,
    // at its highest, in bytes.
    qint64 peakResidentGrowth() const;
    // Keeps this thread's event loop going until `isDone`, waiting for events as the program's own
    // loop does (QTest's waits sleep between rounds, which would pace the client); false when
    // `timeoutMs` passed first.
    static bool runEventsUntil(const std::function<bool()> &isDone, int timeoutMs);
    // Moves `clock` on by `step`, again and again, running events between, until `isDone`; false
    // after `maxSteps`. For a client whose time-out is to end a request while Qt's network thread
    // is busy: a signal of that thread may reach the client only after a move of the clock (its
    // upload's progress, which restarts an idle bound), and then only a later move ends it.
    static bool advanceUntil(ManualScheduler &clock, double step, const std::function<bool()> &isDone,
                             int maxSteps = 30);
    bool hasStoppedForMemory() const { return m_hasStoppedForMemory.load(); }
    // The flood is over: its client closed the connection (or the memory bound stopped it).
    bool hasFloodEnded() const { return m_hasFloodEnded.load(); }
    // The protocol each TLS connection's handshake agreed on, in order ("" where none was).
    QList<QByteArray> negotiatedProtocols() const;
    // runEventsUntil for a client of this server, then a line (qInfo) of how long it took, what
    // was sent and how far the resident memory rose. The milliseconds taken; -1 past `timeoutMs`.
    qint64 awaitClient(const std::function<bool()> &isDone, int timeoutMs) const;

    // A gzip body without end, for a server made with `head` + gzipStart() and gzipOfZeros(): a
    // gzip header, then the same deflated run of `zeros` zero bytes again and again. Each piece
    // is a few kilobytes on the wire that inflate to `zeros` bytes: a stream of gigabytes.
    static QByteArray gzipStart();
    static QByteArray gzipOfZeros(qsizetype zeros);

private:
    void run();
    void flood(int socket, SSL *ssl);
    // Waits for `events` on `socket` in short slices, answering later connections meanwhile;
    // false when stopping.
    bool waitFor(int socket, short events);
    // Reads one request (head and declared body) from `socket` (through `ssl` over TLS); false
    // when it did not come.
    bool readRequest(int socket, SSL *ssl, QByteArray *request = nullptr);
    // Sends `bytes` on `socket` (through `ssl` over TLS), waiting with `wait`.
    bool send(int socket, SSL *ssl, QByteArrayView bytes, const std::function<bool(short)> &wait);
    void answerLater();
    void noteProtocol(SSL *ssl);

    QByteArray m_head;
    QByteArray m_piece;
    QByteArray m_laterReply;
    std::unique_ptr<LoopbackTls> m_tls;
    QByteArray m_floodedRequestStart;
    bool m_hasFloodBegun = false; // the server's thread only
    qint64 m_startResident = 0;
    qint64 m_maxResident = 0;
    bool m_isPeakReset = false;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_isStopping{false};
    std::atomic<qint64> m_bytesSent{0};
    std::atomic<qint64> m_peakResident{0};
    std::atomic<bool> m_hasStoppedForMemory{false};
    std::atomic<bool> m_hasFloodEnded{false};
    std::atomic<int> m_laterRequests{0};
    mutable std::mutex m_protocolsMutex;
    QList<QByteArray> m_negotiatedProtocols;
    std::thread m_thread;
};

} // namespace olto::test
