#pragma once

#include "core/ScreenGeometry.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QRect>
#include <functional>

class QWindow;

namespace olto {

// One display as the capture sees it.
struct CaptureDisplay {
    GlobalRect frame;  // global screen points
    QRect grabRect;    // the display's rectangle of the root window, in device pixels
    double scale = 1;  // device pixels per point
};

// What the desktop gives the screen capture: its displays, the pointer, the pixels, and a way to
// keep the program's own windows out of the pixels. `ScreenCapture` holds the rules on top.
class ScreenCaptureSource {
public:
    virtual ~ScreenCaptureSource() = default;

    // GUI thread. The displays in the desktop's own order; empty when there is none.
    virtual QList<CaptureDisplay> displays() = 0;
    // GUI thread. The mouse pointer in global screen points.
    virtual GlobalPoint pointerLocation() = 0;
    // GUI thread. Hides every shown window of the program and returns when the screen no longer
    // shows them; calling the returned function shows again those the program still shows (one
    // it hid or closed meanwhile stays away). Nested calls are counted: the windows come back when
    // the last caller restores them.
    virtual QCoro::Task<std::function<void()>> hideOwnWindows() = 0;
    // GUI thread. Whether `window` had the keyboard when `hideOwnWindows` took it off the screen,
    // and has not had it back since: a loss of the keyboard that the window hears of meanwhile
    // (the desktop may tell it only after the window is back) is the capture's, not the user's.
    virtual bool isGivingKeyboardBack(const QWindow *window) const
    {
        Q_UNUSED(window);
        return false;
    }
    // Worker thread, one call at a time per thread: the current pixels of `grabRect`. Throws an
    // OltoError when the desktop cannot give them (no display, the rectangle is gone).
    virtual QImage grab(const QRect &grabRect) = 0;

    // The process's source: the X11 backend unless a test installed another.
    static ScreenCaptureSource &shared();
    static void setShared(ScreenCaptureSource *source); // nullptr restores the default

    // The windows `hideOwnWindows` hides. The default lists every visible top-level window of the
    // program except pop-up menus (hiding one closes it); the app may install its own list.
    using OwnWindowsProvider = std::function<QList<QWindow *>()>;
    static void setOwnWindowsProvider(OwnWindowsProvider provider); // empty restores the default
    static QList<QWindow *> ownWindows();
};

} // namespace olto
