#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>

class QAbstractSocket;
class QTimer;

namespace olto {

// A QML engine's load of an http or https address (the music card's artwork, an image in a text),
// read by the program itself on its own connection, with every part of the reply bounded: the
// head (status line, header lines, informational heads before it and trailers after a chunked
// body) by its bytes, the body by its bytes, the wait for a byte by a silence time-out and the
// whole load by a time-out of its own. Past any bound the load fails alone and its connection is
// closed at once.
//
// Not Qt's own HTTP: Qt 6.4 reads a head on its manager's network thread without bound, and
// neither abort() nor a time-out reaches that thread while bytes keep coming. The one bound left
// there is the process's memory (HeadMemoryWatch), which cannot tell whose head grew: an artwork
// server sending an endless head would fail whichever request of the program waited then. Here
// the head is counted byte by byte on the thread that asked for it, as it arrives, and the
// socket holds at most maxUnreadSocketBytes, so what a load costs is bounded whatever the server
// sends.
//
// What a view needs and no more: GET only, HTTP/1.1 (offered alone over TLS), one connection per
// load ("Connection: close"), no redirect followed (a 3xx fails, naming where it pointed), a body
// read as sent (nothing asks for a compressed one), and a status outside 2xx failing as Qt's own
// replies do. Everything happens on the thread of the manager that made it (Qt's image reader has
// a thread of its own), so its time-outs run on Qt's timers there rather than the Scheduler's.
class OltoQmlHttpReply : public QNetworkReply {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxHeadBytes = 64 * 1024;
        qint64 maxBodyBytes = 8 * 1024 * 1024; // an image, even a large one, is a few megabytes
        double maxSilenceSeconds = 30;
        double maxLoadSeconds = 60;
    };
    // What the socket may hold unread: a faster sender waits on the connection.
    static constexpr qint64 maxUnreadSocketBytes = 64 * 1024;
    // A chunk's size line (hexadecimal digits and any extensions).
    static constexpr qsizetype maxChunkLineBytes = 1024;

    // Starts from the event loop: nothing is emitted before the caller has the reply.
    OltoQmlHttpReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, Limits limits,
                     QObject *parent = nullptr);
    ~OltoQmlHttpReply() override;

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // The texts a load fails with past its bounds.
    static QString headTooLargeMessage();
    static QString bodyTooLargeMessage(qint64 maxBytes);
    static QString timedOutMessage();
    static QString closedEarlyMessage();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { connecting, head, body, chunkSize, chunkData, chunkEnd, trailers, done };

    void start();
    void sendRequest();
    void readSocket();
    void socketEnded();
    // Moves through what has arrived as far as it goes.
    void parse();
    bool takeHeadLine(QByteArray &line);
    bool takeStatusOrHeader(const QByteArray &line);
    void headComplete();
    void takeBody(qint64 upTo);
    void complete();
    void fail(NetworkError code, const QString &message);

    Limits m_limits;
    QAbstractSocket *m_socket = nullptr;
    QTimer *m_silence = nullptr;
    QTimer *m_load = nullptr;
    Stage m_stage = Stage::connecting;
    bool m_hasStatusLine = false;
    bool m_isReadToClose = false; // a body that ends where the connection does
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_in;     // received; parsed up to m_inPos
    qsizetype m_inPos = 0;
    qint64 m_headBytes = 0;
    qint64 m_bodyLength = -1; // declared by Content-Length; -1 when not
    qint64 m_remaining = 0;   // of the declared body or of the current chunk
    qint64 m_received = 0;    // body bytes so far
    QByteArray m_body;        // body bytes not yet read by the view
};

} // namespace olto
