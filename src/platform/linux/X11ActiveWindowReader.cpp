#include "platform/linux/X11ActiveWindowReader.h"

#include "platform/linux/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace olto {

namespace {

std::optional<unsigned long> cardinalProperty(Display *display, Window window, const char *name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    X11Display::ErrorTrap trap(display);
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type,
                                          &actualType, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && !trap.hasFailed() && data && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return value;
}

bool readClass(Display *display, Window window, ActiveWindowInfo &info)
{
    XClassHint hint{};
    X11Display::ErrorTrap trap(display);
    const Status ok = XGetClassHint(display, window, &hint);
    const bool failed = trap.hasFailed();
    if (!ok || failed) {
        if (ok) {
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return false;
    }
    info.wmClassInstance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
    info.wmClassName = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

// The nearest window at or above `window` that carries WM_CLASS (the client's top level).
Window clientWindowAtOrAbove(Display *display, Window window, ActiveWindowInfo &info)
{
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; window && window != root && depth < 32; ++depth) {
        if (readClass(display, window, info))
            return window;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int childCount = 0;
        X11Display::ErrorTrap trap(display);
        const Status ok = XQueryTree(display, window, &rootReturn, &parent, &children, &childCount);
        if (children)
            XFree(children);
        if (!ok || trap.hasFailed())
            return 0;
        window = parent;
    }
    return 0;
}

QString utf8Property(Display *display, Window window, const char *name)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    X11Display::ErrorTrap trap(display);
    // An id is short; 256 bytes (64 longs) is plenty and bounds what another client can make us read.
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                                          AnyPropertyType, &actualType, &format, &count, &remaining, &data);
    QString value;
    if (status == Success && !trap.hasFailed() && data && format == 8)
        value = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return value;
}

// WM_CLASS, _NET_WM_PID and the application ids of `client`, a window that carries WM_CLASS.
void readClientProperties(Display *display, Window client, ActiveWindowInfo &info)
{
    info.windowId = client;
    if (auto pid = cardinalProperty(display, client, "_NET_WM_PID", XA_CARDINAL))
        info.processId = qint64(*pid);
    info.gtkApplicationId = utf8Property(display, client, "_GTK_APPLICATION_ID");
    info.kdeDesktopFile = utf8Property(display, client, "_KDE_NET_WM_DESKTOP_FILE");
}

} // namespace

std::optional<ActiveWindowInfo> X11ActiveWindowReader::keyboardOwner()
{
    Display *display = X11Display::shared();
    if (!display)
        return std::nullopt;
    const Window root = DefaultRootWindow(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return std::nullopt;
    // A window manager that has nothing to focus parks the focus on its own hidden window, the one
    // it names as its check window (openbox does, after a click on the desktop).
    if (auto check = cardinalProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW); check && Window(*check) == focus)
        return std::nullopt;
    ActiveWindowInfo info;
    const Window client = clientWindowAtOrAbove(display, focus, info);
    if (!client || (info.wmClassInstance.isEmpty() && info.wmClassName.isEmpty()))
        return std::nullopt;
    readClientProperties(display, client, info);
    return info;
}

std::optional<ActiveWindowInfo> X11ActiveWindowReader::activeWindow()
{
    Display *display = X11Display::shared();
    if (!display)
        return std::nullopt;
    Window candidate = 0;
    if (auto active = cardinalProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW))
        candidate = Window(*active);
    if (!candidate) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != PointerRoot)
            candidate = focus;
    }
    if (!candidate)
        return std::nullopt;
    ActiveWindowInfo info;
    const Window client = clientWindowAtOrAbove(display, candidate, info);
    if (!client)
        return std::nullopt;
    readClientProperties(display, client, info);
    return info;
}

} // namespace olto
