#include "app/TextGraphemes.h"

#include <QTextBoundaryFinder>

namespace olto {

namespace {
// The code-unit offset just after the `n`-th character, or -1 when the text has no more than `n`.
qsizetype offsetAfter(const QString &text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == n)
            return finder.position() < text.size() ? finder.position() : -1;
    }
    return -1;
}
} // namespace

int TextGraphemes::count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString TextGraphemes::prefix(const QString &text, int maxCount)
{
    if (maxCount <= 0)
        return QString();
    const qsizetype end = offsetAfter(text, maxCount);
    return end < 0 ? text : text.left(end);
}

QString TextGraphemes::truncated(const QString &text, int maxCount)
{
    const qsizetype end = maxCount <= 0 ? (text.isEmpty() ? -1 : 0) : offsetAfter(text, maxCount);
    if (end < 0)
        return text;
    return text.left(end) + QChar(0x2026);
}

QString TextGraphemes::messageExcerpt(const QString &text)
{
    return truncated(text, maxMessageCharacters);
}

} // namespace olto
