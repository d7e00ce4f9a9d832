#pragma once

#include <QString>
#include <QStringView>

namespace olto {

// Trimming by an exact character set. QString::trimmed() uses QChar::isSpace, which also takes
// vertical tabs, form feeds and the information separators; texts the model writes are trimmed by
// these two sets instead.
namespace TextTrimming {
// "Spaces and tabs": every Unicode space separator (general category Zs) and the tab U+0009.
bool isSpaceOrTab(QChar c);
// "White space": spaces and tabs plus the line breaks U+000A–U+000D, U+0085, U+2028 and U+2029.
bool isWhiteSpace(QChar c);

QString trimmedSpacesAndTabs(QStringView text);
QString trimmedWhiteSpace(QStringView text);
} // namespace TextTrimming

} // namespace olto
