#include "clients/ProxyReplyStream.h"

#include "app/HttpExchange.h"
#include "app/OltoNetworkAccessManager.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"

#include <algorithm>
#include <memory>

namespace olto {

ProxyReplyStream::ProxyReplyStream(QNetworkReply *reply, CancelToken token, double idleTimeout, double totalTimeout,
                                   NetworkAccess *access, QObject *parent)
    : QObject(parent), m_reply(reply), m_access(access), m_manager(reply->manager()), m_token(std::move(token)),
      m_idleTimeout(idleTimeout)
{
    HttpExchange::boundReadBuffer(reply);
    m_headWatch = HeadMemoryWatch::watch([this](const QString &message) {
        fail(std::make_exception_ptr(
            OltoError(QStringLiteral("QNetworkReply"), int(QNetworkReply::ProtocolFailure), message)));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_hasAnswerBegun = true;
        // Qt 6.4 takes an informational head (103 Early Hints) for the whole reply and keeps the
        // connection, whose server is still sending: a request sent on it next waits for an
        // answer that never comes. Such a head is not the answer's, so its connection goes with
        // its manager like that of a request that got none.
        const std::optional<int> status = statusCode();
        m_hasHead = !status || !ProductProxy::isInformationalStatus(*status);
        m_headWatch.stop();
        noteProgress();
        wake();
    });
    connect(reply, &QIODevice::readyRead, this, [this] {
        m_hasAnswerBegun = true;
        m_hasHead = true;
        m_headWatch.stop();
        noteProgress();
        wake();
    });
    // A large upload over a slow link receives nothing for minutes while its bytes still move,
    // many of them after Qt has counted them sent (see HttpExchange::idleTimeoutAfterSending).
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 bytesSent) {
        if (bytesSent <= m_bytesSent)
            return;
        m_bytesSent = bytesSent;
        if (m_hasAnswerBegun)
            noteProgress();
        else
            m_idleTimer.restartAfter(HttpExchange::idleTimeoutAfterSending(m_idleTimeout, bytesSent));
    });
    // An error ends the reply, whether Qt finishes it or not (see
    // OltoNetworkAccessManager::isTransportError). What arrived before it is still read.
    connect(reply, &QNetworkReply::errorOccurred, this, [this] {
        if (!m_reply || m_isFinished)
            return;
        m_isErrored = true;
        m_headWatch.stop();
        m_idleTimer.cancel();
        m_totalTimer.cancel();
        wake();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_isFinished = true;
        m_headWatch.stop();
        m_idleTimer.cancel();
        m_totalTimer.cancel();
        wake();
    });
    // A reply destroyed under the stream (its manager went with its owner) ends the exchange at
    // once, as cancelled. It is half gone when this runs: it must not be touched again.
    connect(reply, &QObject::destroyed, this, [this] {
        m_reply = nullptr;
        fail(std::make_exception_ptr(Cancelled()));
    });
    m_token.onCancel(this, [this] { fail(std::make_exception_ptr(Cancelled())); });
    m_totalTimer = Scheduler::shared().after(totalTimeout, this, [this] { timeOut(); });
    m_idleTimer = Scheduler::shared().after(m_idleTimeout, this, [this] { timeOut(); });
}

ProxyReplyStream::~ProxyReplyStream()
{
    m_idleTimer.cancel();
    m_totalTimer.cancel();
    if (m_reply) {
        m_reply->disconnect(this);
        stopReply();
        m_reply->deleteLater();
    }
    if (!m_hasHead && m_access)
        m_access->replace(m_manager.data());
}

void ProxyReplyStream::noteProgress()
{
    // The one timer starts over in place: this runs for every chunk of a fast stream.
    m_idleTimer.restart();
}

void ProxyReplyStream::timeOut()
{
    if (m_failure || m_isClosed)
        return;
    m_hasTimedOut = true;
    fail(ProductProxy::timeoutError());
}

void ProxyReplyStream::fail(std::exception_ptr failure)
{
    if (m_failure || m_isClosed)
        return;
    m_failure = failure;
    m_headWatch.stop();
    m_idleTimer.cancel();
    m_totalTimer.cancel();
    stopReply();
    wake();
}

void ProxyReplyStream::stopReply()
{
    // An errored reply is not aborted (Qt would only warn that it has its error already): it
    // stops as it is deleted, with the stream.
    if (m_reply && !m_reply->isFinished() && !m_isErrored)
        m_reply->abort();
}

