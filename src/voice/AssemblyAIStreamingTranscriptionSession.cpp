#include "voice/AssemblyAIStreamingTranscriptionSession.h"

#include "core/ConsoleLine.h"
#include "voice/AssemblyAIStreamingTranscriptionProvider.h"

#include <QAbstractSocket>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace olto {

namespace {
std::exception_ptr providerError(const QString &message)
{
    return std::make_exception_ptr(AssemblyAIStreamingTranscriptionProviderError(message));
}
} // namespace

AssemblyAIStreamingTranscriptionSession::AssemblyAIStreamingTranscriptionSession(
    std::optional<QString> temporaryToken, QStringList keyterms, WispTranscriptionCallbacks callbacks,
    QString streamingBaseAddress)
    : m_temporaryToken(std::move(temporaryToken)), m_keyterms(std::move(keyterms)), m_callbacks(std::move(callbacks)),
      m_streamingBaseAddress(std::move(streamingBaseAddress))
{
}

AssemblyAIStreamingTranscriptionSession::~AssemblyAIStreamingTranscriptionSession()
{
    // Destroying the session does not close the connection politely; `cancel` does. Make sure
    // the socket's last signals no longer reach a half-destroyed session.
    m_explicitFinalTranscriptDeadlineWorkItem.cancel();
    m_connectTimeout.cancel();
    if (m_webSocketTask)
        m_webSocketTask->disconnect(this);
}

QCoro::Task<void> AssemblyAIStreamingTranscriptionSession::open(CancelToken token)
{
    const QUrl url = AssemblyAIStreamingMessages::makeWebSocketURL(m_streamingBaseAddress, m_temporaryToken, m_keyterms);

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_webSocketTask = socket;
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { handleServerMessage(text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return; // not UTF-8 text: skipped, receiving goes on
        handleServerMessage(text.toUtf8());
    });
    // Qt reports close code 1000 even for a connection that dropped without a close frame, so
    // the error signal is what tells an abnormal end; it is kept for the failure's text.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        if (m_socketErrorText.isEmpty() && m_webSocketTask)
            m_socketErrorText = m_webSocketTask->errorString();
        handleSocketEnded();
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        // Let an error signal that follows the disconnection name the cause first.
        QMetaObject::invokeMethod(this, [this] { handleSocketEnded(); }, Qt::QueuedConnection);
    });

    QNetworkRequest request(url);
    socket->open(request);
    m_connectTimeout = Scheduler::shared().after(connectTimeoutSeconds, this, [this] {
        if (m_hasResolvedReadyContinuation)
            return;
        m_socketErrorText = QStringLiteral("The request timed out.");
        closeSocketQuietly();
        handleSessionFailure(std::make_exception_ptr(
            OltoError(QStringLiteral("QWebSocket"), int(QAbstractSocket::SocketTimeoutError), m_socketErrorText)));
    });

    QObject cancelGuard;
    token.onCancel(&cancelGuard, [this] {
        if (m_hasResolvedReadyContinuation)
            return;
        m_hasResolvedReadyContinuation = true;
        m_connectTimeout.cancel();
        m_readyContinuation.fail(std::make_exception_ptr(Cancelled()));
    });
    try {
        co_await m_readyContinuation.wait();
    } catch (...) {
        // A session that never became ready must not leave its connection open.
        closeSocketQuietly();
        throw;
    }
    m_connectTimeout.cancel();
}

void AssemblyAIStreamingTranscriptionSession::closeSocketQuietly()
{
    m_connectTimeout.cancel();
    m_hasSocketEnded = true;
    if (m_webSocketTask && m_webSocketTask->state() != QAbstractSocket::UnconnectedState)
        m_webSocketTask->abort();
}

void AssemblyAIStreamingTranscriptionSession::handleSocketEnded()
{
    if (m_hasSocketEnded)
        return;
    m_hasSocketEnded = true;
    // After Terminate the service ends the session by closing: that is the normal end.
    if (m_hasSentTerminate && m_hasDeliveredFinalTranscript)
        return;
    QString text = m_socketErrorText;
    int code = 0;
    if (text.isEmpty() && m_webSocketTask) {
        code = int(m_webSocketTask->closeCode());
        text = QStringLiteral("The connection closed (code %1)").arg(code);
        if (!m_webSocketTask->closeReason().isEmpty())
            text += QStringLiteral(": ") + m_webSocketTask->closeReason();
        text += QLatin1Char('.');
    }
    handleSessionFailure(std::make_exception_ptr(OltoError(QStringLiteral("QWebSocket"), code, text)));
}

// ---- receiving

