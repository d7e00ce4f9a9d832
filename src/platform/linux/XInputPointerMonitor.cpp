#include "platform/linux/XInputPointerMonitor.h"

#include "platform/linux/X11Display.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace olto {

XInputPointerMonitor::XInputPointerMonitor(QObject *parent) : QObject(parent) {}

XInputPointerMonitor::~XInputPointerMonitor()
{
    stop();
}

bool XInputPointerMonitor::start()
{
    if (m_display)
        return true;
    Display *display = X11Display::open();
    if (!display)
        return false;
    const std::optional<int> opcode = X11Display::selectRawEvents(display, XI_RawMotion);
    if (!opcode) {
        X11Display::close(display);
        return false;
    }
    m_display = display;
    m_xiOpcode = *opcode;
    m_lastLocation = QPoint(-1, -1);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInputPointerMonitor::readEvents);
    readEvents();
    return true;
}

void XInputPointerMonitor::stop()
{
    m_notifier.reset();
    if (m_display) {
        X11Display::close(m_display);
        m_display = nullptr;
    }
}

void XInputPointerMonitor::readEvents()
{
    if (!m_display)
        return;
    bool moved = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.xcookie.type == GenericEvent && event.xcookie.extension == m_xiOpcode
            && event.xcookie.evtype == XI_RawMotion)
            moved = true;
    }
    if (!moved)
        return;
    // One position per batch: a fast pointer sends far more raw events than anyone needs.
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &buttons))
        return;
    const QPoint location(rootX, rootY);
    if (location == m_lastLocation)
        return;
    m_lastLocation = location;
    // A receiver may stop (and so close the connection) from inside the signal.
    emit pointerMoved(location);
}

} // namespace olto
