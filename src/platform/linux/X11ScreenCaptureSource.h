#pragma once

#include "platform/ScreenCaptureSource.h"

namespace olto {

// Displays are Qt's screens in Qt's order; pixels come from the root window over a connection of
// the grabbing thread's own (MIT-SHM when the server shares memory with us, GetImage otherwise),
// so a grab never waits on, or for, the GUI thread's connection.
class X11ScreenCaptureSource : public ScreenCaptureSource {
public:
    QList<CaptureDisplay> displays() override;
    GlobalPoint pointerLocation() override;
    QCoro::Task<std::function<void()>> hideOwnWindows() override;
    bool isGivingKeyboardBack(const QWindow *window) const override;
    QImage grab(const QRect &grabRect) override;

    // With a compositor the grab starts as soon as it has drawn the screen without our windows;
    // this is how long it is given at most (a few frames). Without a compositor the server shows
    // what is below as soon as it has taken them away.
    static constexpr double maxCompositorRepaintSeconds = 0.05;
    // How long a capture waits for a busy window manager to let the withdrawn windows go.
    static constexpr double maxWindowManagerSeconds = 1.0;
};

} // namespace olto
