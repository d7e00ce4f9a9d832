#include "localbackend/StreamingSpeechServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

namespace localbackend {

namespace {
QString decodeQueryPart(QByteArray part)
{
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}
} // namespace

QString StreamingSpeechServer::Connection::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return QString();
}

StreamingSpeechServer::StreamingSpeechServer(QObject *parent) : QObject(parent)
{
    m_server = new QWebSocketServer(QStringLiteral("olto-localbackend-speech"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &StreamingSpeechServer::onNewConnection);
}

StreamingSpeechServer::~StreamingSpeechServer()
{
    for (QWebSocket *socket : m_sockets) {
        if (socket)
            socket->disconnect(this);
    }
}

bool StreamingSpeechServer::listen()
{
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl StreamingSpeechServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/v3/ws").arg(m_server->serverPort()));
}

void StreamingSpeechServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        Connection connection;
        connection.requestUrl = socket->requestUrl();
        connection.rawQuery = socket->requestUrl().query(QUrl::FullyEncoded).toUtf8();
        for (const QByteArray &item : connection.rawQuery.split('&')) {
            if (item.isEmpty())
                continue;
            const int eq = item.indexOf('=');
            connection.query.append({decodeQueryPart(eq < 0 ? item : item.left(eq)),
                                     eq < 0 ? QString() : decodeQueryPart(item.mid(eq + 1))});
        }
        const int index = int(m_connections.size());
        m_connections.append(connection);
        m_sockets.append(socket);
        m_scripts.append(script);
        m_turnOrders.append(0);

        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index, socket](const QString &text) { handleText(index, socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index, socket](const QByteArray &bytes) { handleBinary(index, socket, bytes); });
        connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
            m_connections[index].isOpen = false;
            if (socket->closeCode() != QWebSocketProtocol::CloseCodeNormal || m_connections[index].clientCloseCode < 0)
                m_connections[index].clientCloseCode = int(socket->closeCode());
            m_sockets[index] = nullptr;
            socket->deleteLater();
            emit clientDisconnected();
        });

        if (socket->requestUrl().path() != QLatin1String("/v3/ws")) {
            sendError(socket, 3006, QStringLiteral("Invalid path"));
            continue;
        }
        const QString token = connection.queryValue(QStringLiteral("token"));
        if (token.isEmpty() || (acceptToken && !acceptToken(token))) {
            const QString text = QStringLiteral("Unauthorized Connection: Missing Authorization header");
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
                {"type", "Error"}, {"error_code", 1008}, {"error", text}}).toJson(QJsonDocument::Compact)));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, text);
            continue;
        }
        const Script &s = m_scripts[index];
        if (s.sendBegin)
            socket->sendTextMessage(QStringLiteral(R"({"type":"Begin","id":"de5d9927-73a6-4be8-b52d-b4c07be37e6b","expires_at":1759796682})"));
        for (const QByteArray &message : s.afterConnect)
            socket->sendTextMessage(QString::fromUtf8(message));
    }
}

void StreamingSpeechServer::sendError(QWebSocket *socket, int code, const QString &text)
{
    socket->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", "Error"}, {"error_code", code}, {"error", text}}).toJson(QJsonDocument::Compact)));
    socket->close(QWebSocketProtocol::CloseCode(code), text.left(123));
}

void StreamingSpeechServer::sendTurn(QWebSocket *socket, int turnOrder, const QString &transcript, bool isFormatted)
{
    QJsonArray words;
    for (const QString &word : transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(QJsonObject{{"start", 0}, {"end", 0}, {"text", word}, {"confidence", 0.9}, {"word_is_final", true}});
    const QJsonObject turn{{"type", "Turn"},
                           {"turn_order", turnOrder},
                           {"turn_is_formatted", isFormatted},
                           {"end_of_turn", true},
                           {"transcript", transcript},
                           {"end_of_turn_confidence", 0.9},
                           {"words", words},
                           {"utterance", ""}};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(turn).toJson(QJsonDocument::Compact)));
}

void StreamingSpeechServer::handleText(int index, QWebSocket *socket, const QString &text)
{
    Connection &connection = m_connections[index];
    connection.textMessages.append(text);
    connection.events.append(QStringLiteral("text ") + text);
    emit clientMessage();

    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QString type = document.isObject() ? document.object().value("type").toString() : QString();
    const Script &s = m_scripts[index];
    if (type == QLatin1String("ForceEndpoint")) {
        if (!s.answerForceEndpoint)
            return;
        const int order = m_turnOrders[index]++;
        sendTurn(socket, order, s.turnTranscript, false);
        if (connection.queryValue(QStringLiteral("format_turns")) == QLatin1String("true"))
            sendTurn(socket, order, s.formattedTurnTranscript, true);
    } else if (type == QLatin1String("Terminate")) {
        if (!s.answerTerminate)
            return;
        socket->sendTextMessage(QStringLiteral(R"({"type":"Termination","audio_duration_seconds":1,"session_duration_seconds":1})"));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else if (type == QLatin1String("UpdateConfiguration") || type == QLatin1String("KeepAlive")) {
        return;
    } else if (!document.isObject()) {
        sendError(socket, 3006, QStringLiteral("Invalid JSON: ") + text);
    } else {
        sendError(socket, 3006, QStringLiteral("Invalid Message Type: ") + type);
    }
}

void StreamingSpeechServer::handleBinary(int index, QWebSocket *socket, const QByteArray &bytes)
{
    Connection &connection = m_connections[index];
    connection.audioFrames.append(bytes);
    connection.events.append(QStringLiteral("audio %1").arg(bytes.size()));
    emit clientMessage();
    // 16 kHz 16-bit mono: 50 ms is 1,600 bytes and 1000 ms is 32,000.
    if (bytes.size() < 1600 || bytes.size() > 32000) {
        const int ms = int(bytes.size() / 32);
        sendError(socket, 3007,
                  QStringLiteral("Input duration violation: %1 ms. Expected between 50 and 1000 ms").arg(ms));
    }
}

void StreamingSpeechServer::sendToClients(const QByteArray &text)
{
    for (QWebSocket *socket : m_sockets) {
        if (socket)
            socket->sendTextMessage(QString::fromUtf8(text));
    }
}

void StreamingSpeechServer::sendBinaryToClients(const QByteArray &bytes)
{
    for (QWebSocket *socket : m_sockets) {
        if (socket)
            socket->sendBinaryMessage(bytes);
    }
}

void StreamingSpeechServer::closeClients(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    for (QWebSocket *socket : m_sockets) {
        if (socket)
            socket->close(code, reason);
    }
}

void StreamingSpeechServer::dropClients()
{
    for (QWebSocket *socket : m_sockets) {
        if (socket)
            socket->abort();
    }
}

} // namespace localbackend
