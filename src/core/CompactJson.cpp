#include "core/CompactJson.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <limits>

namespace olto {

namespace {

// True when every character stands for itself in JSON and is ASCII, so the text is its own
// UTF-8. Checked in blocks of a fixed length with no branch inside, which the compiler turns
// into vector instructions.
bool isPlainAscii(QStringView text)
{
    constexpr qsizetype block = 32;
    const char16_t *characters = text.utf16();
    const qsizetype size = text.size();
    const auto isSpecial = [](char16_t c) {
        return unsigned(c < 0x20) | unsigned(c >= 0x80) | unsigned(c == u'"') | unsigned(c == u'\\');
    };
    qsizetype i = 0;
    for (; i + block <= size; i += block) {
        unsigned special = 0;
        for (qsizetype j = 0; j < block; ++j)
            special |= isSpecial(characters[i + j]);
        if (special)
            return false;
    }
    unsigned special = 0;
    for (; i < size; ++i)
        special |= isSpecial(characters[i]);
    return special == 0;
}

// Qt's own writing of one value, without the brackets of the array it is written in.
void appendAsQtWritesIt(QByteArray &out, const QJsonValue &value)
{
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(QByteArrayView(list).sliced(1, list.size() - 2));
}

// ASCII text's own bytes: each character's low byte. The pointers never overlap, and saying
// so lets the compiler narrow many characters at a time.
void narrowAscii(char *__restrict to, const char16_t *__restrict from, qsizetype size)
{
    constexpr qsizetype block = 32;
    qsizetype i = 0;
    for (; i + block <= size; i += block) {
        for (qsizetype j = 0; j < block; ++j)
            to[i + j] = char(from[i + j]);
    }
    for (; i < size; ++i)
        to[i] = char(from[i]);
}

void appendString(QByteArray &out, const QString &text)
{
    if (!isPlainAscii(text)) {
        appendAsQtWritesIt(out, text);
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + text.size() + 2);
    char *to = out.data() + at;
    to[0] = '"';
    narrowAscii(to + 1, QStringView(text).utf16(), text.size());
    to[text.size() + 1] = '"';
}

void appendValue(QByteArray &out, const QJsonValue &value);

void appendArray(QByteArray &out, const QJsonArray &array)
{
    out.append('[');
    bool isFirst = true;
    for (const QJsonValue &element : array) {
        if (!isFirst)
            out.append(',');
        isFirst = false;
        appendValue(out, element);
    }
    out.append(']');
}

void appendObject(QByteArray &out, const QJsonObject &object)
{
    out.append('{');
    bool isFirst = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!isFirst)
            out.append(',');
        isFirst = false;
        appendString(out, it.key());
        out.append(':');
        appendValue(out, it.value());
    }
    out.append('}');
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        return;
    case QJsonValue::Array:
        appendArray(out, value.toArray());
        return;
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Null:
        out.append("null");
        return;
    default:
        // Numbers: Qt writes integers and doubles each its own way, and knows which one it holds.
        appendAsQtWritesIt(out, value);
        return;
    }
}

// ---- From the CBOR encoding of the same value
//
// A JSON object and its CBOR form share one storage, and Qt writes a text kept as ASCII into
// CBOR as a plain copy: for a screenshot that is over twice as fast as taking it out as
// UTF-16 and narrowing it again. Only what is sure to come out as Qt writes it is translated
// here: maps, arrays, integers, true, false, null, and texts of ASCII without '?'. (A lone
// surrogate, which Qt's JSON writes escaped, becomes '?' in CBOR.) Anything else ends the
// translation, and the value is written from its JSON form instead.

class CborToJson {
public:
    CborToJson(QByteArrayView cbor, QByteArray &out) : m_at(cbor.data()), m_end(cbor.data() + cbor.size()), m_out(out) {}

    bool translate() { return item(0) && m_at == m_end; }

private:
    static constexpr int maxDepth = 512;

    // An item's major type and its argument (a length, a count or an integer's magnitude).
    bool head(unsigned *major, quint64 *argument)
    {
        if (m_at == m_end)
            return false;
        const auto first = static_cast<unsigned char>(*m_at++);
        *major = first >> 5;
        const unsigned info = first & 0x1f;
        if (info < 24) {
            *argument = info;
            return true;
        }
        if (info > 27)
            return false; // indefinite lengths and reserved values: not what Qt writes for JSON
        const int size = 1 << (info - 24);
        if (m_end - m_at < size)
            return false;
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | static_cast<unsigned char>(*m_at++);
        *argument = value;
        return true;
    }