void AssemblyAIStreamingTranscriptionSession::handleServerMessage(const QByteArray &utf8)
{
    AssemblyAIStreamingMessages::MessageEnvelope envelope;
    try {
        envelope = AssemblyAIStreamingMessages::decodeEnvelope(utf8);
    } catch (...) {
        handleSessionFailure(std::current_exception());
        return;
    }
    const QString type = envelope.type.toLower();
    if (type == QLatin1String("begin")) {
        resolveReadyContinuation(nullptr);
    } else if (type == QLatin1String("turn")) {
        try {
            const auto turn = AssemblyAIStreamingMessages::decodeTurn(utf8);
            handleTurnMessage(turn);
        } catch (...) {
            handleSessionFailure(std::current_exception());
        }
    } else if (type == QLatin1String("termination")) {
        if (!m_hasResolvedReadyContinuation) {
            // The service ended the session before it began: the session cannot be used.
            handleSessionFailure(providerError(QStringLiteral("AssemblyAI ended the session before it began.")));
            return;
        }
        if (m_isAwaitingExplicitFinalTranscript && !m_hasDeliveredFinalTranscript)
            deliverFinalTranscript(makeFinalTranscriptText());
    } else if (type == QLatin1String("error")) {
        try {
            const auto message = AssemblyAIStreamingMessages::decodeError(utf8);
            handleSessionFailure(providerError(message.text()));
        } catch (...) {
            handleSessionFailure(std::current_exception());
        }
    }
}

void AssemblyAIStreamingTranscriptionSession::handleTurnMessage(const AssemblyAIStreamingMessages::TurnMessage &turn)
{
    const QString text = turn.transcript.value_or(QString()).trimmed();

    qint64 order = 0;
    if (turn.turn_order)
        order = *turn.turn_order;
    else if (m_activeTurnOrder)
        order = *m_activeTurnOrder;
    else if (!m_storedTurnTranscriptsByOrder.isEmpty())
        order = m_storedTurnTranscriptsByOrder.lastKey() + 1;

    const bool isFormatted = turn.turn_is_formatted.value_or(false);
    const bool isFinished = turn.end_of_turn.value_or(false) || isFormatted;
    if (isFinished) {
        m_activeTurnOrder.reset();
        m_activeTurnTranscriptText.clear();
        storeTurnTranscript(text, order, isFormatted);
    } else {
        m_activeTurnOrder = order;
        m_activeTurnTranscriptText = text;
    }

    m_latestTranscriptText = composeTranscriptText();
    if (!m_latestTranscriptText.isEmpty() && m_callbacks.onTranscriptUpdate)
        m_callbacks.onTranscriptUpdate(m_latestTranscriptText);

    if (m_isAwaitingExplicitFinalTranscript && isFinished) {
        cancelExplicitFinalTranscriptDeadline();
        deliverFinalTranscript(makeFinalTranscriptText());
    }
}

void AssemblyAIStreamingTranscriptionSession::storeTurnTranscript(const QString &text, qint64 turnOrder, bool isFormatted)
{
    if (text.isEmpty())
        return;
    const auto existing = m_storedTurnTranscriptsByOrder.constFind(turnOrder);
    if (existing != m_storedTurnTranscriptsByOrder.constEnd() && existing->isFormatted && !isFormatted)
        return;
    m_storedTurnTranscriptsByOrder.insert(turnOrder, StoredTurnTranscript{text, isFormatted});
}

QString AssemblyAIStreamingTranscriptionSession::composeTranscriptText() const
{
    QStringList parts;
    for (const auto &stored : m_storedTurnTranscriptsByOrder) {
        if (!stored.transcriptText.isEmpty())
            parts.append(stored.transcriptText);
    }
    const QString active = m_activeTurnTranscriptText.trimmed();
    if (!active.isEmpty())
        parts.append(active);
    return parts.join(QLatin1Char(' '));
}

QString AssemblyAIStreamingTranscriptionSession::makeFinalTranscriptText() const
{
    const QString composed = composeTranscriptText().trimmed();
    if (!composed.isEmpty())
        return composed;
    return m_latestTranscriptText.trimmed();
}

// ---- readiness, final transcript, failures

void AssemblyAIStreamingTranscriptionSession::resolveReadyContinuation(std::exception_ptr error)
{
    if (m_hasResolvedReadyContinuation)
        return;
    m_hasResolvedReadyContinuation = true;
    m_connectTimeout.cancel();
    // The one-shot keeps an outcome that arrives before `open` waits, so none is ever lost.
    if (error)
        m_readyContinuation.fail(error);
    else
        m_readyContinuation.resume();
}

void AssemblyAIStreamingTranscriptionSession::handleSessionFailure(std::exception_ptr error)
{
    resolveReadyContinuation(error);
    const QString text = makeFinalTranscriptText();
    const QString description = describeException(error);
    if (m_isAwaitingExplicitFinalTranscript && !m_hasDeliveredFinalTranscript && !text.isEmpty()) {
        consoleLine(QStringLiteral("[AssemblyAI] ⚠️ WebSocket error during active session, delivering partial transcript as fallback: ")
                    + description);
        deliverFinalTranscript(text);
        return;
    }
    consoleLine(QStringLiteral("[AssemblyAI] ❌ Session failed with error: ") + description);
    if (m_callbacks.onError)
        m_callbacks.onError(error);
}

