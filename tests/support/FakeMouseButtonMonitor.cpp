#include "support/FakeMouseButtonMonitor.h"

namespace olto::test {

bool FakeMouseButtonMonitor::start()
{
    if (m_shouldFailToStart)
        return false;
    m_isRunning = true;
    return true;
}

void FakeMouseButtonMonitor::press(int button, QPoint location, bool isOnOwnWindow)
{
    if (m_isRunning)
        emit buttonPressed(button, location, isOnOwnWindow);
}

FakeMouseButtonMonitorFactory::FakeMouseButtonMonitorFactory()
{
    MouseButtonMonitor::setFactory([this]() -> std::unique_ptr<MouseButtonMonitor> {
        auto monitor = std::make_unique<FakeMouseButtonMonitor>(m_shouldFailToStart);
        m_created.append(monitor.get());
        return monitor;
    });
}

FakeMouseButtonMonitorFactory::~FakeMouseButtonMonitorFactory()
{
    MouseButtonMonitor::setFactory({});
}

QList<FakeMouseButtonMonitor *> FakeMouseButtonMonitorFactory::runningMonitors() const
{
    QList<FakeMouseButtonMonitor *> running;
    for (const auto &monitor : m_created) {
        if (monitor && monitor->isRunning())
            running.append(monitor);
    }
    return running;
}

void FakeMouseButtonMonitorFactory::press(int button, bool isOnOwnWindow)
{
    // A press may remove monitors (and so change the list) as it goes.
    const QList<FakeMouseButtonMonitor *> running = runningMonitors();
    for (const QPointer<FakeMouseButtonMonitor> monitor : running) {
        if (monitor)
            monitor->press(button, QPoint(), isOnOwnWindow);
    }
}

} // namespace olto::test
