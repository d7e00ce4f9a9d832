#include "companion/CompanionReplyTags.h"

#include "core/TextTrimming.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "overlay/OltoActionToastPresenter.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace olto {

using TextTrimming::trimmedSpacesAndTabs;
using TextTrimming::trimmedWhiteSpace;

// ---- patterns

QString CompanionReplyTags::pointPattern()
{
    return QStringLiteral(R"(\[POINT:(?:none|(\d+)\s*,\s*(\d+)(?::([^\]:\s][^\]:]*?))?(?::screen(\d+))?)\]\s*)");
}

QString CompanionReplyTags::boxPattern()
{
    return QStringLiteral(R"(\[BOX:(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)");
}

QString CompanionReplyTags::ovalPattern()
{
    return QStringLiteral(R"(\[OVAL:(\d+)\s*,\s*(\d+)\s*,\s*(\d+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)");
}

QString CompanionReplyTags::arrowPattern()
{
    return QStringLiteral(R"(\[ARROW:(\d+)\s*,\s*(\d+)(?:\s*,\s*(\d+)\s*,\s*(\d+))?(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)");
}

QString CompanionReplyTags::pathPattern()
{
    return QStringLiteral(R"(\[PATH:([\d\s,]+)(?::([^\]:]+?))?(?::screen(\d+))?\]\s*)");
}

QRegularExpression CompanionReplyTags::compile(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

namespace {
// Compiled once; a QRegularExpression is safe to match from several threads.
const QRegularExpression &pointExpression()
{
    static const QRegularExpression expression = CompanionReplyTags::compile(CompanionReplyTags::pointPattern());
    return expression;
}
const QRegularExpression &boxExpression()
{
    static const QRegularExpression expression = CompanionReplyTags::compile(CompanionReplyTags::boxPattern());
    return expression;
}
const QRegularExpression &ovalExpression()
{
    static const QRegularExpression expression = CompanionReplyTags::compile(CompanionReplyTags::ovalPattern());
    return expression;
}
const QRegularExpression &arrowExpression()
{
    static const QRegularExpression expression = CompanionReplyTags::compile(CompanionReplyTags::arrowPattern());
    return expression;
}
const QRegularExpression &pathExpression()
{
    static const QRegularExpression expression = CompanionReplyTags::compile(CompanionReplyTags::pathPattern());
    return expression;
}

bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<double> capturedCoordinate(const QRegularExpressionMatch &match, int group)
{
    if (!match.hasCaptured(group))
        return std::nullopt;
    return CompanionReplyTags::convertCoordinate(match.capturedView(group));
}

std::optional<qint64> capturedScreenNumber(const QRegularExpressionMatch &match, int group)
{
    if (!match.hasCaptured(group))
        return std::nullopt;
    return CompanionReplyTags::convertScreenNumber(match.capturedView(group));
}

std::optional<QString> capturedLabel(const QRegularExpressionMatch &match, int group)
{
    if (!match.hasCaptured(group))
        return std::nullopt;
    return trimmedSpacesAndTabs(match.capturedView(group));
}

// Trims white space without copying: a reply may be megabytes long, and each fresh buffer of
// that size costs its page faults again.
QString trimmedWhiteSpaceInPlace(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && TextTrimming::isWhiteSpace(text.at(end - 1)))
        --end;
    text.truncate(end);
    qsizetype begin = 0;
    while (begin < text.size() && TextTrimming::isWhiteSpace(text.at(begin)))
        ++begin;
    text.remove(0, begin);
    return text;
}

// Cuts pieces out of a text in its own buffer, left to right: what is kept is never longer than
// what has been read, so it moves down over the cut parts and the part not read yet stays as it
// was. The text is copied at most once (when it shares its buffer), never once per cut: a reply
// may be megabytes long, and every fresh buffer of that size costs its page faults again.
class Compaction {
public:
    explicit Compaction(QString &text) : m_text(text), m_data(text.data()), m_size(text.size()) {}
    ~Compaction() { m_text.truncate(m_written); }

    // The whole text as it was, read from `at` on; what lies before the reading position may
    // have been overwritten already.
    QStringView original() const { return {m_data, m_size}; }
    QStringView kept() const { return {m_data, m_written}; }
    // Appends the original's [from, to) to what is kept.
    void keep(qsizetype from, qsizetype to)
    {
        if (to > from && m_written != from)
            std::memmove(m_data + m_written, m_data + from, size_t(to - from) * sizeof(QChar));
        m_written += std::max<qsizetype>(0, to - from);
    }
    void chop(qsizetype count) { m_written -= count; }

private:
    QString &m_text;
    QChar *m_data;
    qsizetype m_size;
    qsizetype m_written = 0;
};

// Every match of `pattern`, left to right, handed to `read` and then cut out of `text`.
template<typename Read>
void removeMatchesInPlace(QString &text, const QRegularExpression &pattern, Read read)
{
    if (!pattern.isValid())
        return;
    QList<std::pair<qsizetype, qsizetype>> cuts;
    {
        // The matches share the text's buffer; they are gone before it is written to.
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            read(match);
            cuts.append({match.capturedStart(), match.capturedEnd()});
        }
    }
    if (cuts.isEmpty())
        return;
    Compaction out(text);
    qsizetype from = 0;
    for (const auto &[start, end] : std::as_const(cuts)) {
        out.keep(from, start);
        from = end;
    }
    out.keep(from, text.size());
}

