#pragma once

#include <xcb/xcb.h>

namespace olto {

// A private xcb connection to $DISPLAY, apart from Qt's, for work that must not wait on or
// disturb it (grabs, waits on a worker thread). Sets `screen` to the screen $DISPLAY names and
// `screenNumber` to its number. nullptr (the screen null) when there is no X display to reach;
// the caller disconnects what it gets.
xcb_connection_t *connectToDisplay(xcb_screen_t *&screen, int &screenNumber);

} // namespace olto
