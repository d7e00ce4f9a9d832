#pragma once

#include <QByteArray>
#include <QList>

struct _XDisplay;

namespace olto::test {

// A top-level window's title (WM_NAME); empty when it has none or is gone.
QByteArray windowName(_XDisplay *display, unsigned long window);

// A window property of 32-bit items (atoms, windows, cardinals) of `type` (an X atom such as
// XA_ATOM); empty when the window lacks it or is gone.
QList<unsigned long> windowProperty32(_XDisplay *display, unsigned long window, const char *property,
                                      unsigned long type);

} // namespace olto::test
