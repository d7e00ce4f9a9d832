#include "core/Base64Json.h"

#include <array>
#include <cstring>

namespace olto {

namespace {

// Standard base64 with padding, as QByteArray::toBase64 writes it, twelve bits at a time from a
// table of character pairs: a screenshot is encoded on every agent turn that takes one, while
// the next request waits, and this takes about half the time of the per-character encoder.
QByteArray toBase64(const QByteArray &bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const auto pairs = [] {
        std::array<std::array<char, 2>, 4096> table{};
        for (int i = 0; i < 4096; ++i)
            table[i] = {alphabet[i >> 6], alphabet[i & 63]};
        return table;
    }();
    const qsizetype size = bytes.size();
    QByteArray text((size + 2) / 3 * 4, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    char *out = text.data();
    qsizetype at = 0;
    for (; at + 3 <= size; at += 3, out += 4) {
        const unsigned group = unsigned(in[at]) << 16 | unsigned(in[at + 1]) << 8 | in[at + 2];
        std::memcpy(out, pairs[group >> 12].data(), 2);
        std::memcpy(out + 2, pairs[group & 0xfff].data(), 2);
    }
    if (at < size) {
        const bool hasTwo = at + 1 < size;
        const unsigned group = unsigned(in[at]) << 16 | (hasTwo ? unsigned(in[at + 1]) << 8 : 0u);
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 63];
        out[2] = hasTwo ? alphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
    }
    return text;
}

} // namespace

QJsonValue base64JsonValue(const QByteArray &bytes)
{
    // A value made from Latin-1 keeps an all-ASCII text as the bytes it is. (Made through a CBOR
    // value it is copied once more on the way, a tenth of a millisecond for a screenshot.)
    const QByteArray text = toBase64(bytes);
    return QJsonValue(QLatin1StringView(text));
}

} // namespace olto
