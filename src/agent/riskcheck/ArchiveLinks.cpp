#include "agent/riskcheck/ArchiveLinks.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace olto::riskcheck {

namespace {

using Verdict = ArchiveLinks::Verdict;

// A member name or link target that leaves the folder: from the root, or up through "..".
bool leaves(QByteArrayView name)
{
    if (name.startsWith('/'))
        return true;
    for (const QByteArrayView part : QByteArray(name.data(), name.size()).split('/')) {
        if (part == "..")
            return true;
    }
    return false;
}

QByteArray field(const char *block, qsizetype offset, qsizetype length)
{
    const QByteArrayView view(block + offset, length);
    const qsizetype end = view.indexOf('\0');
    return (end < 0 ? view : view.first(end)).toByteArray();
}

// The headers of a tar stream, fed to it piece by piece as it is read or unpacked.
class TarReader {
public:
    // False once the answer is known, or the stream is not a tar stream.
    bool feed(QByteArrayView bytes)
    {
        m_pending.append(bytes);
        qsizetype used = 0;
        while (m_pending.size() - used >= 512 && m_verdict == Verdict::staysInside && !m_isDone) {
            const char *block = m_pending.constData() + used;
            used += 512;
            if (m_skip > 0) {
                if (m_isPaxData)
                    m_paxText.append(block, 512);
                if (--m_skip == 0 && m_isPaxData) {
                    readPax();
                    m_isPaxData = false;
                }
                continue;
            }
            header(block);
        }
        m_pending.remove(0, used);
        return m_verdict == Verdict::staysInside && !m_isDone;
    }

    Verdict verdict(bool isWhole) const
    {
        if (m_verdict != Verdict::staysInside)
            return m_verdict;
        return isWhole || m_isDone ? Verdict::staysInside : Verdict::unknown;
    }

private:
    void header(const char *block)
    {
        if (std::all_of(block, block + 512, [](char c) { return c == '\0'; })) {
            m_isDone = true; // the end of the archive
            return;
        }
        if (QByteArrayView(block + 257, 5) != "ustar") {
            m_verdict = Verdict::unknown; // not a tar stream, or one this reading does not know
            return;
        }
        const char type = block[156];
        bool ok = false;
        const qint64 size = field(block, 124, 12).trimmed().toLongLong(&ok, 8);
        if (!ok || size < 0) {
            m_verdict = Verdict::unknown;
            return;
        }
        m_skip = (size + 511) / 512;
        QByteArray name = field(block, 0, 100);
        const QByteArray prefix = field(block, 345, 155);
        if (!prefix.isEmpty())
            name = prefix + '/' + name;
        if (leaves(name) || ((type == '1' || type == '2') && leaves(field(block, 157, 100))))
            m_verdict = Verdict::pointsOutside;
        else if (type == 'K' || type == 'L')
            m_verdict = Verdict::unknown; // a long name or target in the next blocks
        else if (type == 'x' || type == 'g') {
            m_isPaxData = m_skip > 0;
            m_paxText.clear();
        }
    }

    // "LEN path=…\n" and "LEN linkpath=…\n" records that stand for the next member's own.
    void readPax()
    {
        for (const QByteArray &record : m_paxText.split('\n')) {
            const qsizetype blank = record.indexOf(' ');
            const QByteArray entry = record.mid(blank + 1);
            if ((entry.startsWith("path=") || entry.startsWith("linkpath=")) && leaves(entry.mid(entry.indexOf('=') + 1)))
                m_verdict = Verdict::pointsOutside;
        }
    }

    QByteArray m_pending;
    QByteArray m_paxText;
    qint64 m_skip = 0;
    bool m_isPaxData = false;
    bool m_isDone = false;
    Verdict m_verdict = Verdict::staysInside;
};

Verdict lookAtTar(QFile &file)
{
    TarReader reader;
    const QByteArray bytes = file.read(ArchiveLinks::maxBytesRead);
    reader.feed(bytes);
    return reader.verdict(file.atEnd());
}

Verdict lookAtGzippedTar(QFile &file)
{
    const QByteArray compressed = file.read(ArchiveLinks::maxBytesRead);
    const bool isWholeFile = file.atEnd();
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Verdict::unknown;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    TarReader reader;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 inflated = 0;
    int status = Z_OK;
    bool reading = true;
    while (reading && status == Z_OK && inflated < ArchiveLinks::maxBytesInflated) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = chunk.size() - qsizetype(stream.avail_out);
        inflated += produced;
        reading = reader.feed(QByteArrayView(chunk.constData(), produced));
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the part read so far is used up
    }
    inflateEnd(&stream);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return Verdict::unknown;
    return reader.verdict(status == Z_STREAM_END && isWholeFile);
}

// The central directory at a zip file's end: each entry's name and its Unix mode, where a link
// is marked.
Verdict lookAtZip(QFile &file)
{
    const qint64 size = file.size();
    const qint64 tailSize = std::min<qint64>(size, 65536 + 22);
    if (!file.seek(size - tailSize))
        return Verdict::unknown;
    const QByteArray tail = file.read(tailSize);
    const qsizetype end = tail.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (end < 0 || tail.size() - end < 22)
        return Verdict::unknown;
    const auto *record = reinterpret_cast<const uchar *>(tail.constData() + end);
    const quint32 directorySize = qFromLittleEndian<quint32>(record + 12);
    const quint32 directoryOffset = qFromLittleEndian<quint32>(record + 16);
    if (directorySize > ArchiveLinks::maxBytesRead || qint64(directoryOffset) + directorySize > size
        || !file.seek(directoryOffset))
        return Verdict::unknown;
    const QByteArray directory = file.read(directorySize);
    qsizetype at = 0;
    while (at + 46 <= directory.size()) {
        const auto *entry = reinterpret_cast<const uchar *>(directory.constData() + at);
        if (qFromLittleEndian<quint32>(entry) != 0x02014b50)
            return Verdict::unknown;
        const quint16 nameLength = qFromLittleEndian<quint16>(entry + 28);
        const quint16 extraLength = qFromLittleEndian<quint16>(entry + 30);
        const quint16 commentLength = qFromLittleEndian<quint16>(entry + 32);
        const quint32 attributes = qFromLittleEndian<quint32>(entry + 38);
        const bool isUnix = entry[5] == 3;
        if (at + 46 + nameLength > directory.size())
            return Verdict::unknown;
        const QByteArrayView name(directory.constData() + at + 46, nameLength);
        // A link's target is its content, which may be compressed: any link may point anywhere.
        if (leaves(name) || name.contains('\\') || (isUnix && ((attributes >> 16) & 0170000) == 0120000))
            return Verdict::pointsOutside;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return Verdict::staysInside;
}

} // namespace

ArchiveLinks::Verdict ArchiveLinks::look(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::unknown;
    const QByteArray magic = file.peek(512);
    if (magic.startsWith("PK\x03\x04") || magic.startsWith("PK\x05\x06"))
        return lookAtZip(file);
    if (magic.startsWith("\x1f\x8b"))
        return lookAtGzippedTar(file);
    if (magic.size() >= 262 && magic.mid(257, 5) == "ustar")
        return lookAtTar(file);
    return Verdict::unknown;
}

} // namespace olto::riskcheck
