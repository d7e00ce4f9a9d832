#include "support/X11WindowProperties.h"

#include <X11/Xlib.h>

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

} // namespace olto::test
