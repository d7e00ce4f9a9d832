#include "platform/linux/XInputButtonMonitor.h"

#include "platform/linux/X11Display.h"

#include <QPointer>
#include <QSocketNotifier>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace olto {

XInputButtonMonitor::XInputButtonMonitor(QObject *parent) : MouseButtonMonitor(parent) {}

XInputButtonMonitor::~XInputButtonMonitor()
{
    stop();
}

bool XInputButtonMonitor::start()
{
    if (m_display)
        return true;
    Display *display = X11Display::open();
    if (!display)
        return false;
    const std::optional<int> opcode = X11Display::selectRawEvents(display, XI_RawButtonPress);
    if (!opcode) {
        X11Display::close(display);
        return false;
    }
    m_display = display;
    m_xiOpcode = *opcode;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInputButtonMonitor::readEvents);
    readEvents();
    return true;
}

void XInputButtonMonitor::stop()
{
    m_notifier.reset();
    if (m_display) {
        X11Display::close(m_display);
        m_display = nullptr;
    }
}

void XInputButtonMonitor::readEvents()
{
    if (!m_display)
        return;
    std::vector<int> pressed;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || cookie->evtype != XI_RawButtonPress)
            continue;
        if (!XGetEventData(m_display, cookie))
            continue;
        const int button = static_cast<XIRawEvent *>(cookie->data)->detail;
        XFreeEventData(m_display, cookie);
        if (button < 4 || button > 7)
            pressed.push_back(button);
    }
    if (pressed.empty())
        return;
    // Raw events carry no position: the pointer's position now, which is where it was pressed.
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &buttons))
        return;
    const QPoint location(rootX, rootY);
    // A receiver may stop (and so close the connection) from inside the signal.
    QPointer<XInputButtonMonitor> self(this);
    for (int button : pressed) {
        if (!self || !m_display)
            return;
        emit buttonPressed(button, location);
    }
}

} // namespace olto
