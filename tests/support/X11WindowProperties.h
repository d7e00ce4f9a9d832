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

// The top-level window at or below `under` whose WM_CLASS instance is `instance`; 0 while there
// is none.
unsigned long windowOfClass(_XDisplay *display, unsigned long under, const QByteArray &instance);

// The process (_NET_WM_PID) whose window holds the keyboard focus, which may sit on a child of
// it; 0 when no application's window holds it.
qint64 focusedProcessId(_XDisplay *display);

} // namespace olto::test
