#include "localbackend/HttpRequestReader.h"

#include <QUrl>
#include <algorithm>
#include <cctype>

namespace localbackend {

HttpRequestReader::Status HttpRequestReader::fail(const QString &why)
{
    m_status = Status::failed;
    m_failure = why;
    m_pending.clear();
    m_request = HttpRequest();
    return m_status;
}

bool HttpRequestReader::takeContinueRequest()
{
    const bool wants = m_wantsContinue;
    m_wantsContinue = false;
    return wants;
}

bool HttpRequestReader::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> startLine = lines.value(0).trimmed().split(' ');
    if (startLine.size() < 3 || startLine[0].isEmpty() || startLine[1].isEmpty())
        return false;
    m_request.method = startLine[0];
    m_request.rawTarget = startLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            m_request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    bool closes = false;
    for (const QByteArray &token : m_request.header("connection").toLower().split(','))
        closes = closes || token.trimmed() == "close";
    m_request.keepsConnection = startLine[2].trimmed() == "HTTP/1.1" && !closes;
    const QUrl url(QString::fromLatin1(m_request.rawTarget));
    m_request.path = url.path();
    m_request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    return true;
}

void HttpRequestReader::finish()
{
    m_phase = Phase::done;
    m_status = Status::complete;
    m_pending.clear();
}

HttpRequestReader::Status HttpRequestReader::feed(const QByteArray &bytes)
{
    if (m_status != Status::incomplete)
        return m_status;
    qsizetype pos = 0;

    if (m_phase == Phase::head) {
        // Only the new bytes (and the three before them, for a split "\r\n\r\n") are searched.
        const qsizetype from = std::max<qsizetype>(0, m_pending.size() - 3);
        m_pending += bytes;
        const qsizetype headEnd = m_pending.indexOf("\r\n\r\n", from);
        if (headEnd < 0) {
            if (m_pending.size() > maxHeaderBytes)
                return fail(QStringLiteral("request head too large"));
            return m_status;
        }
        if (headEnd > maxHeaderBytes)
            return fail(QStringLiteral("request head too large"));
        if (!parseHead(m_pending.left(headEnd)))
            return fail(QStringLiteral("malformed request line"));
        // What follows the head in this piece is the start of the body.
        const QByteArray rest = m_pending.mid(headEnd + 4);
        m_pending.clear();
        m_wantsContinue = m_request.header("expect").toLower() == "100-continue";
        if (m_request.header("transfer-encoding").toLower().contains("chunked")) {
            m_phase = Phase::chunkLine;
        } else {
            bool ok = true;
            const QByteArray lengthText = m_request.header("content-length");
            const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
            if (!ok || length < 0 || length > maxBodyBytes)
                return fail(QStringLiteral("bad or too large Content-Length"));
            m_remaining = length;
            m_request.body.reserve(qsizetype(length));
            m_phase = Phase::sizedBody;
        }
        if (m_phase == Phase::sizedBody && m_remaining == 0) {
            finish();
            return m_status;
        }
        return rest.isEmpty() ? m_status : feed(rest);
    }

    if (m_phase == Phase::sizedBody) {
        const qsizetype take = qsizetype(std::min<qint64>(m_remaining, bytes.size()));
        m_request.body.append(bytes.constData(), take);
        m_remaining -= take;
        if (m_remaining == 0)
            finish();
        return m_status;
    }

    readChunked(bytes, pos);
    return m_status;
}

bool HttpRequestReader::readChunked(const QByteArray &bytes, qsizetype &pos)
{
    while (pos < bytes.size() && m_status == Status::incomplete) {
        switch (m_phase) {
        case Phase::chunkLine:
        case Phase::trailer: {
            const qsizetype newline = bytes.indexOf('\n', pos);
            const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
            m_pending.append(bytes.constData() + pos, end - pos);
            pos = end;
            if (m_pending.size() > maxChunkLineBytes) {
                fail(m_phase == Phase::chunkLine ? QStringLiteral("chunk-size line too long")
                                                 : QStringLiteral("trailer line too long"));
                return false;
            }
            if (newline < 0)
                return true;
            const QByteArray line = m_pending.trimmed();
            m_pending.clear();
            if (m_phase == Phase::trailer) {
                if (line.isEmpty())
                    finish();
                continue;
            }
            const QByteArray sizeText = line.split(';').value(0).trimmed();
            bool isHex = !sizeText.isEmpty() && sizeText.size() <= 16;
            for (char c : sizeText)
                isHex = isHex && std::isxdigit(static_cast<unsigned char>(c));
            bool ok = false;
            const qint64 size = isHex ? sizeText.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(QStringLiteral("bad chunk size"));
                return false;
            }
            // body.size() never exceeds the maximum, so the subtraction cannot overflow.
            if (size > maxBodyBytes - m_request.body.size()) {
                fail(QStringLiteral("chunked body too large"));
                return false;
            }
            if (size == 0) {
                m_phase = Phase::trailer;
            } else {
                m_remaining = size;
                m_phase = Phase::chunkData;
            }
            break;
        }
        case Phase::chunkData: {
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, bytes.size() - pos));
            m_request.body.append(bytes.constData() + pos, take);
            pos += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                m_phase = Phase::chunkDataEnd;
                m_remaining = 2;
            }
            break;
        }
        case Phase::chunkDataEnd: {
            // The CRLF after a chunk's data.
            const char expected = m_remaining == 2 ? '\r' : '\n';
            if (bytes.at(pos) != expected) {
                fail(QStringLiteral("chunk data not followed by CRLF"));
                return false;
            }
            ++pos;
            if (--m_remaining == 0)
                m_phase = Phase::chunkLine;
            break;
        }
        case Phase::head:
        case Phase::sizedBody:
        case Phase::done:
            return true;
        }
    }
    return m_status != Status::failed;
}

} // namespace localbackend
