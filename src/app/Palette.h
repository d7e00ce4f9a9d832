#pragma once

#include <QColor>

namespace olto {

// The shared design colours. Each is parsed once, on first use, and never changes; safe to read
// from any thread.
namespace Palette {
QColor white();       // label colour of the panel's primary buttons
QColor sky();         // busy voice status; source of accentLight
QColor blue();        // source of accent
QColor accent();      // same colour as blue()
QColor accentLight(); // same colour as sky()
QColor red();         // error and destructive texts
QColor green();       // idle and granted states
QColor amber();       // waiting and warning states
QColor cursorBlue();  // the overlay window
QColor purple();      // upcoming-events card
QColor pink();        // upcoming-events card
} // namespace Palette

} // namespace olto
