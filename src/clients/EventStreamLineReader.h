#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <optional>
#include <utility>

namespace olto {

// Splits a server-sent-event byte stream into lines as the bytes arrive. Chunks may be cut
// anywhere: inside a line, inside a UTF-8 character, or between the CR and LF of one line end.
// Lines end at LF, CR or CRLF and come without their terminator; empty lines are not delivered.
// Each byte is looked at once (no re-scanning of buffered bytes), only an unfinished line is
// buffered, and a line longer than the bound stops the reader instead of growing without limit.
class EventStreamLineReader {
public:
    static constexpr qsizetype defaultMaxLineBytes = 4 * 1024 * 1024;

    explicit EventStreamLineReader(qsizetype maxLineBytes = defaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Calls `onLine(QByteArrayView)` for every complete non-empty line; the view is valid only
    // during the call. `onLine` returns false to stop reading. Returns false once stopped (by the
    // callback or by an over-long line); later feeds do nothing.
    template <typename OnLine>
    bool feed(QByteArrayView bytes, OnLine &&onLine);

    // The stream ended: delivers a last line that had no terminator. Returns false when stopped.
    template <typename OnLine>
    bool finish(OnLine &&onLine);

    bool isStopped() const { return m_isStopped; }
    bool hasOverflowed() const { return m_hasOverflowed; }
    qsizetype maxLineBytes() const { return m_maxLineBytes; }

    // The payload of a "data: " line (the word, a colon and exactly one space), or none.
    static std::optional<QByteArrayView> dataPayload(QByteArrayView line)
    {
        static constexpr QByteArrayView prefix("data: ");
        if (!line.startsWith(prefix))
            return std::nullopt;
        return line.sliced(prefix.size());
    }

private:
    template <typename OnLine>
    bool deliver(QByteArrayView line, OnLine &onLine);
    bool overflow()
    {
        m_hasOverflowed = true;
        m_isStopped = true;
        m_partial = QByteArray();
        return false;
    }

    QByteArray m_partial;
    qsizetype m_maxLineBytes;
    bool m_isAfterCR = false;
    bool m_isFirstLine = true;
    bool m_isStopped = false;
    bool m_hasOverflowed = false;
};

template <typename OnLine>
bool EventStreamLineReader::deliver(QByteArrayView line, OnLine &onLine)
{
    if (m_isFirstLine) {
        m_isFirstLine = false;
        // A byte-order mark may open the stream; it is not part of the first line.
        if (line.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)))
            line = line.sliced(3);
    }
    if (line.isEmpty())
        return true;
    if (!onLine(line)) {
        m_isStopped = true;
        return false;
    }
    return true;
}

template <typename OnLine>
bool EventStreamLineReader::feed(QByteArrayView bytes, OnLine &&onLine)
{
    if (m_isStopped)
        return false;
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    if (m_isAfterCR && p < end) {
        m_isAfterCR = false;
        if (*p == '\n')
            ++p;
    }
    // The next LF and CR at or after `p`, each found once and reused until passed.
    const char *nextLF = nullptr;
    const char *nextCR = nullptr;
    while (p < end) {
        if (!nextLF || nextLF < p) {
            nextLF = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!nextLF)
                nextLF = end;
        }
        if (!nextCR || nextCR < p) {
            nextCR = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
            if (!nextCR)
                nextCR = end;
        }
        const char *lineEnd = nextLF < nextCR ? nextLF : nextCR;
        const qsizetype pieceSize = lineEnd - p;
        if (m_partial.size() + pieceSize > m_maxLineBytes)
            return overflow();
        if (lineEnd == end) {
            m_partial.append(p, pieceSize);
            break;
        }
        bool keepGoing;
        if (m_partial.isEmpty()) {
            keepGoing = deliver(QByteArrayView(p, pieceSize), onLine);
        } else {
            m_partial.append(p, pieceSize);
            keepGoing = deliver(QByteArrayView(m_partial), onLine);
            m_partial.truncate(0);
        }
        if (!keepGoing)
            return false;
        p = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (p == end)
                m_isAfterCR = true; // the LF of a CRLF may open the next chunk
            else if (*p == '\n')
                ++p;
        }
    }
    return true;
}

template <typename OnLine>
bool EventStreamLineReader::finish(OnLine &&onLine)
{
    if (m_isStopped)
        return false;
    m_isAfterCR = false;
    if (m_partial.isEmpty())
        return true;
    const QByteArray last = std::exchange(m_partial, QByteArray());
    return deliver(QByteArrayView(last), onLine);
}

} // namespace olto
