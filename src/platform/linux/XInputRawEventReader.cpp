#include "platform/linux/XInputRawEventReader.h"

#include "platform/linux/X11Display.h"

#include <QObject>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace olto {

XInputRawEventReader::XInputRawEventReader(Handler handler) : m_handler(std::move(handler)) {}

XInputRawEventReader::~XInputRawEventReader()
{
    close();
}

bool XInputRawEventReader::open(int rawEventType)
{
    if (m_display)
        return true;
    Display *display = X11Display::open();
    if (!display)
        return false;
    const std::optional<int> opcode = X11Display::selectRawEvents(display, {rawEventType});
    if (!opcode) {
        X11Display::close(display);
        return false;
    }
    m_display = display;
    m_xiOpcode = *opcode;
    m_eventType = rawEventType;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
    readEvents();
    return true;
}

void XInputRawEventReader::close()
{
    m_notifier.reset();
    if (m_display) {
        X11Display::close(m_display);
        m_display = nullptr;
    }
}

std::optional<QPoint> XInputRawEventReader::pointerPosition() const
{
    return X11Display::pointerPosition(m_display);
}

std::vector<unsigned long> XInputRawEventReader::windowsUnderPointer() const
{
    std::vector<unsigned long> windows;
    if (!m_display)
        return windows;
    X11Display::ErrorTrap trap(m_display); // a window may go away while we descend
    Window parent = DefaultRootWindow(m_display);
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(m_display, parent, &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons)
            || child == None)
            break;
        windows.push_back(child);
        parent = child;
    }
    return windows;
}

int XInputRawEventReader::logicalButton(int physicalButton) const
{
    if (!m_display || physicalButton < 1)
        return physicalButton;
    unsigned char map[256] = {};
    const int count = XGetPointerMapping(m_display, map, int(sizeof(map)));
    if (physicalButton > count)
        return physicalButton;
    return map[physicalButton - 1];
}

void XInputRawEventReader::readEvents()
{
    if (!m_display)
        return;
    std::vector<int> details;
    m_times.clear();
    // One read of what the socket holds; what comes meanwhile wakes the notifier again. (Asking
    // for more after each event tried another read each time, in vain, on every pointer move.)
    for (int queued = XEventsQueued(m_display, QueuedAfterReading); queued > 0;
         queued = XEventsQueued(m_display, QueuedAlready)) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || cookie->evtype != m_eventType)
            continue;
        if (!XGetEventData(m_display, cookie))
            continue;
        details.push_back(static_cast<XIRawEvent *>(cookie->data)->detail);
        m_times.push_back(static_cast<XIRawEvent *>(cookie->data)->time);
        XFreeEventData(m_display, cookie);
    }
    if (!details.empty())
        m_handler(details);
}

} // namespace olto
