#pragma once

#include <QPoint>
#include <initializer_list>
#include <optional>

typedef struct _XDisplay Display;

namespace olto {

// The process's private Xlib connections. Qt talks to the server over its own xcb connection;
// these are ours, so our requests and event selections never disturb Qt's.
class X11Display {
public:
    // A connection for request/reply work (synthetic input, window facts, selections), opened on
    // first use on the GUI thread and kept; nullptr when there is no X11 display.
    static Display *shared();

    // A new connection for a listener that reads its own events; nullptr without X11. Errors on it
    // are trapped like on the shared one. Close it with `close`.
    static Display *open();
    static void close(Display *display);
    // Selects XInput2 raw events of these types (XI_RawButtonPress, XI_RawMotion, XI_RawKeyPress …)
    // on the root window of `display`, replacing an earlier selection: they reach us whichever
    // client they go to, during grabs too, and grab nothing. The XInput2 opcode to match events
    // against; none without XInput 2.
    static std::optional<int> selectRawEvents(Display *display, std::initializer_list<int> eventTypes);
    // The pointer's position now on `display` (the root window's pixels); none when unknown.
    static std::optional<QPoint> pointerPosition(Display *display);

    // Xlib's default error handler ends the process. Requests about other clients' windows can
    // fail at any time (the window went away), so errors on our connections are only counted:
    // create a trap around such requests and ask it afterwards.
    class ErrorTrap {
    public:
        explicit ErrorTrap(Display *display);
        ~ErrorTrap();
        // Syncs with the server and tells whether any request since the trap's creation failed.
        bool hasFailed();

    private:
        Display *m_display;
        unsigned long m_firstSerial;
    };
};

} // namespace olto
