#pragma once

namespace olto {

// Shortcuts the permissions checklist uses to take the user where a permission is granted, and
// to show the app's own program file in the file manager. Never instantiated.
class WindowPositionManager {
public:
    WindowPositionManager() = delete;

    // Switches the accessibility bus on (what a screen reader does, so apps expose their
    // controls) and opens the desktop's accessibility settings when the desktop is a known one.
    // False when no settings program was opened.
    static bool openAccessibilitySettings();
    // Screen capture needs no grant on X11: nothing to open, so always false.
    static bool openScreenRecordingSettings();
    // Shows the running program selected in the file manager; without one, opens its folder.
    static void revealAppInFinder();
};

} // namespace olto
