#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QString>
#include <QUrlQuery>

namespace localbackend {

struct HttpRequest {
    QByteArray method;
    QString path;            // decoded path without the query
    QUrlQuery query;
    QByteArray rawTarget;    // the request target exactly as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // HTTP/1.1 without "Connection: close": the client may send another request on the connection.
    bool keepsConnection = false;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// Reads one HTTP/1.1 request from a connection, in whatever pieces it arrives. The state of the
// parse is kept between pieces, so each byte is looked at once: the head is searched for its end
// only where new bytes arrived, and a body (sized or chunked) is copied as it comes. Every size
// is bounded and checked without overflow.
class HttpRequestReader {
public:
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qint64 maxBodyBytes = 64 * 1024 * 1024;
    // A chunk-size line: hex digits and extensions; nothing sensible is longer.
    static constexpr qsizetype maxChunkLineBytes = 1024;

    enum class Status { incomplete, complete, failed };

    // Takes the next bytes of the connection. Bytes after a complete request, and all bytes after
    // a failure, are ignored.
    Status feed(const QByteArray &bytes);
    Status status() const { return m_status; }
    // Why the request was refused (after `failed`).
    const QString &failure() const { return m_failure; }

    // True once, right after the head of a request that waits for "100 Continue" was read.
    bool takeContinueRequest();
    // The request, once `complete`.
    HttpRequest takeRequest() { return std::move(m_request); }
    // Whether the head has been read (the body may still be coming), and the request so far.
    bool hasHead() const { return m_phase != Phase::head; }
    const HttpRequest &request() const { return m_request; }

private:
    enum class Phase { head, sizedBody, chunkLine, chunkData, chunkDataEnd, trailer, done };

    Status fail(const QString &why);
    bool parseHead(const QByteArray &head);
    // Consumes what it can of `bytes` from `pos`; false when the request failed.
    bool readChunked(const QByteArray &bytes, qsizetype &pos);
    void finish();

    Status m_status = Status::incomplete;
    Phase m_phase = Phase::head;
    QString m_failure;
    QByteArray m_pending;     // an unfinished head, chunk-size line or trailer line
    qint64 m_remaining = 0;   // bytes still expected of the sized body or the current chunk
    bool m_wantsContinue = false;
    HttpRequest m_request;
};

} // namespace localbackend
