#include "platform/FloatingWindowSupport.h"

#include "core/ScreenGeometry.h"
#include "platform/linux/X11Display.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRegion>
#include <QSurfaceFormat>
#include <QWindow>
#include <cstdlib>
#include <optional>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace olto::FloatingWindowSupport {

namespace {
Display *x11Display()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return X11Display::shared();
}

constexpr unsigned long allDesktops = 0xFFFFFFFFul;
} // namespace

bool isOnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

namespace {
QList<Atom> atomProperty(Display *display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_ATOM && format == 32) {
            const auto *values = reinterpret_cast<const unsigned long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                atoms.append(Atom(values[i]));
        }
        XFree(data);
    }
    return atoms;
}

std::optional<unsigned long> cardinalProperty(Display *display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            value = *reinterpret_cast<const unsigned long *>(data);
        XFree(data);
    }
    return value;
}

void requestStates(QWindow *window, const QList<Atom> &wanted, std::optional<unsigned long> desktopNumber)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    const ::Window xid = ::Window(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    X11Display::ErrorTrap trap(display);
    if (window->isVisible()) {
        // A mapped window asks the window manager through the root window. Qt's requests (its map
        // of the window) reach the server first, one round trip on Qt's connection: a window
        // manager that has yet to take the window on then does so before it reads these.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t *connection = x11->connection())
                free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        const ::Window root = DefaultRootWindow(display);
        auto send = [&](Atom type, long a, long b, long c) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = xid;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            event.xclient.data.l[0] = a;
            event.xclient.data.l[1] = b;
            event.xclient.data.l[2] = c;
            event.xclient.data.l[3] = 1; // from an application
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        };
        // One message carries at most two states.
        for (qsizetype i = 0; i < wanted.size(); i += 2)
            send(state, 1 /* add */, long(wanted[i]), i + 1 < wanted.size() ? long(wanted[i + 1]) : 0);
        if (desktopNumber)
            send(desktop, long(*desktopNumber), 0, 0);
    } else {
        // An unmapped one carries the hints into its mapping; Qt merges its own states with these.
        QList<Atom> atoms = atomProperty(display, xid, state);
        for (Atom atom : wanted)
            if (!atoms.contains(atom))
                atoms.append(atom);
        QList<unsigned long> values(atoms.begin(), atoms.end());
        XChangeProperty(display, xid, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(values.constData()), int(values.size()));
        if (desktopNumber) {
            const unsigned long number = *desktopNumber;
            XChangeProperty(display, xid, desktop, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&number), 1);
        }
    }
    trap.hasFailed(); // syncs, so Qt's own requests that follow see the properties
}
} // namespace

void prepareFloatingPanel(QWindow *window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    requestStates(window,
                  {XInternAtom(display, "_NET_WM_STATE_STICKY", False),
                   XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                   XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)},
                  allDesktops);
}

WindowManagerStates windowManagerStates(QWindow *window)
{
    WindowManagerStates states;
    Display *display = x11Display();
    if (!display || !window || !window->handle())
        return states;
    const ::Window xid = ::Window(window->winId());
    X11Display::ErrorTrap trap(display);
    // What the window manager sets by itself it sets again.
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    const Atom focused = XInternAtom(display, "_NET_WM_STATE_FOCUSED", False);
    for (Atom atom : atomProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False)))
        if (atom != hidden && atom != focused)
            states.atoms.append(quint32(atom));
    if (const auto desktop = cardinalProperty(display, xid, XInternAtom(display, "_NET_WM_DESKTOP", False)))
        states.desktop = quint32(*desktop);
    if (trap.hasFailed())
        return {};
    return states;
}

void requestWindowManagerStates(QWindow *window, const WindowManagerStates &states)
{
    if (states.atoms.isEmpty() && !states.desktop)
        return;
    QList<Atom> atoms;
    for (quint32 atom : states.atoms)
        atoms.append(Atom(atom));
    requestStates(window, atoms,
                  states.desktop ? std::optional<unsigned long>(*states.desktop) : std::nullopt);
}

bool isCompositingManagerRunning()
{
    Display *display = x11Display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != None;
}

bool canShapeWindows()
{
    Display *display = x11Display();
    int eventBase = 0, errorBase = 0;
    return display && XShapeQueryExtension(display, &eventBase, &errorBase);
}

void setBoundingShape(QWindow *window, const QRegion &region)
{
    if (!window || !isOnX11())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const double ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(size_t(region.rectCount()));
    for (const QRect &rect : region) {
        const QRect clipped = ScreenGeometry::deviceFromLogical(rect, ratio).intersected(QRect(0, 0, 32767, 32767));
        if (!clipped.isEmpty())
            rectangles.push_back(xcb_rectangle_t{int16_t(clipped.x()), int16_t(clipped.y()), uint16_t(clipped.width()),
                                                 uint16_t(clipped.height())});
    }
    // On Qt's own connection, in order with the window's pixels: what a window is cut away from
    // keeps nothing sent to it, so a shape that arrived after the pixels it lets in would lose
    // them. Checked and its error dropped: a window that has just gone is no fault.
    const xcb_void_cookie_t cookie = xcb_shape_rectangles_checked(
        connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
        xcb_window_t(window->winId()), 0, 0, uint32_t(rectangles.size()), rectangles.data());
    xcb_discard_reply(connection, cookie.sequence);
    xcb_flush(connection);
}

void addAlphaChannel(QWindow *window)
{
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
}

} // namespace olto::FloatingWindowSupport
