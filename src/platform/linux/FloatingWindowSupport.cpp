#include "platform/FloatingWindowSupport.h"

#include "core/ScreenGeometry.h"
#include "platform/linux/X11Display.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRegion>
#include <QSurfaceFormat>
#include <QWindow>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/shape.h>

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

void prepareFloatingPanel(QWindow *window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    const ::Window xid = ::Window(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const QList<Atom> wanted{XInternAtom(display, "_NET_WM_STATE_STICKY", False),
                             XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                             XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    X11Display::ErrorTrap trap(display);
    if (window->isVisible()) {
        // A mapped window asks the window manager through the root window.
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
        send(state, 1 /* add */, long(wanted[0]), long(wanted[1]));
        send(state, 1 /* add */, long(wanted[2]), 0);
        send(desktop, long(allDesktops), 0, 0);
    } else {
        // An unmapped one carries the hints into its mapping; Qt merges its own states with these.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QList<Atom> atoms;
        if (XGetWindowProperty(display, xid, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data)
                == Success
            && data) {
            if (type == XA_ATOM && format == 32) {
                const auto *values = reinterpret_cast<const unsigned long *>(data);
                for (unsigned long i = 0; i < count; ++i)
                    atoms.append(Atom(values[i]));
            }
            XFree(data);
        }
        for (Atom atom : wanted)
            if (!atoms.contains(atom))
                atoms.append(atom);
        QList<unsigned long> values(atoms.begin(), atoms.end());
        XChangeProperty(display, xid, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(values.constData()), int(values.size()));
        const unsigned long all = allDesktops;
        XChangeProperty(display, xid, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&all), 1);
    }
    trap.hasFailed(); // syncs, so Qt's own requests that follow see the properties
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
