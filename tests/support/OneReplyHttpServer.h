#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QUrl>

namespace olto::test {

// A loopback server that answers every request head it reads with the same raw bytes and keeps
// everything it received, connection by connection, so a test can say what reached it, down to
// a connection on which nothing was sent. It may listen on any loopback address (127.0.0.2 is
// another host to a client on 127.0.0.1).
class OneReplyHttpServer : public QObject {
    Q_OBJECT
public:
    explicit OneReplyHttpServer(QByteArray reply, const QHostAddress &address = QHostAddress::LocalHost);

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString &path) const;
    void setReply(const QByteArray &reply) { m_reply = reply; }

    int connectionCount() const { return m_received.size(); }
    // The bytes of each connection, in order.
    const QList<QByteArray> &received() const { return m_received; }
    // Every request line received ("POST /tts HTTP/1.1", …).
    QList<QByteArray> requestLines() const;
    void clear() { m_received.clear(); }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QList<QByteArray> m_received;
};

} // namespace olto::test
