#include "support/OneReplyHttpServer.h"

#include "support/LoopbackSocket.h"

#include <QPointer>
#include <QTcpSocket>

namespace olto::test {

OneReplyHttpServer::OneReplyHttpServer(QByteArray reply, const QHostAddress &address) : m_reply(std::move(reply))
{
    m_server.listen(address);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            const qsizetype index = m_received.size();
            m_received.append(QByteArray());
            // The request heads on this connection not yet answered start at `unanswered`.
            auto unanswered = std::make_shared<qsizetype>(0);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, index, unanswered] {
                const QByteArray bytes = socket->readAll();
                if (index >= m_received.size())
                    return;
                QByteArray &all = m_received[index];
                all += bytes;
                // Each request is answered once its head is in; its body is skipped by its length.
                qsizetype headEnd;
                while (*unanswered < all.size() && (headEnd = all.indexOf("\r\n\r\n", *unanswered)) >= 0) {
                    const QByteArrayView head = QByteArrayView(all).sliced(*unanswered, headEnd - *unanswered);
                    *unanswered = headEnd + 4 + LoopbackSocket::contentLength(head);
                    socket->write(m_reply);
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl OneReplyHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(m_server.serverAddress().toString()).arg(m_server.serverPort()).arg(path));
}

QList<QByteArray> OneReplyHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray &bytes : m_received) {
        for (const QByteArray &line : bytes.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.endsWith(" HTTP/1.1") || trimmed.endsWith(" HTTP/1.0"))
                lines.append(trimmed);
        }
    }
    return lines;
}

} // namespace olto::test
