#pragma once

#include "localbackend/HttpRequestReader.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

namespace localbackend {

// Answers one request. Handlers may keep it (as a shared pointer) and answer later, in pieces:
// a plain reply, a chunked body, or a server-sent-event stream.
class HttpResponder {
public:
    // `onFinished`, when given, takes the connection back for the client's next request once the
    // reply is complete; without it the reply closes the connection.
    explicit HttpResponder(QTcpSocket *socket, bool isHead, std::function<void()> onFinished = {})
        : m_socket(socket), m_isHead(isHead), m_onFinished(std::move(onFinished))
    {
    }

    void send(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
              const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void sendJson(int status, const QJsonDocument &document);
    void sendJson(int status, const QJsonObject &object);

    void beginChunked(int status, const QByteArray &contentType,
                      const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void writeChunk(const QByteArray &bytes);
    void endChunked();

    // A "text/event-stream" reply sent chunked; `writeChunk` sends raw stream bytes.
    void beginEventStream(int status = 200);
    void sendEvent(const QByteArray &event, const QByteArray &data);

    // Drops the connection without finishing the reply (a server that goes away).
    void abort();
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    bool isFinished() const { return m_isFinished; }

private:
    void writeHead(int status, const QByteArray &contentType, qint64 contentLength,
                   const QList<QPair<QByteArray, QByteArray>> &headers);
    void finish();

    QPointer<QTcpSocket> m_socket;
    bool m_isHead = false;
    bool m_isFinished = false;
    std::function<void()> m_onFinished;
};

using HttpHandler = std::function<void(const HttpRequest &, std::shared_ptr<HttpResponder>)>;

// A small HTTP/1.1 server on 127.0.0.1: exact-path routes (or prefix routes ending in "*"),
// every request recorded for assertions. A connection serves one request after another, as real
// servers' do, unless its client asks to close it.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>

    // `method` empty matches any method; a `path` ending in "*" matches every path with that prefix.
    void route(const QByteArray &method, const QString &path, HttpHandler handler);

    QList<HttpRequest> requests() const { return m_requests; }
    QList<HttpRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const localbackend::HttpRequest &request);
    // A request's head has arrived; its body may still be on the way (timing a client's send).
    void requestHeadReceived(const QByteArray &method, const QString &path);

private:
    void onNewConnection();
    void dispatch(QTcpSocket *socket, HttpRequest request, std::function<void()> onFinished);

    struct Route {
        QByteArray method;
        QString path;
        HttpHandler handler;
    };
    QTcpServer m_server;
    QList<Route> m_routes;
    QList<HttpRequest> m_requests;
};

QByteArray reasonPhrase(int status);

} // namespace localbackend
