#pragma once

#include <QAbstractSocket>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace olto {

// A network access manager that sends POSTs of bodies held in memory, and HEADs, itself: over one
// HTTP/1.1 connection per request, opened (or reused, kept alive) from this thread, the body
// written to the socket at once. Qt's own stack hands an upload to its network thread 16 KB at a
// time, each piece a round trip between the two threads: for a body of several megabytes (an agent
// turn with a dozen screenshots) that costs several times the serialising of the body. Everything
// else (other methods, proxies, other schemes) goes through Qt's stack as before.
class DirectHttpAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit DirectHttpAccessManager(QObject *parent = nullptr);
    ~DirectHttpAccessManager() override;

    // Whether a request of this kind is sent by this manager itself rather than by Qt's stack.
    bool sendsDirectly(Operation operation, const QNetworkRequest &request) const;
    // Connections kept open for the next request, over all origins.
    qsizetype idleConnectionCount() const;
    // A connection idle longer is not used again: whatever lies between may have dropped it
    // without a word, and a request sent into it would wait for its time-out.
    static constexpr qint64 maxIdleMilliseconds = 30 * 1000;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    friend class DirectHttpReply;
    QAbstractSocket *takeIdleConnection(const QString &origin);
    void keepIdleConnection(const QString &origin, QAbstractSocket *socket);
    void dropIdleConnection(QAbstractSocket *socket);

    struct IdleConnection {
        QAbstractSocket *socket;
        QElapsedTimer since;
    };
    QHash<QString, QList<IdleConnection>> m_idle;
};

// One request sent by DirectHttpAccessManager, read as Qt's replies are: head (status, reason,
// headers) signalled by metaDataChanged, the body (de-chunked) by readyRead, then finished.
// Transport failures carry Qt's error codes and the socket's error text; an error status sets
// the code Qt's stack would.
class DirectHttpReply : public QNetworkReply {
    Q_OBJECT
public:
    DirectHttpReply(DirectHttpAccessManager *manager, QNetworkAccessManager::Operation operation,
                    const QNetworkRequest &request, QByteArray body, QBuffer *source);
    ~DirectHttpReply() override;

    void abort() override;
    // Lets the rest of the reply arrive unread, so that its connection can serve the next
    // request, and deletes the reply once it has ended. Past `maxBytes`, or with no end within
    // `deadlineSeconds`, the connection is closed instead.
    void discardRest(qint64 maxBytes, double deadlineSeconds);
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // Limits on what the server may send before its body.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qsizetype maxChunkLineBytes = 1024;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Phase { head, sizedBody, chunkSize, chunkData, chunkEnd, trailer, bodyUntilClose, done };

    void start();
    void openConnection();
    void sendRequest();
    QByteArray requestHead() const;
    void onReadyRead();
    void onSocketClosed();
    // Consumes what has arrived.
    void parse();
    bool parseHead(QByteArrayView head);
    bool takeLine(QByteArray &line, qsizetype limit);
    void deliver(QByteArray bytes);
    void complete();
    void fail(QNetworkReply::NetworkError code, const QString &message);
    void releaseSocket(bool keepAlive);
    bool canShareConnections() const;
    void releaseBody();

    QPointer<DirectHttpAccessManager> m_manager;
    QString m_origin;
    QByteArray m_requestBody;
    QPointer<QBuffer> m_source;
    QAbstractSocket *m_socket = nullptr;
    bool m_isReusedConnection = false;
    bool m_hasRetried = false;
    bool m_isRequestSent = false;

    Phase m_phase = Phase::head;
    QByteArray m_in;
    qsizetype m_inPos = 0;
    qint64 m_remaining = 0;
    bool m_keepAlive = false;
    bool m_hasResponseBytes = false;
    bool m_isDiscarding = false;
    qint64 m_discardBudget = 0;
    QByteArray m_out;
    qsizetype m_outPos = 0;
};

} // namespace olto
