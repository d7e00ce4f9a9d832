#include "support/FakeModifierMonitor.h"

namespace olto::test {

bool FakeModifierMonitor::start()
{
    if (m_shouldFailToStart)
        return false;
    m_isRunning = true;
    return true;
}

void FakeModifierMonitor::setModifiers(ModifierFlags modifiers, std::optional<quint32> time)
{
    if (!m_isRunning || modifiers == m_modifiers)
        return;
    m_modifiers = modifiers;
    setLastChangeTime(time);
    emit modifiersChanged(modifiers);
}

void FakeModifierMonitor::pressKey(quint32 keysym)
{
    if (m_isRunning && reportsKeyPresses())
        emit keyPressed(keysym);
}

void FakeModifierMonitor::movePointer(QPoint location)
{
    m_pointer = location;
    if (m_isRunning && tracksPointer())
        emit pointerMoved(location);
}

void FakeModifierMonitor::pressButton()
{
    if (m_isRunning && tracksPointer())
        emit buttonPressed();
}

FakeModifierMonitorFactory::FakeModifierMonitorFactory()
{
    ModifierMonitor::setFactory([this]() -> std::unique_ptr<ModifierMonitor> {
        auto monitor = std::make_unique<FakeModifierMonitor>(m_shouldFailToStart);
        m_created.append(monitor.get());
        return monitor;
    });
}

FakeModifierMonitorFactory::~FakeModifierMonitorFactory()
{
    ModifierMonitor::setFactory({});
}

QList<FakeModifierMonitor *> FakeModifierMonitorFactory::runningMonitors() const
{
    QList<FakeModifierMonitor *> running;
    for (const auto &monitor : m_created) {
        if (monitor && monitor->isRunning())
            running.append(monitor);
    }
    return running;
}

void FakeModifierMonitorFactory::setModifiers(ModifierFlags modifiers, std::optional<quint32> time)
{
    for (FakeModifierMonitor *monitor : runningMonitors())
        monitor->setModifiers(modifiers, time);
}

void FakeModifierMonitorFactory::pressKey(quint32 keysym)
{
    for (FakeModifierMonitor *monitor : runningMonitors())
        monitor->pressKey(keysym);
}

void FakeModifierMonitorFactory::movePointer(QPoint location)
{
    for (FakeModifierMonitor *monitor : runningMonitors())
        monitor->movePointer(location);
}

void FakeModifierMonitorFactory::pressButton()
{
    for (FakeModifierMonitor *monitor : runningMonitors())
        monitor->pressButton();
}

} // namespace olto::test
