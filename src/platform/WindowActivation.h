#pragma once

#include <QtGlobal>

namespace olto {

// Brings another application's top-level window to the front with the keyboard focus, as the
// user's own choice: an EWMH _NET_ACTIVE_WINDOW request to the window manager, or, where no
// window manager takes such requests, the window raised and focused directly. Does nothing
// without X11 or for a window that is gone.
void activateWindow(quint64 windowId);

} // namespace olto
