#pragma once

#include "platform/ActiveWindowReader.h"

namespace olto {

// The EWMH active window (_NET_ACTIVE_WINDOW), or without a window manager the top-level window
// that holds the X input focus; its WM_CLASS and _NET_WM_PID.
class X11ActiveWindowReader : public ActiveWindowReader {
public:
    std::optional<ActiveWindowInfo> activeWindow() override;
    std::optional<ActiveWindowInfo> keyboardOwner() override;
};

} // namespace olto
