#pragma once

namespace olto {

// What the desktop currently allows the companion to do. On X11 there are no per-app grants, so
// each answer is whether the capability actually works right now.
struct PermissionSnapshot {
    bool hasAccessibility = false;  // synthetic input and input monitoring, and the AT-SPI bus is on
    bool hasScreenRecording = false; // the screens can be grabbed
    bool hasMicrophone = false;      // an audio input exists
    bool hasScreenContent = false;   // window facts of other apps can be read
    bool operator==(const PermissionSnapshot &) const = default;
};

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // Cheap enough to run on the GUI thread every poll; bounded in time.
    virtual PermissionSnapshot check() = 0;

    // The process's probe: the desktop one unless a test installed another.
    static PermissionProbe &shared();
    static void setShared(PermissionProbe *probe); // nullptr restores the default
};

// X11: accessibility = an X11 display with XTEST and XInputExtension plus the AT-SPI bus switched
// on; screen recording and content = an X11 display with at least one screen; microphone = an
// audio input is listed by the sound server.
class DesktopPermissionProbe : public PermissionProbe {
public:
    PermissionSnapshot check() override;
};

} // namespace olto
