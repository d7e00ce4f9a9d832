#pragma once

#include "platform/ActiveWindowReader.h"

namespace olto::test {

// Reports `window` as the active window. Installed while alive.
class FakeActiveWindowReader : public ActiveWindowReader {
public:
    FakeActiveWindowReader() { ActiveWindowReader::setShared(this); }
    ~FakeActiveWindowReader() override { ActiveWindowReader::setShared(nullptr); }
    std::optional<ActiveWindowInfo> activeWindow() override { return window; }
    std::optional<ActiveWindowInfo> window;
};

} // namespace olto::test
