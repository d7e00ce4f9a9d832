#include "platform/linux/X11StackingMonitor.h"

#include "platform/linux/X11Display.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace olto {

X11StackingMonitor::X11StackingMonitor(QObject *parent) : QObject(parent) {}

X11StackingMonitor::~X11StackingMonitor()
{
    stop();
}

bool X11StackingMonitor::start()
{
    if (m_display)
        return true;
    Display *display = X11Display::open();
    if (!display)
        return false;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XFlush(display);
    m_display = display;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11StackingMonitor::readEvents);
    readEvents();
    return true;
}

void X11StackingMonitor::stop()
{
    m_notifier.reset();
    if (m_display) {
        X11Display::close(m_display);
        m_display = nullptr;
    }
}

void X11StackingMonitor::readEvents()
{
    if (!m_display)
        return;
    QList<quint64> windows;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        quint64 window = 0;
        if (event.type == MapNotify)
            window = event.xmap.window;
        else if (event.type == ConfigureNotify)
            window = event.xconfigure.window;
        else if (event.type == CirculateNotify)
            window = event.xcirculate.window;
        if (window && !windows.contains(window))
            windows.append(window);
    }
    // A receiver may stop (and so close the connection) from inside the signal.
    if (!windows.isEmpty())
        emit windowsRestacked(windows);
}

} // namespace olto
