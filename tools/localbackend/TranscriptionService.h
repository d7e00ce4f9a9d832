#pragma once

#include "localbackend/HttpServer.h"
#include "localbackend/StreamingSpeechServer.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <optional>

namespace localbackend {

// The speech-to-text side of the local backend: the proxy's "/transcribe-token" (single-use
// tokens for the streaming socket), the streaming socket itself, and the batch transcription
// endpoint "/v1/audio/transcriptions", which parses the multipart upload it receives.
class TranscriptionService : public QObject {
    Q_OBJECT
public:
    explicit TranscriptionService(QObject *parent = nullptr);

    void install(HttpServer &http);
    StreamingSpeechServer &streaming() { return *m_streaming; }

    // "/transcribe-token": the next replies (status, body) instead of a fresh token.
    struct TokenReply {
        int status = 200;
        QByteArray body;
    };
    std::optional<TokenReply> tokenReply;
    QStringList issuedTokens() const { return m_issuedTokens; }

    // The batch endpoint's accepted key and its reply. `holdsReplies` keeps requests unanswered
    // (a slow service) until `releaseHeldReplies`.
    static QString openAIAPIKey() { return QStringLiteral("sk-localbackend-test-key"); }
    struct BatchReply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body = R"({"text":"hello from the local backend","usage":{"type":"duration","duration":1}})";
    };
    BatchReply batchReply;
    bool holdsReplies = false;
    void releaseHeldReplies();

    struct Upload {
        QByteArray contentType;
        QByteArray authorization;
        QByteArray boundary;
        QByteArray body;                 // exactly as received
        QMap<QString, QByteArray> fields; // form fields other than the file
        QStringList fieldOrder;           // every part's name, file included, in order
        QString fileName;
        QByteArray fileContentType;
        QByteArray file;
    };
    QList<Upload> uploads() const { return m_uploads; }

    // Splits a multipart/form-data body; false when it is not well formed.
    static bool parseMultipart(const QByteArray &body, const QByteArray &boundary, Upload &into);

signals:
    // Emitted before the upload is answered, so a handler can still change `batchReply`.
    void uploadReceived();
    // A streaming session is about to start (a token was asked for); emitted before the token is
    // sent, so a handler can still change the streaming `script` of the connection it opens.
    void tokenRequested();

private:
    StreamingSpeechServer *m_streaming = nullptr;
    QStringList m_issuedTokens;
    QSet<QString> m_unusedTokens;
    QList<Upload> m_uploads;
    QList<std::shared_ptr<HttpResponder>> m_heldResponders;
};

} // namespace localbackend
