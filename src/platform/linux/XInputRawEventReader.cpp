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

void XInputRawEventReader::readEvents()
{
    if (!m_display)
        return;
    std::vector<int> details;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || cookie->evtype != m_eventType)
            continue;
        if (!XGetEventData(m_display, cookie))
            continue;
        details.push_back(static_cast<XIRawEvent *>(cookie->data)->detail);
        XFreeEventData(m_display, cookie);
    }
    if (!details.empty())
        m_handler(details);
}

} // namespace olto