    bool item(int depth)
    {
        unsigned major = 0;
        quint64 argument = 0;
        if (depth > maxDepth || !head(&major, &argument))
            return false;
        switch (major) {
        case 0:
            if (argument > quint64(std::numeric_limits<qint64>::max()))
                return false;
            m_out.append(QByteArray::number(qint64(argument)));
            return true;
        case 1:
            if (argument > quint64(std::numeric_limits<qint64>::max()))
                return false;
            m_out.append(QByteArray::number(-1 - qint64(argument)));
            return true;
        case 3:
            return text(argument);
        case 4:
            return list(argument, depth);
        case 5:
            return map(argument, depth);
        case 7:
            if (argument == 20 || argument == 21 || argument == 22) {
                m_out.append(argument == 20 ? "false" : argument == 21 ? "true" : "null");
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    bool list(quint64 count, int depth)
    {
        m_out.append('[');
        for (quint64 i = 0; i < count; ++i) {
            if (i > 0)
                m_out.append(',');
            if (!item(depth + 1))
                return false;
        }
        m_out.append(']');
        return true;
    }

    bool map(quint64 count, int depth)
    {
        m_out.append('{');
        for (quint64 i = 0; i < count; ++i) {
            if (i > 0)
                m_out.append(',');
            unsigned major = 0;
            quint64 length = 0;
            if (!head(&major, &length) || major != 3 || !text(length))
                return false;
            m_out.append(':');
            if (!item(depth + 1))
                return false;
        }
        m_out.append('}');
        return true;
    }

    bool text(quint64 length)
    {
        if (length > quint64(m_end - m_at))
            return false;
        const qsizetype size = qsizetype(length);
        m_out.append('"');
        if (!hasSpecialByte(m_at, size)) {
            m_out.append(m_at, size);
            m_out.append('"');
            m_at += size;
            return true;
        }
        // Escapes, written as Qt writes them.
        for (qsizetype i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(m_at[i]);
            if (c >= 0x80 || c == '?')
                return false;
            if (c >= 0x20 && c != '"' && c != '\\') {
                m_out.append(char(c));
                continue;
            }
            m_out.append('\\');
            switch (c) {
            case '"': m_out.append('"'); break;
            case '\\': m_out.append('\\'); break;
            case '\b': m_out.append('b'); break;
            case '\f': m_out.append('f'); break;
            case '\n': m_out.append('n'); break;
            case '\r': m_out.append('r'); break;
            case '\t': m_out.append('t'); break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                m_out.append(escape, sizeof escape);
            }
            }
        }
        m_out.append('"');
        m_at += size;
        return true;
    }

    // Whether any byte needs more than a copy: a control character, a quote, a backslash, a
    // byte of a non-ASCII character, or '?'. Written with vectors of bytes, since compilers turn
    // this many comparisons of single bytes into bit tests that they cannot vectorise.
    static bool hasSpecialByte(const char *from, qsizetype size)
    {
        using Bytes = unsigned char __attribute__((vector_size(16)));
        constexpr qsizetype block = 64;
        qsizetype i = 0;
        for (; i + block <= size; i += block) {
            Bytes found{};
            for (qsizetype j = 0; j < block; j += 16) {
                Bytes bytes;
                std::memcpy(&bytes, from + i + j, 16);
                found |= Bytes(Bytes(bytes - 0x20) >= 0x60) | Bytes(bytes == '"') | Bytes(bytes == '\\')
                    | Bytes(bytes == '?');
            }
            quint64 halves[2];
            std::memcpy(halves, &found, sizeof halves);
            if (halves[0] | halves[1])
                return true;
        }
        for (; i < size; ++i) {
            const auto c = static_cast<unsigned char>(from[i]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '?')
                return true;
        }
        return false;
    }

    const char *m_at;
    const char *m_end;
    QByteArray &m_out;
};

// Appends the value translated from its CBOR encoding; false, with nothing appended, when some
// part of it is not for this route.
bool appendFromCbor(QByteArray &out, const QCborValue &value)
{
    const qsizetype start = out.size();
    if (CborToJson(value.toCbor(), out).translate())
        return true;
    out.resize(start);
    return false;
}

} // namespace

void appendCompactJson(QByteArray &out, const QJsonObject &object)
{
    if (!appendFromCbor(out, QCborMap::fromJsonObject(object)))
        appendObject(out, object);
}

void appendCompactJson(QByteArray &out, const QJsonValue &value)
{
    if (value.isObject()) {
        appendCompactJson(out, value.toObject());
        return;
    }
    if (value.isArray() && appendFromCbor(out, QCborArray::fromJsonArray(value.toArray())))
        return;
    appendValue(out, value);
}

QByteArray compactJson(const QJsonObject &object)
{
    QByteArray out;
    appendCompactJson(out, object);
    return out;
}

} // namespace olto
