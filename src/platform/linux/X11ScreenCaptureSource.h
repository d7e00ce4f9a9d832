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
    QImage grab(const QRect &grabRect) override;

    // How long the screen is given to repaint after our windows went away: about one frame.
    static constexpr double repaintWaitSeconds = 1.0 / 60.0;
};

} // namespace olto