void AssemblyAIStreamingTranscriptionSession::deliverFinalTranscript(const QString &text)
{
    if (m_hasDeliveredFinalTranscript)
        return;
    m_hasDeliveredFinalTranscript = true;
    cancelExplicitFinalTranscriptDeadline();
    QPointer<AssemblyAIStreamingTranscriptionSession> self(this);
    if (m_callbacks.onFinalTranscriptReady)
        m_callbacks.onFinalTranscriptReady(text);
    if (!self)
        return;
    // The service ends the session in answer to Terminate; the socket is not closed here.
    flushPendingAudio();
    sendJSONMessage(QStringLiteral("Terminate"));
}

void AssemblyAIStreamingTranscriptionSession::scheduleExplicitFinalTranscriptDeadline()
{
    cancelExplicitFinalTranscriptDeadline();
    m_explicitFinalTranscriptDeadlineWorkItem =
        Scheduler::shared().after(explicitFinalTranscriptDeadlineSeconds, this, [this] {
            deliverFinalTranscript(makeFinalTranscriptText());
        });
}

void AssemblyAIStreamingTranscriptionSession::cancelExplicitFinalTranscriptDeadline()
{
    m_explicitFinalTranscriptDeadlineWorkItem.cancel();
    m_explicitFinalTranscriptDeadlineWorkItem = ScheduledWork();
}

void AssemblyAIStreamingTranscriptionSession::requestFinalTranscript()
{
    if (!m_hasDeliveredFinalTranscript) {
        m_isAwaitingExplicitFinalTranscript = true;
        scheduleExplicitFinalTranscriptDeadline();
    }
    flushPendingAudio();
    sendJSONMessage(QStringLiteral("ForceEndpoint"));
}

void AssemblyAIStreamingTranscriptionSession::cancel()
{
    cancelExplicitFinalTranscriptDeadline();
    {
        QMutexLocker lock(&m_pendingAudioMutex);
        m_pendingAudio.clear();
        m_isCancelled = true; // frames still queued for sending are dropped
    }
    QWebSocket *socket = m_webSocketTask;
    if (!socket)
        return;
    // The socket outlives the session: its owner drops the session right after this call, and
    // the Terminate and close frames must still reach the service. It is deleted once the
    // service has closed the connection (or after a short grace period).
    socket->disconnect(this);
    m_webSocketTask.clear();
    m_hasSocketEnded = true;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(nullptr);
    if (!m_hasSentTerminate) {
        m_hasSentTerminate = true;
        socket->sendTextMessage(QString::fromUtf8(AssemblyAIStreamingMessages::controlMessage(QStringLiteral("Terminate"))));
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    Scheduler::shared().after(closeGraceSeconds, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

// ---- sending

void AssemblyAIStreamingTranscriptionSession::appendAudioBuffer(const QAudioBuffer &buffer)
{
    const auto pcm = m_audioPCM16Converter.convert(buffer);
    if (!pcm || pcm->isEmpty())
        return;
    QMutexLocker lock(&m_pendingAudioMutex);
    if (m_isCancelled)
        return;
    m_pendingAudio += *pcm;
    while (m_pendingAudio.size() >= audioFrameBytes) {
        postSend(m_pendingAudio.left(audioFrameBytes), true); // posted under the lock: frames keep their order
        m_pendingAudio.remove(0, audioFrameBytes);
    }
}

void AssemblyAIStreamingTranscriptionSession::flushPendingAudio()
{
    QMutexLocker lock(&m_pendingAudioMutex);
    if (m_pendingAudio.isEmpty())
        return;
    if (m_pendingAudio.size() < minimumAudioFrameBytes)
        m_pendingAudio.append(QByteArray(minimumAudioFrameBytes - m_pendingAudio.size(), '\0'));
    postSend(m_pendingAudio, true);
    m_pendingAudio.clear();
}

void AssemblyAIStreamingTranscriptionSession::sendJSONMessage(const QString &type)
{
    const QByteArray text = AssemblyAIStreamingMessages::controlMessage(type);
    if (text.isEmpty())
        return;
    QMutexLocker lock(&m_pendingAudioMutex); // after any audio frame already posted
    postSend(text, false);
}

void AssemblyAIStreamingTranscriptionSession::postSend(const QByteArray &bytes, bool isBinary)
{
    // Every send goes through the main thread's queue, so frames leave in the order posted.
    QMetaObject::invokeMethod(this, [this, bytes, isBinary] { sendNow(bytes, isBinary); }, Qt::QueuedConnection);
}

void AssemblyAIStreamingTranscriptionSession::sendNow(const QByteArray &bytes, bool isBinary)
{
    if (!m_webSocketTask || m_isCancelled)
        return;
    if (!isBinary && bytes == AssemblyAIStreamingMessages::controlMessage(QStringLiteral("Terminate"))) {
        if (m_hasSentTerminate)
            return;
        m_hasSentTerminate = true;
    }
    if (m_webSocketTask->state() != QAbstractSocket::ConnectedState) {
        handleSessionFailure(std::make_exception_ptr(OltoError(QStringLiteral("QWebSocket"),
                                                               int(QAbstractSocket::NetworkError),
                                                               QStringLiteral("Socket is not connected"))));
        return;
    }
    if (isBinary)
        m_webSocketTask->sendBinaryMessage(bytes);
    else
        m_webSocketTask->sendTextMessage(QString::fromUtf8(bytes));
}

} // namespace olto
