#include "localbackend/HttpServer.h"

#include <QJsonObject>

namespace localbackend {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// ---- responder

void HttpResponder::writeHead(int status, const QByteArray &contentType, qint64 contentLength,
                              const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (!m_socket)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    else
        head += "Transfer-Encoding: chunked\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += m_onFinished ? QByteArray("\r\n") : QByteArray("Connection: close\r\n\r\n");
    m_socket->write(head);
}

void HttpResponder::send(int status, const QByteArray &body, const QByteArray &contentType,
                         const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (m_isFinished)
        return;
    writeHead(status, contentType, body.size(), headers);
    if (m_socket && !m_isHead)
        m_socket->write(body);
    finish();
}

void HttpResponder::sendJson(int status, const QJsonDocument &document)
{
    send(status, document.toJson(QJsonDocument::Compact));
}

void HttpResponder::sendJson(int status, const QJsonObject &object)
{
    sendJson(status, QJsonDocument(object));
}

void HttpResponder::beginChunked(int status, const QByteArray &contentType,
                                 const QList<QPair<QByteArray, QByteArray>> &headers)
{
    writeHead(status, contentType, -1, headers);
    if (m_isHead)
        endChunked();
}

void HttpResponder::writeChunk(const QByteArray &bytes)
{
    if (!m_socket || m_isFinished || bytes.isEmpty())
        return;
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void HttpResponder::endChunked()
{
    if (m_isFinished)
        return;
    if (m_socket && !m_isHead)
        m_socket->write("0\r\n\r\n");
    finish();
}

void HttpResponder::beginEventStream(int status)
{
    beginChunked(status, "text/event-stream", {{"Cache-Control", "no-cache"}});
}

void HttpResponder::sendEvent(const QByteArray &event, const QByteArray &data)
{
    QByteArray bytes;
    if (!event.isEmpty())
        bytes += "event: " + event + "\n";
    bytes += "data: " + data + "\n\n";
    writeChunk(bytes);
}

void HttpResponder::abort()
{
    m_isFinished = true;
    if (m_socket)
        m_socket->abort();
}

void HttpResponder::finish()
{
    m_isFinished = true;
    if (!m_socket)
        return;
    if (m_onFinished && m_socket->state() == QAbstractSocket::ConnectedState)
        std::exchange(m_onFinished, {})();
    else
        m_socket->disconnectFromHost();
}

// ---- server

HttpServer::HttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(quint16 port, const QHostAddress &address)
{
    return m_server.listen(address, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QUrl HttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void HttpServer::route(const QByteArray &method, const QString &path, HttpHandler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

QList<HttpRequest> HttpServer::requestsTo(const QString &path) const
{
    QList<HttpRequest> result;
    for (const auto &r : m_requests)
        if (r.path == path)
            result.append(r);
    return result;
}

void HttpServer::onNewConnection()
{
    // One connection's reading: each piece continues the parse where the last one ended; bytes
    // that come while a reply is still being made wait for it.
    struct Connection {
        HttpRequestReader reader;
        bool isHeadAnnounced = false;
        bool isAnswering = false;
        QByteArray waiting;
    };
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        auto read = std::make_shared<std::function<void(QByteArray)>>();
        *read = [this, socket, connection, weakRead = std::weak_ptr(read)](QByteArray bytes) {
            if (connection->isAnswering || connection->reader.status() == HttpRequestReader::Status::failed) {
                if (connection->isAnswering)
                    connection->waiting += bytes;
                return;
            }
            HttpRequestReader &reader = connection->reader;
            const HttpRequestReader::Status status = reader.feed(bytes);
            if (!connection->isHeadAnnounced && status != HttpRequestReader::Status::failed && reader.hasHead()) {
                connection->isHeadAnnounced = true;
                emit requestHeadReceived(reader.request().method, reader.request().path);
            }
            // Clients that ask before sending a body (curl on large uploads) get the go-ahead once.
            if (reader.takeContinueRequest() && status != HttpRequestReader::Status::failed)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            if (status == HttpRequestReader::Status::failed) {
                socket->abort();
            } else if (status == HttpRequestReader::Status::complete) {
                HttpRequest request = reader.takeRequest();
                connection->isAnswering = true;
                std::function<void()> onFinished;
                if (request.keepsConnection) {
                    onFinished = [connection, weakRead] {
                        connection->reader = HttpRequestReader();
                        connection->isHeadAnnounced = false;
                        connection->isAnswering = false;
                        const QByteArray waiting = std::exchange(connection->waiting, {});
                        if (const auto again = weakRead.lock(); again && !waiting.isEmpty())
                            (*again)(waiting);
                    };
                }
                dispatch(socket, std::move(request), std::move(onFinished));
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, read] { (*read)(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpServer::dispatch(QTcpSocket *socket, HttpRequest request, std::function<void()> onFinished)
{
    m_requests.append(request);
    emit requestReceived(request);
    auto responder = std::make_shared<HttpResponder>(socket, request.method == "HEAD", std::move(onFinished));
    for (const auto &route : m_routes) {
        if (!route.method.isEmpty() && route.method != request.method)
            continue;
        const bool matches = route.path.endsWith(QLatin1Char('*'))
            ? request.path.startsWith(route.path.left(route.path.size() - 1))
            : request.path == route.path;
        if (matches) {
            route.handler(request, responder);
            return;
        }
    }
    responder->sendJson(404, QJsonObject{{"error", "not found"}, {"path", request.path}});
}

} // namespace localbackend
