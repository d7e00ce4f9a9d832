#include "platform/MouseButtonMonitor.h"

#include "platform/linux/XInputButtonMonitor.h"

namespace olto {

namespace {
MouseButtonMonitor::Factory &installedMouseButtonMonitorFactory()
{
    static MouseButtonMonitor::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<MouseButtonMonitor> MouseButtonMonitor::create()
{
    if (const Factory &factory = installedMouseButtonMonitorFactory())
        return factory();
    return std::make_unique<XInputButtonMonitor>();
}

void MouseButtonMonitor::setFactory(Factory factory)
{
    installedMouseButtonMonitorFactory() = std::move(factory);
}

std::unique_ptr<MouseButtonMonitor> MouseButtonMonitor::installLeftMouseDownMonitor(std::function<void()> onLeftMouseDown)
{
    std::unique_ptr<MouseButtonMonitor> monitor = create();
    if (!monitor || !monitor->start())
        return nullptr;
    // Handed on from the event loop, so the handler may remove this very monitor; a press still
    // queued when the monitor goes is dropped with it.
    QObject::connect(
        monitor.get(), &MouseButtonMonitor::buttonPressed, monitor.get(),
        [onLeftMouseDown = std::move(onLeftMouseDown)](int button, QPoint, bool isOnOwnWindow) {
            if (button == 1 && !isOnOwnWindow)
                onLeftMouseDown();
        },
        Qt::QueuedConnection);
    return monitor;
}

} // namespace olto
