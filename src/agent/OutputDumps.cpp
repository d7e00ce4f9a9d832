#include "agent/OutputDumps.h"

#include <algorithm>
#include <cctype>

namespace olto {

namespace {

using Block = OutputDumps::Block;
using Line = OutputDumps::Line;

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x80 || !std::isxdigit(u))
        return -1;
    return u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
}

bool isHex(QChar c)
{
    return hexValue(c) >= 0;
}

bool isOctal(QChar c)
{
    return c >= u'0' && c <= u'7';
}

// How a line shows its bytes. Lines of one dump show them the same way.
enum class Format {
    none,
    squeezed,    // "*": lines like the one before, left out
    addressOnly, // the address after the last byte
    xxd,         // "00000000: 7573 6572 …  user…": groups of bytes in their order
    hexBytes,    // "0000000 75 73 65 …" (od -t x1, hexdump -C)
    hexWords,    // "0000000 7375 7265 …" (od -x, hexdump): two bytes each, the later first
    chars,       // "0000000   u   s  \n 351" (od -c, od -b, hexdump -c): four columns a byte
    plainHex,    // "757365723d61…" (xxd -p)
    cArray,      // "  0x75, 0x73, …" (xxd -i)
};

// How a line shows its bytes, and where they start; the bytes go to a buffer of the caller's.
struct Parsed {
    Format format = Format::none;
    qsizetype dataStart = 0;
};

// One of od's four columns: a character right-aligned, an escape, or three octal digits.
int charField(QStringView field)
{
    if (field[0] != u' ')
        return -1;
    if (field[1] == u' ' && field[2] == u' ') {
        const char16_t c = field[3].unicode();
        return c < 0x80 ? int(c) : -1;
    }
    if (field[1] == u' ' && field[2] == u'\\') {
        switch (field[3].unicode()) {
        case u'0': return 0;
        case u'a': return 7;
        case u'b': return 8;
        case u't': return 9;
        case u'n': return 10;
        case u'v': return 11;
        case u'f': return 12;
        case u'r': return 13;
        default: return -1;
        }
    }
    if (isOctal(field[1]) && isOctal(field[2]) && isOctal(field[3])) {
        const int value = (field[1].unicode() - u'0') * 64 + (field[2].unicode() - u'0') * 8 + (field[3].unicode() - u'0');
        return value < 256 ? value : -1;
    }
    return -1;
}

bool appendHex(QStringView digits, QByteArray &bytes, bool isSwapped)
{
    const qsizetype first = bytes.size();
    for (qsizetype at = 0; at + 1 < digits.size(); at += 2)
        bytes.append(char(hexValue(digits[at]) * 16 + hexValue(digits[at + 1])));
    if (isSwapped)
        std::reverse(bytes.begin() + first, bytes.end());
    return true;
}

// xxd's groups after "address: ", one blank apart, up to the two blanks before its characters.
Parsed parseXxd(QStringView line, qsizetype at, QByteArray &bytes)
{
    const Parsed parsed{Format::xxd, at};
    qsizetype groupLength = 0;
    bool isShorter = false;
    while (at + 1 < line.size() && line[at] == u' ' && isHex(line[at + 1])) {
        const qsizetype start = ++at;
        while (at < line.size() && isHex(line[at]))
            ++at;
        const qsizetype length = at - start;
        if (length % 2 != 0 || length > 8 || isShorter || (groupLength && length > groupLength))
            return {};
        isShorter = groupLength && length < groupLength;
        groupLength = groupLength ? groupLength : length;
        appendHex(line.mid(start, length), bytes, false);
    }
    if (bytes.isEmpty() || (at < line.size() && !line.mid(at).startsWith(u"  ")))
        return {};
    return parsed;
}

