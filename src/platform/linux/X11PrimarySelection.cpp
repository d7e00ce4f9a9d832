#include "platform/linux/X11PrimarySelection.h"

#include "platform/linux/X11Display.h"

// Qt's headers come before Xlib's, which define Bool and Status as macros.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <xcb/xcb.h>

namespace olto {

namespace {
// Larger selections arrive in INCR chunks; text meant for a prompt is never that long.
constexpr long maxSelectionWords = 1 << 20;

// The bits of a resource id that a client picks itself; the rest name the client. Read once
// from the server's connection setup (it is the same for every client of a server).
unsigned long resourceIdMask(Display *display)
{
    static const unsigned long mask = [display] {
        unsigned long value = 0;
        xcb_connection_t *connection = xcb_connect(DisplayString(display), nullptr);
        if (connection && !xcb_connection_has_error(connection))
            value = xcb_get_setup(connection)->resource_id_mask;
        if (connection)
            xcb_disconnect(connection);
        return value;
    }();
    return mask;
}

qint64 windowProcessId(Display *display, Window window)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    X11Display::ErrorTrap trap(display);
    const int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                          XA_CARDINAL, &actualType, &format, &count, &remaining, &data);
    qint64 pid = 0;
    if (status == Success && !trap.hasFailed() && data && format == 32 && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

} // namespace

X11PrimarySelection::X11PrimarySelection(double timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

bool X11PrimarySelection::isSameApplication(unsigned long owner, qint64 ownerProcessId,
                                            const ActiveWindowInfo &activeWindow, unsigned long resourceIdMask)
{
    if (owner == 0 || activeWindow.windowId == 0)
        return false;
    if (resourceIdMask != 0 && (owner & ~resourceIdMask) == (activeWindow.windowId & ~resourceIdMask))
        return true;
    return ownerProcessId > 0 && ownerProcessId == activeWindow.processId;
}

std::optional<QString> X11PrimarySelection::textOwnedBy(const ActiveWindowInfo &activeWindow)
{
    Display *display = X11Display::shared();
    if (!display)
        return std::nullopt;
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None)
        return std::nullopt;
    if (!isSameApplication(owner, windowProcessId(display, owner), activeWindow, resourceIdMask(display)))
        return std::nullopt;
    return text();
}

std::optional<QString> X11PrimarySelection::text()
{
    // Asking our own X connection would wait on this very thread; Qt answers for itself.
    if (qGuiApp && QGuiApplication::clipboard()->ownsSelection())
        return QGuiApplication::clipboard()->text(QClipboard::Selection);
    Display *display = X11Display::shared();
    if (!display || XGetSelectionOwner(display, XA_PRIMARY) == None)
        return std::nullopt;
    if (auto utf8 = convert("UTF8_STRING"))
        return QString::fromUtf8(*utf8);
    if (auto latin1 = convert("STRING"))
        return QString::fromLatin1(*latin1);
    return std::nullopt;
}

bool X11PrimarySelection::setText(const QString &text)
{
    QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard || !clipboard->supportsSelection())
        return false;
    clipboard->setText(text, QClipboard::Selection);
    return clipboard->ownsSelection();
}

std::optional<QByteArray> X11PrimarySelection::convert(const char *targetName)
{
    Display *display = X11Display::shared();
    if (!m_window) {
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        if (!m_window)
            return std::nullopt;
    }
    const Atom target = XInternAtom(display, targetName, False);
    const Atom property = XInternAtom(display, "OLTO_SELECTION", False);
    XEvent stale;
    while (XCheckTypedWindowEvent(display, m_window, SelectionNotify, &stale)) {
        // an answer to an earlier request that came after we stopped waiting
    }
    XDeleteProperty(display, m_window, property);
    XConvertSelection(display, XA_PRIMARY, target, property, m_window, CurrentTime);
    XFlush(display);

    QElapsedTimer clock;
    clock.start();
    const qint64 timeoutMs = qint64(m_timeoutSeconds * 1000);
    XEvent event;
    for (;;) {
        if (XCheckTypedWindowEvent(display, m_window, SelectionNotify, &event))
            break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left));
        XPending(display); // reads whatever arrived into Xlib's queue
    }
    if (event.xselection.property == None)
        return std::nullopt;

    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    X11Display::ErrorTrap trap(display);
    const int status = XGetWindowProperty(display, m_window, property, 0, maxSelectionWords, True, AnyPropertyType,
                                          &actualType, &format, &count, &remaining, &data);
    std::optional<QByteArray> bytes;
    if (status == Success && !trap.hasFailed() && data && format == 8 && remaining == 0
        && actualType != XInternAtom(display, "INCR", False))
        bytes = QByteArray(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return bytes;
}

} // namespace olto
