#pragma once

#include "core/Scheduler.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace olto::test {

// A loopback HTTP server that reads a request's body only as fast as the test says, so that the
// client's upload moves at that pace (a slow uplink) or stalls. Its sockets keep the kernel's own
// buffers, as a real link's do: the kernel takes megabytes of a body at once and counts them sent
// long before the server has read them. It serves one request. Every wait keeps this thread's
// event loop going: Qt hands an upload from its owner's thread to the network thread through it.
class SlowReadingHttpServer {
public:
    SlowReadingHttpServer();
    ~SlowReadingHttpServer();

    bool isListening() const { return m_port != 0; }
    QUrl url(const QString &path) const;

    // Accepts the request's connection and reads its head; false when none came in `timeoutMs`
    // or the client is not in this process.
    bool waitForRequestHead(int timeoutMs);
    QByteArray requestHead() const { return m_head; }
    qint64 contentLength() const { return m_contentLength; }
    qint64 bodyBytesRead() const { return m_bodyRead; }
    // Reads at most `maxBytes` more of the body, waiting at most `timeoutMs` for the first of
    // them; returns how many were read (0: none came, or the body is all read).
    qint64 readBody(qint64 maxBytes, int timeoutMs);
    // Reads the body up to `upTo` bytes at `bytesPerSecond` of `clock`'s time, moving the clock
    // on by the time each read stands for; stops early when `shouldGoOn` says no. The clock moves
    // for bytes only once `reportedSent` (what the client has seen of its own upload) covers them:
    // a byte is handed over before it can arrive, so however late the client's thread runs, the
    // clock never gets ahead of what it knows. False when the bytes stopped coming (each wait
    // bounded by `timeoutMs`).
    bool readBodyPaced(qint64 upTo, qint64 bytesPerSecond, ManualScheduler &clock, int timeoutMs,
                       const std::function<bool()> &shouldGoOn, const std::function<qint64()> &reportedSent);
    // Writes `bytes` on the request's connection; false when it could not within `timeoutMs`.
    bool write(const QByteArray &bytes, int timeoutMs);

private:
    // Waits for `events` on `fd`, keeping the event loop going; false after `timeoutMs`.
    static bool waitFor(int fd, short events, int timeoutMs);

    int m_listener = -1;
    int m_socket = -1;
    quint16 m_port = 0;
    QByteArray m_head;
    qint64 m_contentLength = 0;
    qint64 m_bodyRead = 0;
};

} // namespace olto::test
