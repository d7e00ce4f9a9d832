#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

class QRegion;
class QWindow;

namespace olto {

// What floating panels (toasts, walkthrough panels) need of the window system beyond Qt's window
// flags. On anything but X11 these do nothing and report no compositor.
namespace FloatingWindowSupport {
// Whether Qt drives an X11 display: stacking and shapes are X11 matters, and the offscreen
// platform of the unit tests has neither.
bool isOnX11();
// Asks the window manager to show `window` on every workspace (_NET_WM_STATE_STICKY and
// _NET_WM_DESKTOP = all) and to leave it out of the taskbar, the pager and the window cycle
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER): a floating panel is reached through
// Olto, and one that cannot take the focus would only be a dead entry there. Call it before each
// show: a window manager forgets these states when a window is hidden.
void prepareFloatingPanel(QWindow *window);
// The window manager states a window has asked for (_NET_WM_STATE atoms, and _NET_WM_DESKTOP).
struct WindowManagerStates {
    QList<quint32> atoms;
    std::optional<quint32> desktop;
};
// What `window` has now, without the states the window manager sets by itself (hidden, focused).
WindowManagerStates windowManagerStates(QWindow *window);
// Asks for `states` again, as prepareFloatingPanel does: a window withdrawn behind Qt's back and
// shown again through Qt comes back with Qt's own states only, since the window manager dropped
// the rest when it let the window go. Call it before the show (the states go with the mapping)
// and after it (a window manager still letting the old one go when the show began takes them
// from its request instead).
void requestWindowManagerStates(QWindow *window, const WindowManagerStates &states);
// Whether a compositing manager runs on the default screen (it owns _NET_WM_CM_S<n>). Without
// one, translucent pixels of a window show over black, so panels shape themselves with a mask.
bool isCompositingManagerRunning();
// Whether windows can be given a bounding shape (the X server's SHAPE extension).
bool canShapeWindows();
// Cuts `window` down to `region` (window coordinates in Qt's logical pixels); an empty region
// leaves nothing of it on screen. Unlike QWindow::setMask, empty means empty rather than
// "unshaped". Without a compositor this is what keeps transparent pixels from covering the
// desktop in black.
void setBoundingShape(QWindow *window, const QRegion &region);
// Gives `window` an alpha channel, for translucent panels. It keeps the depth and stencil buffers
// that Qt Quick asked for in the window's format: without them the scene graph drew none of the
// plain opaque rectangles (a text field's cursor among them), while rounded ones still showed.
void addAlphaChannel(QWindow *window);
} // namespace FloatingWindowSupport

} // namespace olto