void ProxyReplyStream::close()
{
    m_isClosed = true;
    m_headWatch.stop();
    m_idleTimer.cancel();
    m_totalTimer.cancel();
    if (m_reply && !m_reply->isFinished()) {
        m_reply->disconnect(this);
        stopReply();
    }
}

void ProxyReplyStream::closeAfterLastEvent()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply || reply->isFinished() || m_isErrored || m_failure || m_token.isCancelled()) {
        close();
        return;
    }
    m_isClosed = true;
    m_idleTimer.cancel();
    m_totalTimer.cancel();
    reply->disconnect(this);
    m_reply = nullptr;
    // The reply lives on until its end has arrived, read and dropped, so that Qt keeps its
    // connection for the next request; aborting it would close the connection. Past the bound in
    // bytes or time the server is not ending it, and it is aborted after all.
    auto discarded = std::make_shared<qint64>(0);
    connect(reply, &QIODevice::readyRead, reply, [reply, discarded] {
        *discarded += reply->skip(reply->bytesAvailable());
        if (*discarded > maxDiscardedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    Scheduler::shared().after(maxDiscardSeconds, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    *discarded += reply->skip(reply->bytesAvailable());
}

void ProxyReplyStream::wake()
{
    if (m_waiter) {
        m_waiter->resume();
        m_waiter.reset();
    }
}

QCoro::Task<void> ProxyReplyStream::waitForSignal()
{
    OneShot<void> waiter;
    m_waiter = waiter;
    co_await waiter.wait();
}

void ProxyReplyStream::throwIfStopped() const
{
    if (m_token.isCancelled())
        throw Cancelled();
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (!m_reply)
        throw Cancelled();
}

void ProxyReplyStream::throwIfFailed() const
{
    throwIfStopped();
    if ((m_isFinished || m_isErrored) && ProductProxy::hasTransportError(m_reply))
        std::rethrow_exception(ProductProxy::transportError(m_reply));
}

std::optional<int> ProxyReplyStream::statusCode() const
{
    if (!m_reply)
        return std::nullopt;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

QCoro::Task<void> ProxyReplyStream::waitForHead()
{
    QPointer<ProxyReplyStream> self(this);
    for (;;) {
        throwIfFailed();
        if (m_isFinished || m_isErrored || statusCode())
            co_return;
        co_await waitForSignal();
        if (!self)
            throw Cancelled();
    }
}

QCoro::Task<bool> ProxyReplyStream::waitForBytes()
{
    QPointer<ProxyReplyStream> self(this);
    for (;;) {
        throwIfStopped();
        if (m_reply->bytesAvailable() > 0)
            co_return true;
        if (m_isFinished || m_isErrored) {
            throwIfFailed();
            co_return false;
        }
        co_await waitForSignal();
        if (!self)
            throw Cancelled();
    }
}

QByteArray ProxyReplyStream::readAvailable()
{
    return m_reply ? m_reply->readAll() : QByteArray();
}

QCoro::Task<QByteArray> ProxyReplyStream::readAll(qsizetype maxBytes)
{
    QPointer<ProxyReplyStream> self(this);
    // Sized once and read into in place: a buffer that grows is copied as it grows, and near the
    // bound that costs twice the bound. The pages are the system's only once written.
    QByteArray body;
    body.reserve(maxBytes);
    while (co_await waitForBytes()) {
        if (!self)
            throw Cancelled();
        const qsizetype available = m_reply->bytesAvailable();
        if (body.size() + available > maxBytes) {
            close();
            std::rethrow_exception(ProductProxy::oversizedError(maxBytes));
        }
        const qsizetype at = body.size();
        body.resize(at + available);
        const qint64 read = m_reply->read(body.data() + at, available);
        body.resize(at + std::max<qint64>(read, 0));
    }
    // What was not used goes back.
    body.squeeze();
    co_return body;
}

QCoro::Task<QByteArray> ProxyReplyStream::readPrefix(qsizetype maxBytes)
{
    QPointer<ProxyReplyStream> self(this);
    QByteArray body;
    while (body.size() < maxBytes && co_await waitForBytes()) {
        if (!self)
            throw Cancelled();
        body.append(m_reply->read(maxBytes - body.size()));
    }
    close();
    co_return body;
}

} // namespace olto
