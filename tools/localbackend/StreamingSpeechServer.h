#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <functional>

class QWebSocket;
class QWebSocketServer;

namespace localbackend {

// The streaming speech-to-text service (v3 WebSocket protocol) on 127.0.0.1, path "/v3/ws".
// It follows the real service's rules: a temporary token in the query, "Begin" first, audio
// frames of 50–1000 ms (else Error 3007 and close 3007), known JSON control messages only (else
// 3006), a Turn answering ForceEndpoint, and Termination plus close 1000 answering Terminate.
// Tests script what each new connection gets and can push any message at any time.
class StreamingSpeechServer : public QObject {
    Q_OBJECT
public:
    explicit StreamingSpeechServer(QObject *parent = nullptr);
    ~StreamingSpeechServer() override;

    bool listen();
    QUrl url() const; // ws://127.0.0.1:<port>/v3/ws

    // Decides whether a token may open a session (the token route issues them single-use).
    std::function<bool(const QString &token)> acceptToken;

    struct Script {
        bool sendBegin = true;
        QList<QByteArray> afterConnect; // sent in order right after the upgrade (after Begin)
        bool answerForceEndpoint = true;
        QString turnTranscript = QStringLiteral("hello from the local backend");
        QString formattedTurnTranscript = QStringLiteral("Hello from the local backend.");
        bool answerTerminate = true;
    };
    Script script; // applies to connections made after it is changed

    struct Connection {
        QUrl requestUrl;
        QByteArray rawQuery;                   // the query exactly as requested
        QList<QPair<QString, QString>> query;  // decoded as the service does ("+" is a space)
        QStringList textMessages;
        QList<QByteArray> audioFrames;
        QStringList events;                    // "audio <bytes>" and "text <message>" in arrival order
        int clientCloseCode = -1;              // the close code the client sent, -1 when none
        bool isOpen = true;
        QString queryValue(const QString &name) const;
    };
    QList<Connection> connections() const { return m_connections; }
    // Audio frames received over every connection so far: speech that reached the service.
    qsizetype audioFrameCount() const
    {
        qsizetype count = 0;
        for (const Connection &connection : m_connections)
            count += connection.audioFrames.size();
        return count;
    }

    void sendToClients(const QByteArray &text);
    void sendBinaryToClients(const QByteArray &bytes);
    void closeClients(QWebSocketProtocol::CloseCode code, const QString &reason = QString());
    void dropClients(); // the connection ends without a close frame

signals:
    void clientMessage();
    void clientDisconnected();

private:
    void onNewConnection();
    void handleText(int index, QWebSocket *socket, const QString &text);
    void handleBinary(int index, QWebSocket *socket, const QByteArray &bytes);
    void sendError(QWebSocket *socket, int code, const QString &text);
    void sendTurn(QWebSocket *socket, int turnOrder, const QString &transcript, bool isFormatted);

    QWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_sockets; // index-aligned with m_connections
    QList<Connection> m_connections;
    QList<Script> m_scripts;
    QList<int> m_turnOrders;
};

} // namespace localbackend
