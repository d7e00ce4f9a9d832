#pragma once

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace olto {

// What the desktop currently allows the companion to do. X11 has no per-app grants, so each
// answer is whether the capability actually works right now. Screen content is not here: only a
// successful grab (and the user default it leaves) says that.
struct PermissionSnapshot {
    bool hasAccessibility = false;   // XTEST and XInput2 on an X11 display, and the AT-SPI bus on
    bool hasScreenRecording = false; // an X11 session (not Wayland) whose root window can be grabbed
    bool hasMicrophone = false;      // an audio input exists
    // Why accessibility is missing, in words for the log ("the accessibility bus is off"); empty
    // when it is granted.
    QString accessibilityProblem;
    // No switch of this session can give accessibility (a Wayland session, no X11 display): only
    // logging in to an X11 session does.
    bool needsX11Session = false;
    bool operator==(const PermissionSnapshot &) const = default;
};

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // Runs on the GUI thread every poll, so it reads what the probe keeps current from the
    // desktop's change signals and costs no round trip of its own.
    virtual PermissionSnapshot check() = 0;

    // Calls `onChange` on the GUI thread, for as long as `context` lives, whenever an answer of
    // `check` may have changed. True when the probe hears every change from the desktop itself,
    // so nobody needs to poll it; false (the default) when only asking again notices a change.
    virtual bool watchChanges(QObject *context, std::function<void()> onChange)
    {
        (void)context;
        (void)onChange;
        return false;
    }

    // One screenshot of the first screen scaled to `size`. None when there is no screen; throws
    // OltoError when the grab cannot be made.
    virtual QCoro::Task<std::optional<QImage>> grabFirstScreen(QSize size) = 0;

    // The process's probe: the desktop one unless a test installed another.
    static PermissionProbe &shared();
    static void setShared(PermissionProbe *probe); // nullptr restores the default
};

} // namespace olto