// od's and hexdump's columns after the address (or without one, `-An`).
Parsed parseColumns(QStringView line, qsizetype at, bool hasAddress, QByteArray &bytes)
{
    const QStringView rest = line.mid(at);
    if (rest.isEmpty())
        return {};
    if (rest.size() % 4 == 0) {
        bool hasByte = true;
        for (qsizetype field = 0; field < rest.size() && hasByte; field += 4) {
            const int value = charField(rest.mid(field, 4));
            hasByte = value >= 0;
            bytes.append(char(value));
        }
        if (hasByte && rest.trimmed().size() > 0)
            return {Format::chars, at};
        bytes.resize(0);
    }
    // The columns of numbers, up to a column of characters (`|…|`, `>…<`) two blanks on. Most
    // lines that start with a blank are no dump: the first word that is no number ends the look.
    Parsed parsed{Format::none, at};
    qsizetype word = 0;
    while (word < rest.size()) {
        const qsizetype blanks = word;
        while (word < rest.size() && rest[word] == u' ')
            ++word;
        if (word == rest.size())
            break;
        if (word - blanks >= 2 && (rest[word] == u'|' || rest[word] == u'>'))
            break;
        qsizetype stop = word;
        while (stop < rest.size() && rest[stop] != u' ')
            ++stop;
        QStringView digits = rest.mid(word, stop - word);
        Format format = Format::none;
        if (!hasAddress && digits.startsWith(u"0x")) {
            digits = digits.mid(2);
            if (digits.endsWith(u','))
                digits.chop(1);
            format = digits.size() == 2 ? Format::cArray : Format::none;
        } else if (digits.size() == 2) {
            format = Format::hexBytes;
        } else if (digits.size() == 4) {
            format = Format::hexWords;
        }
        if (format == Format::none || (parsed.format != Format::none && parsed.format != format)
            || !std::all_of(digits.begin(), digits.end(), isHex)) {
            bytes.resize(0);
            return {};
        }
        parsed.format = format;
        appendHex(digits, bytes, format == Format::hexWords);
        word = stop;
    }
    return parsed;
}

Parsed parseLine(QStringView line, QByteArray &bytes)
{
    if (line.isEmpty())
        return {};
    if (line == u"*")
        return {Format::squeezed, 0};
    qsizetype digits = 0;
    while (digits < line.size() && isHex(line[digits]))
        ++digits;
    if (digits == line.size()) {
        if (digits >= 16 && digits % 2 == 0) {
            appendHex(line, bytes, false);
            return {Format::plainHex, 0};
        }
        return digits >= 6 && digits <= 8 ? Parsed{Format::addressOnly, digits} : Parsed{};
    }
    if (digits == 0)
        return line[0] == u' ' ? parseColumns(line, 0, false, bytes) : Parsed{};
    if (digits < 6 || digits > 8)
        return {};
    if (line[digits] == u':')
        return parseXxd(line, digits + 1, bytes);
    return line[digits] == u' ' ? parseColumns(line, digits, true, bytes) : Parsed{};
}

bool continues(Format block, Format line)
{
    return line == block || line == Format::squeezed || line == Format::addressOnly;
}

} // namespace

QList<Block> OutputDumps::blocksIn(QStringView text)
{
    QList<Block> blocks;
    Block block;
    Format format = Format::none;
    qsizetype plainLength = 0;
    QByteArray lineBytes;
    const auto close = [&] {
        // A few bytes are no dump: a number, a word in hex.
        if (block.bytes.size() >= 4)
            blocks.append(std::move(block));
        block = Block();
        format = Format::none;
    };
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > at && text[lineEnd - 1] == u'\r')
            --lineEnd;
        const QStringView line = text.mid(at, lineEnd - at);
        // Most lines start with a letter or a sign no dump starts with.
        const bool mayBeDump = !line.isEmpty() && (isHex(line[0]) || line[0] == u' ' || line[0] == u'*');
        lineBytes.resize(0);
        const Parsed parsed = mayBeDump ? parseLine(line, lineBytes) : Parsed{};
        bool isPart = format != Format::none && continues(format, parsed.format);
        // xxd -p's lines are one length, the last shorter.
        if (isPart && format == Format::plainHex && parsed.format == Format::plainHex) {
            isPart = line.size() <= plainLength && block.lines.last().endByte - block.lines.last().firstByte == plainLength / 2;
        }
        if (!isPart) {
            close();
            if (parsed.format != Format::none && parsed.format != Format::squeezed && parsed.format != Format::addressOnly) {
                format = parsed.format;
                plainLength = line.size();
            }
        }
        if (format != Format::none) {
            const qsizetype first = block.bytes.size();
            block.bytes += lineBytes;
            block.lines.append(Line{at + parsed.dataStart, lineEnd, first, block.bytes.size()});
            if (parsed.format == Format::addressOnly)
                close();
        }
        at = end + 1;
    }
    close();
    return blocks;
}

} // namespace olto
