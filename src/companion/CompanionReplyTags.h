#pragma once

#include "companion/RawAnnotationTag.h"
#include "companion/RawPointingTag.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto {

class OltoActionToastPresenter;
class OltoMemory;
class OltoSessionState;

// The control tags the model writes inline in its replies: where the cursor points, what it draws,
// which words are spoken, the rewritten text, and what to remember, forget or resume. The
// companion manager runs these on every reply; all but `applyMemoryTags` are pure and safe on any
// thread.
//
// Every reader here takes time linear in the length of the reply: the literal removals scan the
// text once, left to right, and the patterns cannot backtrack further than the tag they start at.
// The readers that cut tags out do so in the text's own buffer, so a reply handed over with
// std::move is never copied; one still shared with the caller is copied once.
class CompanionReplyTags {
public:
    // The patterns, exactly as stored (compiled with Unicode \d and \s, nothing else).
    static QString pointPattern();
    static QString boxPattern();
    static QString ovalPattern();
    static QString arrowPattern();
    static QString pathPattern();
    static QRegularExpression compile(const QString &pattern);

    struct PointingParse {
        QString spokenText;
        QList<RawPointingTag> tags;
    };
    // Cuts every POINT tag out (with the white space after it) and reads the usable ones. A reply
    // without POINT tags comes back exactly as it was, untrimmed.
    static PointingParse parsePointingTags(QString text);

    struct AnnotationParse {
        QString remainingText;
        QList<RawAnnotationTag> tags; // boxes, then ovals, then arrows, then paths
    };
    static AnnotationParse parseAnnotationTags(QString text);

    struct RegexRemoval {
        QString text; // the pieces between the matches joined, not trimmed
        QList<QRegularExpressionMatch> matches;
    };
    // An invalid pattern matches nothing.
    static RegexRemoval removeRegexMatches(const QString &text, const QRegularExpression &pattern);

    // The words to speak: the SPOKEN section if any, without any control tag, trimmed.
    static QString stripControlTags(QString text);

    // The trimmed, non-empty values of every "<prefix>value]" in order.
    static QStringList extractTagValues(const QString &prefix, const QString &text);

    // The trimmed text between the first `opening` and the first `closing` after it.
    static std::optional<QString> extractDelimitedSection(const QString &text, const QString &opening,
                                                          const QString &closing);

    struct ImprovedTextReply {
        QString improvedText;
        QString spokenText;
    };
    static ImprovedTextReply parseImprovedTextReply(const QString &reply);
    static QString improvedTextFallbackSpokenText();

    // Stores the reply's REMEMBER-APP (tied to `bundleIdentifier`), REMEMBER, FORGET and last
    // RESUME values, then, on a later turn of the event loop, shows the "Saved to memory" toast
    // when anything was noted, or the "Couldn't save that to memory." toast when the memory file
    // could not be written. GUI thread.
    static void applyMemoryTags(const QString &reply, const std::optional<QString> &bundleIdentifier,
                                OltoMemory &memory, OltoSessionState &sessionState,
                                OltoActionToastPresenter &toasts);
    // The toast's subtitle: the one value itself, or "<count> things noted".
    static QString memorySavedSubtitle(const QStringList &notedValues);
    static void showMemorySavedToast(OltoActionToastPresenter &toasts, const QString &subtitle);
    static void showMemoryNotSavedToast(OltoActionToastPresenter &toasts, const QString &subtitle);

    // A run of ASCII digits as a number (an overflowing one is infinite); none for anything else,
    // such as digits of other scripts, which the patterns' \d accepts.
    static std::optional<double> convertCoordinate(QStringView digits);
    // A run of ASCII digits as a screen number; none when it does not fit.
    static std::optional<qint64> convertScreenNumber(QStringView digits);
};

} // namespace olto
