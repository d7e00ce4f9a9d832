#pragma once

#include "app/HeadMemoryWatch.h"
#include "app/NetworkAccess.h"
#include "core/CancelToken.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <exception>
#include <optional>

namespace olto {

// One proxy reply read as it arrives, with its time-outs and cancellation. The idle time-out
// bounds each wait for bytes to move, sent or received (until the answer begins, plus what the
// body handed over may still take: HttpExchange::idleTimeoutAfterSending), the total time-out
// the whole exchange; both run on the Scheduler. A cancelled token or a time-out aborts the reply; the reader then
// sees Cancelled or the time-out failure rather than Qt's "operation cancelled".
// The reply holds at most HttpExchange::maxUnreadReplyBytes unread: a sender faster than the
// reader waits on the connection (TCP's own back-pressure) instead of the reply's memory growing.
// Until its head arrives the process's growth bounds it (HeadMemoryWatch): past that bound it
// fails with the watch's text.
class ProxyReplyStream : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `reply` (deleted with the stream). The reply stays a child of its
    // manager, so a manager (or client) destroyed first takes the reply with it: the waiting
    // reader then wakes at once, from the event loop, with Cancelled, instead of waiting for a
    // time-out. When the stream goes before the reply's head arrived, whatever ended it, the
    // reply's manager may have its network thread reading for good: `access`, where the manager
    // came from, replaces it (NetworkAccess::replace).
    ProxyReplyStream(QNetworkReply *reply, CancelToken token, double idleTimeout, double totalTimeout,
                     NetworkAccess *access = nullptr, QObject *parent = nullptr);
    ~ProxyReplyStream() override;

    // Waits until the reply head has arrived (or the reply ended). Throws the transport failure,
    // the time-out failure or Cancelled.
    QCoro::Task<void> waitForHead();
    // The HTTP status, or none when the reply is not an HTTP reply.
    std::optional<int> statusCode() const;

    // Waits until bytes can be read; false when the reply has ended and everything was read.
    // Throws like waitForHead, also when the connection fails midway or the body does not decode
    // (at once, once what arrived before has been read).
    QCoro::Task<bool> waitForBytes();
    QByteArray readAvailable();

    // Reads the rest of the body into one buffer of `maxBytes`, reserved at the start (only what
    // is written into it takes memory). A body longer than `maxBytes` stops the exchange and
    // throws ProductProxy::oversizedError; nothing past the bound is kept.
    QCoro::Task<QByteArray> readAll(qsizetype maxBytes);
    // Reads at most `maxBytes` of the rest of the body and then stops the exchange (for error
    // bodies, of which the start tells enough).
    QCoro::Task<QByteArray> readPrefix(qsizetype maxBytes);

    // Stops the exchange (e.g. after the last event) without reporting a failure.
    void close();
    // Stops reading after the last event. The rest of the reply (the end of its body, at most a
    // few kilobytes) is let arrive unread, so that its connection serves the next request
    // instead of a new one being opened.
    void closeAfterLastEvent();
    QNetworkReply *reply() const { return m_reply; }
    // Whether the exchange ended at one of its time-outs.
    bool hasTimedOut() const { return m_hasTimedOut; }
    // Whether the reply's head arrived.
    bool hasHead() const { return m_hasHead; }

    // What closeAfterLastEvent lets arrive unread before it closes the connection after all.
    static constexpr qint64 maxDiscardedBytes = 64 * 1024;
    static constexpr double maxDiscardSeconds = 5.0;

private:
    QCoro::Task<void> waitForSignal();
    void wake();
    void fail(std::exception_ptr failure);
    void timeOut();
    // Aborts the reply unless it has ended already.
    void stopReply();
    // Bytes moved, either way: the idle bound counts again from now.
    void noteProgress();
    // Throws when the stream was cancelled, failed or lost its reply; bytes already received
    // still count after that.
    void throwIfStopped() const;
    void throwIfFailed() const;

    QPointer<QNetworkReply> m_reply;
    QPointer<NetworkAccess> m_access;
    QPointer<QNetworkAccessManager> m_manager;
    CancelToken m_token;
    double m_idleTimeout;
    ScheduledWork m_idleTimer;
    ScheduledWork m_totalTimer;
    std::optional<OneShot<void>> m_waiter;
    std::exception_ptr m_failure;
    qint64 m_bytesSent = 0;
    bool m_hasAnswerBegun = false;
    bool m_hasHead = false;
    HeadMemoryWatch::Waiting m_headWatch;
    bool m_isFinished = false;
    // The reply erred: it has ended, whether Qt finishes it or not.
    bool m_isErrored = false;
    bool m_hasTimedOut = false;
    bool m_isClosed = false;
};

} // namespace olto
