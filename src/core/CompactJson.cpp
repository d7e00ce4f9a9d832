#include "core/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>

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

void appendArray(QByteArray &out, const QJsonArray &array)
{
    out.append('[');
    bool isFirst = true;
    for (const QJsonValue &element : array) {
        if (!isFirst)
            out.append(',');
        isFirst = false;
        appendCompactJson(out, element);
    }
    out.append(']');
}

} // namespace

void appendCompactJson(QByteArray &out, const QJsonObject &object)
{
    out.append('{');
    bool isFirst = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!isFirst)
            out.append(',');
        isFirst = false;
        appendString(out, it.key());
        out.append(':');
        appendCompactJson(out, it.value());
    }
    out.append('}');
}

void appendCompactJson(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        appendCompactJson(out, value.toObject());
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

QByteArray compactJson(const QJsonObject &object)
{
    QByteArray out;
    appendCompactJson(out, object);
    return out;
}

} // namespace olto
