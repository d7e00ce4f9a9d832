#pragma once

#include <QString>

namespace olto {

// Counting and cutting text by user-perceived characters (extended grapheme clusters), so an
// emoji with a skin-tone modifier or a letter with combining marks counts once and is never split.
namespace TextGraphemes {
int count(const QString &text);
// The first `maxCount` characters of `text`; the whole text when it has no more than that.
QString prefix(const QString &text, int maxCount);
// `text` when it has at most `maxCount` characters, else its first `maxCount` characters and "…".
QString truncated(const QString &text, int maxCount);

// Outside text (an HTTP error body, a service's message) as it may appear inside an error message
// that reaches the log, the console, a view or analytics: cut to `maxMessageCharacters` and "…".
constexpr int maxMessageCharacters = 300;
QString messageExcerpt(const QString &text);
} // namespace TextGraphemes

} // namespace olto