// Every occurrence of `marker`, left to right and without overlaps, cut out in one pass; pieces
// that meet after a cut are not searched again.
void removeEveryOccurrence(QString &text, QStringView marker)
{
    qsizetype found = text.indexOf(marker);
    if (found < 0)
        return;
    Compaction out(text);
    const QStringView original = out.original();
    qsizetype from = 0;
    while (found >= 0) {
        out.keep(from, found);
        from = found + marker.size();
        found = original.indexOf(marker, from);
    }
    out.keep(from, original.size());
}

// Removes the first occurrence of `prefix` through the first "]" at or after it (or through the
// end when no "]" follows), again and again while the prefix occurs, as one left-to-right pass.
// What is kept never holds the prefix, so the first occurrence in what is left (kept + the rest)
// is the first one completed while copying; that also finds a prefix that only forms where a cut
// joins two pieces. Needs a prefix that contains no "]", ends in a character it holds nowhere
// else and cannot overlap itself: every tag prefix starts with its only "[" and ends with its
// only ":".
void removePrefixedTags(QString &text, QStringView prefix)
{
    if (!text.contains(prefix))
        return;
    const QChar last = prefix.back();
    Compaction out(text);
    const QStringView original = out.original();
    qsizetype at = 0;
    const qsizetype size = original.size();
    while (at < size) {
        const qsizetype next = original.indexOf(last, at);
        if (next < 0) {
            out.keep(at, size);
            break;
        }
        out.keep(at, next + 1);
        at = next + 1;
        if (out.kept().endsWith(prefix)) {
            out.chop(prefix.size());
            const qsizetype close = original.indexOf(QLatin1Char(']'), at);
            if (close < 0)
                break; // through the end of the text
            at = close + 1;
        }
    }
}

// While "[WRITTEN]" occurs: when the first "[/WRITTEN]" of the text stands after it, the block
// from the one through the other is removed; otherwise everything from "[WRITTEN]" on. One pass,
// as above: both markers end in their only "]", so copying runs from "]" to "]", and a closing
// marker already copied (also one that formed across a cut) means the next opening one takes
// the rest of the text.
void removeWrittenBlocks(QString &text)
{
    static const QString opening = QStringLiteral("[WRITTEN]");
    static const QString closing = QStringLiteral("[/WRITTEN]");
    if (!text.contains(opening))
        return;
    Compaction out(text);
    const QStringView original = out.original();
    bool hasCopiedClosing = false;
    qsizetype at = 0;
    const qsizetype size = original.size();
    while (at < size) {
        const qsizetype next = original.indexOf(QLatin1Char(']'), at);
        if (next < 0) {
            out.keep(at, size);
            break;
        }
        out.keep(at, next + 1);
        at = next + 1;
        if (out.kept().endsWith(closing)) {
            hasCopiedClosing = true;
        } else if (out.kept().endsWith(opening)) {
            out.chop(opening.size());
            if (hasCopiedClosing)
                break;
            const qsizetype close = original.indexOf(closing, at);
            if (close < 0)
                break;
            at = close + closing.size();
        }
    }
}
} // namespace

std::optional<double> CompanionReplyTags::convertCoordinate(QStringView digits)
{
    if (!isAsciiDigits(digits))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    if (ok)
        return value;
    // Too many digits for a double: the value is rounded to infinity, as a decimal parse does.
    return std::numeric_limits<double>::infinity();
}

