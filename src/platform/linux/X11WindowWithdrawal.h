#pragma once

#include <QRegion>

#include <cstdint>
#include <vector>

#include <xcb/xcb.h>

namespace olto {

// Takes windows off the screen behind Qt's back, over a private connection, and tells when the
// screen no longer shows them. Without a compositing manager that is as soon as the server has
// unmapped them. With one, the screen keeps showing a window until the compositor draws the
// area again; that repaint goes into the root window, which the Damage extension reports, so
// the wait ends at the repaint instead of after a guessed frame. Only damage from after the
// unmaps counts (the events carry the sequence of our last request the server had processed),
// so a repaint that still showed the windows never ends the wait.
//
// Use: `withdraw` (one round trip: whether a compositor runs and where the windows lie), then
// `waitUntilGone`; both block, so they belong on a worker thread. One at a time; the connection
// is kept for the next one.
class X11WindowWithdrawal {
public:
    X11WindowWithdrawal();
    ~X11WindowWithdrawal();
    X11WindowWithdrawal(const X11WindowWithdrawal &) = delete;
    X11WindowWithdrawal &operator=(const X11WindowWithdrawal &) = delete;

    // Unmaps `windows` (each with a synthetic UnmapNotify to the root, which tells the window
    // manager the window is withdrawn, as a hide by Qt does). For Qt they stay shown. False when
    // there is no X display to talk to.
    bool withdraw(const std::vector<xcb_window_t> &windows);
    // Returns once the screen shows what lies beneath the withdrawn windows, or, with a
    // compositor whose repaint is not seen, after `maxCompositorSeconds`. True unless that time
    // ran out.
    bool waitUntilGone(double maxCompositorSeconds);
    // Returns once the window manager has let `managedWindows` go (their WM_STATE gone or
    // Withdrawn), or after `maxSeconds`. A window manager that lets a window go deletes the states
    // the window had asked for; one that lags behind would otherwise delete them only after the
    // window came back and asked for them again, and list it in the taskbar. True unless the time
    // ran out.
    bool waitUntilReleased(const std::vector<xcb_window_t> &managedWindows, double maxSeconds);

private:
    xcb_connection_t *connection();
    void stopWatching();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_compositorSelection = 0;
    xcb_atom_t m_wmState = 0;
    uint8_t m_damageEvent = 0; // 0: the server has no Damage extension
    uint32_t m_damage = 0;     // the root's damage while a compositor's repaint is awaited
    uint32_t m_unmapSequence = 0;
    bool m_isCompositing = false;
    QRegion m_area;
};

} // namespace olto
