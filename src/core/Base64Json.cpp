#include "core/Base64Json.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OLTO_BASE64_SSSE3 1
#endif

namespace olto {

namespace {

#if defined(OLTO_BASE64_SSSE3)
// Twelve bytes at a time into sixteen characters, with the byte shuffles of SSSE3 (checked for at
// run time; every x86-64 processor of the last fifteen years has them): three times as fast as
// the table below, for the screenshot every agent turn sends. Returns how many bytes it encoded,
// a multiple of twelve; it never reads past the end.
__attribute__((target("ssse3"))) qsizetype encodeBlocks(const unsigned char *in, qsizetype size, char *out)
{
    // Each 32-bit lane gets the bytes of one group of three, as b a c b: the four 6-bit fields
    // then sit where two multiplications move each to the low bits of a byte of its own.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    // What to add to a field's value for its character, by range: 0–25 'A', 26–51 'a', 52–61
    // '0', 62 '+', 63 '/'. The range's index in this table is computed below.
    const __m128i offsets = _mm_setr_epi8(char('a' - 26), char('0' - 52), char('0' - 52), char('0' - 52),
                                          char('0' - 52), char('0' - 52), char('0' - 52), char('0' - 52),
                                          char('0' - 52), char('0' - 52), char('0' - 52), char('+' - 62),
                                          char('/' - 63), 'A', 0, 0);
    qsizetype at = 0;
    for (; at + 16 <= size; at += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at)), spread);
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i fields = _mm_or_si128(high, low);
        // 0 for 0–51 (then 13 for 0–25), 1–11 for 52–62, 12 for 63.
        __m128i range = _mm_subs_epu8(fields, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), fields), _mm_set1_epi8(13)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_add_epi8(_mm_shuffle_epi8(offsets, range), fields));
    }
    return at;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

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
#if defined(OLTO_BASE64_SSSE3)
    if (hasSsse3()) {
        at = encodeBlocks(in, size, out);
        out += at / 3 * 4;
    }
#endif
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
