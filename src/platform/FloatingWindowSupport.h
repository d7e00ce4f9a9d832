#pragma once

class QRegion;
class QWindow;

namespace olto {

// What floating panels (toasts, walkthrough panels) need of the window system beyond Qt's window
// flags. On anything but X11 these do nothing and report no compositor.
namespace FloatingWindowSupport {
// Asks the window manager to show `window` on every workspace (_NET_WM_STATE_STICKY and
// _NET_WM_DESKTOP = all). Call it before each show: a window manager forgets both when a
// window is hidden.
void setOnAllWorkspaces(QWindow *window);
// Whether a compositing manager runs on the default screen (it owns _NET_WM_CM_S<n>). Without
// one, translucent pixels of a window show over black, so panels shape themselves with a mask.
bool isCompositingManagerRunning();
// Shapes `window` (a created native window) to `region`, in the window's device-independent
// coordinates: only those pixels are shown and take input. Unlike QWindow::setMask, an empty region
// shows nothing at all instead of the whole window. Used without a compositor, where the window's
// shape must be what it has drawn.
void setShape(QWindow *window, const QRegion &region);
} // namespace FloatingWindowSupport

} // namespace olto