std::optional<qint64> CompanionReplyTags::convertScreenNumber(QStringView digits)
{
    if (!isAsciiDigits(digits))
        return std::nullopt;
    bool ok = false;
    const qint64 value = QLocale::c().toLongLong(digits, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// ---- pointing

CompanionReplyTags::PointingParse CompanionReplyTags::parsePointingTags(QString text)
{
    PointingParse parse;
    bool hasMatched = false;
    removeMatchesInPlace(text, pointExpression(), [&](const QRegularExpressionMatch &match) {
        hasMatched = true;
        const std::optional<double> x = capturedCoordinate(match, 1);
        const std::optional<double> y = capturedCoordinate(match, 2);
        if (!x || !y)
            return; // "[POINT:none]", or digits that do not convert
        parse.tags.append(RawPointingTag{PixelPoint{*x, *y}, capturedLabel(match, 3), capturedScreenNumber(match, 4)});
    });
    parse.spokenText = hasMatched ? trimmedWhiteSpaceInPlace(std::move(text)) : std::move(text);
    return parse;
}

// ---- drawing

CompanionReplyTags::RegexRemoval CompanionReplyTags::removeRegexMatches(const QString &text,
                                                                        const QRegularExpression &pattern)
{
    RegexRemoval removal;
    if (!pattern.isValid()) {
        removal.text = text;
        return removal;
    }
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    qsizetype from = 0;
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (removal.matches.isEmpty())
            removal.text.reserve(text.size());
        removal.text.append(QStringView(text).sliced(from, match.capturedStart() - from));
        from = match.capturedEnd();
        removal.matches.append(std::move(match));
    }
    if (removal.matches.isEmpty()) {
        removal.text = text;
        return removal;
    }
    removal.text.append(QStringView(text).sliced(from));
    return removal;
}

CompanionReplyTags::AnnotationParse CompanionReplyTags::parseAnnotationTags(QString text)
{
    AnnotationParse parse;

    // Each removal runs on what the previous one left; each match is read against that text.
    removeMatchesInPlace(text, boxExpression(), [&](const QRegularExpressionMatch &match) {
        const auto x = capturedCoordinate(match, 1), y = capturedCoordinate(match, 2);
        const auto width = capturedCoordinate(match, 3), height = capturedCoordinate(match, 4);
        if (!x || !y || !width || !height)
            return;
        parse.tags.append({RawAnnotationTag::Box{*x, *y, *width, *height}, capturedLabel(match, 5),
                           capturedScreenNumber(match, 6)});
    });

    removeMatchesInPlace(text, ovalExpression(), [&](const QRegularExpressionMatch &match) {
        const auto x = capturedCoordinate(match, 1), y = capturedCoordinate(match, 2);
        const auto radius = capturedCoordinate(match, 3);
        if (!x || !y || !radius)
            return;
        parse.tags.append({RawAnnotationTag::Oval{*x, *y, *radius}, capturedLabel(match, 4),
                           capturedScreenNumber(match, 5)});
    });

    removeMatchesInPlace(text, arrowExpression(), [&](const QRegularExpressionMatch &match) {
        const auto x1 = capturedCoordinate(match, 1), y1 = capturedCoordinate(match, 2);
        if (!x1 || !y1)
            return;
        const auto x2 = capturedCoordinate(match, 3), y2 = capturedCoordinate(match, 4);
        RawAnnotationTag::Arrow arrow;
        if (x2 && y2)
            arrow = {*x1, *y1, *x2, *y2};
        else
            arrow = {std::nullopt, std::nullopt, *x1, *y1};
        parse.tags.append({arrow, capturedLabel(match, 5), capturedScreenNumber(match, 6)});
    });

    removeMatchesInPlace(text, pathExpression(), [&](const QRegularExpressionMatch &match) {
        RawAnnotationTag::Path path;
        const QStringView list = match.capturedView(1);
        qsizetype pieceStart = 0;
        // Pieces are separated by spaces, line feeds and tabs; a piece is "x,y" with any number of
        // extra commas around or between.
        for (qsizetype i = 0; i <= list.size(); ++i) {
            const bool isEnd = i == list.size();
            if (!isEnd && list[i] != QLatin1Char(' ') && list[i] != QLatin1Char('\n') && list[i] != QLatin1Char('\t'))
                continue;
            const QStringView piece = list.sliced(pieceStart, i - pieceStart);
            pieceStart = i + 1;
            if (piece.isEmpty())
                continue;
            QStringView parts[2];
            int partCount = 0;
            for (QStringView part : piece.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (partCount < 2)
                    parts[partCount] = part;
                ++partCount;
            }
            if (partCount != 2)
                continue;
            const auto px = convertCoordinate(parts[0]), py = convertCoordinate(parts[1]);
            if (px && py)
                path.points.append(PixelPoint{*px, *py});
        }
        if (path.points.size() < 2)
            return;
        parse.tags.append({std::move(path), capturedLabel(match, 2), capturedScreenNumber(match, 3)});
    });

    parse.remainingText = trimmedWhiteSpaceInPlace(std::move(text));
    return parse;
}

// ---- spoken text

QString CompanionReplyTags::stripControlTags(QString text)
{

    static const QString spokenOpening = QStringLiteral("[SPOKEN]");
    static const QString spokenClosing = QStringLiteral("[/SPOKEN]");
    const qsizetype spoken = text.indexOf(spokenOpening);
    if (spoken >= 0) {
        const qsizetype start = spoken + spokenOpening.size();
        const qsizetype end = text.indexOf(spokenClosing, start);
        if (end >= 0)
            text.truncate(end);
        text.remove(0, start);
    }

    removePrefixedTags(text, u"[MISSION:");
    removeEveryOccurrence(text, u"[MISSION-CONTINUE]");
    removeWrittenBlocks(text);
    for (QStringView prefix : {u"[POINT:", u"[BOX:", u"[OVAL:", u"[ARROW:", u"[REMEMBER-APP:", u"[REMEMBER:",
                               u"[FORGET:", u"[RESUME:"})
        removePrefixedTags(text, prefix);
    for (QStringView marker : {u"[SPOKEN]", u"[/SPOKEN]", u"[WRITTEN]", u"[/WRITTEN]", u"[POINT:none]"})
        removeEveryOccurrence(text, marker);
    return trimmedWhiteSpaceInPlace(std::move(text));
}

QStringList CompanionReplyTags::extractTagValues(const QString &prefix, const QString &text)
{
    QStringList values;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(prefix, from);
        if (start < 0)
            break;
        const qsizetype valueStart = start + prefix.size();
        const qsizetype close = text.indexOf(QLatin1Char(']'), valueStart);
        if (close < 0)
            break;
        QString value = trimmedWhiteSpace(QStringView(text).sliced(valueStart, close - valueStart));
        if (!value.isEmpty())
            values.append(std::move(value));
        from = close + 1;
    }
    return values;
}

