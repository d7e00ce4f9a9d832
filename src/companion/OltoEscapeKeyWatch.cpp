#include "companion/OltoEscapeKeyWatch.h"

#include "platform/ModifierMonitor.h"

namespace olto {

OltoEscapeKeyWatch::OltoEscapeKeyWatch(std::function<void()> onEscape)
{
    std::unique_ptr<ModifierMonitor> monitor = ModifierMonitor::create();
    if (!monitor)
        return;
    monitor->setReportsKeyPresses(true);
    // Queued: what Escape stops may end the watch, which must not happen inside the monitor's
    // own signal.
    QObject::connect(
        monitor.get(), &ModifierMonitor::keyPressed, monitor.get(),
        [onEscape = std::move(onEscape)](quint32 keysym) {
            if (keysym == escapeKeysym && onEscape)
                onEscape();
        },
        Qt::QueuedConnection);
    if (monitor->start())
        m_monitor = std::move(monitor);
}

OltoEscapeKeyWatch::~OltoEscapeKeyWatch() = default;

} // namespace olto
