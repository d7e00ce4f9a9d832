#include "support/X11WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace olto::test {

QByteArray windowName(Display *display, unsigned long window)
{
    char *name = nullptr;
    if (!XFetchName(display, Window(window), &name) || !name)
        return {};
    const QByteArray result(name);
    XFree(name);
    return result;
}

QList<unsigned long> windowProperty32(Display *display, unsigned long window, const char *property, unsigned long type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> values;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, property, False), 0, 1024, False, Atom(type),
                           &actual, &format, &count, &after, &data)
            == Success
        && data) {
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i)
                values << reinterpret_cast<unsigned long *>(data)[i];
        XFree(data);
    }
    return values;
}

unsigned long windowOfClass(Display *display, unsigned long under, const QByteArray &instance)
{
    XClassHint hint{};
    if (XGetClassHint(display, Window(under), &hint)) {
        const bool isIt = hint.res_name && instance == hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (isIt)
            return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, Window(under), &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = windowOfClass(display, children[i], instance);
    if (children)
        XFree(children);
    return found;
}

qint64 focusedProcessId(Display *display)
{
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    while (window && window != PointerRoot && window != DefaultRootWindow(display)) {
        const QList<unsigned long> pid = windowProperty32(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.isEmpty())
            return qint64(pid.constFirst());
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        window = parent;
    }
    return 0;
}

} // namespace olto::test