std::optional<QString> CompanionReplyTags::extractDelimitedSection(const QString &text, const QString &opening,
                                                                   const QString &closing)
{
    const qsizetype open = text.indexOf(opening);
    if (open < 0)
        return std::nullopt;
    const qsizetype start = open + opening.size();
    const qsizetype close = text.indexOf(closing, start);
    if (close < 0)
        return std::nullopt;
    return trimmedWhiteSpace(QStringView(text).sliced(start, close - start));
}

QString CompanionReplyTags::improvedTextFallbackSpokenText()
{
    return QStringLiteral("Here's your improved version — I've copied it to your clipboard.");
}

CompanionReplyTags::ImprovedTextReply CompanionReplyTags::parseImprovedTextReply(const QString &reply)
{
    ImprovedTextReply parsed;
    parsed.improvedText = extractDelimitedSection(reply, QStringLiteral("[IMPROVED]"), QStringLiteral("[/IMPROVED]"))
                              .value_or(trimmedWhiteSpace(reply));
    parsed.spokenText = extractDelimitedSection(reply, QStringLiteral("[SPOKEN]"), QStringLiteral("[/SPOKEN]"))
                            .value_or(improvedTextFallbackSpokenText());
    return parsed;
}

// ---- memory

void CompanionReplyTags::applyMemoryTags(const QString &reply, const std::optional<QString> &bundleIdentifier,
                                         OltoMemory &memory, OltoSessionState &sessionState,
                                         OltoActionToastPresenter &toasts)
{
    QStringList noted;
    for (const QString &fact : extractTagValues(QStringLiteral("[REMEMBER-APP:"), reply)) {
        memory.add(fact, bundleIdentifier);
        noted.append(fact);
    }
    for (const QString &fact : extractTagValues(QStringLiteral("[REMEMBER:"), reply)) {
        memory.add(fact, std::nullopt);
        noted.append(fact);
    }
    for (const QString &query : extractTagValues(QStringLiteral("[FORGET:"), reply))
        memory.forget(query);
    const QStringList resume = extractTagValues(QStringLiteral("[RESUME:"), reply);
    if (!resume.isEmpty())
        sessionState.save(resume.last(), bundleIdentifier);
    if (noted.isEmpty())
        return;
    // Shown after this returns, so the reply handling goes on to speak without waiting for it.
    const QString subtitle = memorySavedSubtitle(noted);
    // A fact the file did not take (also one already held but never written) would be gone at the
    // next start: the toast must not say saved.
    const bool isSaved = !memory.hasUnsavedChanges();
    QMetaObject::invokeMethod(
        &toasts,
        [&toasts, subtitle, isSaved] {
            if (isSaved)
                showMemorySavedToast(toasts, subtitle);
            else
                showMemoryNotSavedToast(toasts, subtitle);
        },
        Qt::QueuedConnection);
}

void CompanionReplyTags::showMemorySavedToast(OltoActionToastPresenter &toasts, const QString &subtitle)
{
    toasts.show(QStringLiteral("brain"), QStringLiteral("Saved to memory"), subtitle);
}

void CompanionReplyTags::showMemoryNotSavedToast(OltoActionToastPresenter &toasts, const QString &subtitle)
{
    toasts.show(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Couldn't save that to memory."), subtitle);
}

QString CompanionReplyTags::memorySavedSubtitle(const QStringList &notedValues)
{
    if (notedValues.size() == 1)
        return notedValues.first();
    return QString::number(notedValues.size()) + QStringLiteral(" things noted");
}

} // namespace olto
