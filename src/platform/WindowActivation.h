#pragma once

#include <QtGlobal>

class QWindow;

namespace olto {

// Brings another application's top-level window to the front with the keyboard focus, as the
// user's own choice: an EWMH _NET_ACTIVE_WINDOW request to the window manager, or, where no
// window manager takes such requests, the window raised and focused directly. Does nothing
// without X11 or for a window that is gone.
void activateWindow(quint64 windowId);

// Gives one of our own windows the keyboard as the user's choice (a tray click, a card the user
// opened): at once when the window manager has it on screen, else as soon as it has. The window
// must accept focus. Without X11, Qt's own activation request.
void activateOwnWindow(QWindow *window);

// Gives one of our own windows, shown again as it was, the keyboard it had: as activateOwnWindow,
// except that where no window manager runs, the window keeps its place among the others.
void giveOwnWindowTheKeyboardBack(QWindow *window);

} // namespace olto
