#include "core/TextTrimming.h"

namespace olto::TextTrimming {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
        return true;
    return isSpaceOrTab(c);
}

namespace {
template<typename Predicate>
QString trimmedBy(QStringView text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}
} // namespace

QString trimmedSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, isSpaceOrTab);
}

QString trimmedWhiteSpace(QStringView text)
{
    return trimmedBy(text, isWhiteSpace);
}

} // namespace olto::TextTrimming
