#pragma once

#include <QColor>
#include <QString>

namespace olto {

namespace Color {
// The opaque sRGB colour of a hexadecimal string such as "#60a5fa". Never fails: surrounding
// white space and every "#" are ignored, an optional "0x" prefix is accepted, only the leading
// hexadecimal digits are read and only the lowest 24 bits of that number count, so an unreadable
// string gives black, "#fff" gives 0x000fff and "#RRGGBBAA" takes the alpha pair as blue.
QColor fromHex(const QString &hex);
} // namespace Color

} // namespace olto
