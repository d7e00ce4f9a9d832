#include "app/Color.h"

namespace olto {

namespace {
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}
} // namespace

QColor Color::fromHex(const QString &hex)
{
    QString text = hex.trimmed();
    text.remove(QLatin1Char('#'));

    qsizetype i = 0;
    // Removing "#" can expose white space that the scan skips ("# ff").
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        i += 2;

    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text.at(i));
        if (digit < 0)
            break;
        // An overflowing number saturates at the largest 64-bit value, as a string scanner reports it.
        value = value > (~quint64(0) >> 4) ? ~quint64(0) : (value << 4) | quint64(digit);
    }

    const int red = int((value >> 16) & 0xff);
    const int green = int((value >> 8) & 0xff);
    const int blue = int(value & 0xff);
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), 1.0f);
}

} // namespace olto
