#pragma once

#include "platform/ModifierMonitor.h"

#include <QList>
#include <QPointer>

namespace olto::test {

// A modifier source driven by hand.
class FakeModifierMonitor : public ModifierMonitor {
    Q_OBJECT
public:
    explicit FakeModifierMonitor(bool shouldFailToStart = false) : m_shouldFailToStart(shouldFailToStart) {}
    bool start() override;
    void stop() override { m_isRunning = false; }
    bool isRunning() const override { return m_isRunning; }
    ModifierFlags currentModifiers() const override { return m_modifiers; }

    // Sends a change, as the desktop would, when running and the state differs; `time` is when
    // it happened on the desktop's clock (ms), when given.
    void setModifiers(ModifierFlags modifiers, std::optional<quint32> time = std::nullopt);
    // Sends a key press when running and asked for key presses.
    void pressKey(quint32 keysym);
    std::optional<QPoint> pointerLocation() const override { return m_pointer; }
    // Moves the pointer; reported when running and tracking the pointer.
    void movePointer(QPoint location);
    // Sends a button press when running and tracking the pointer.
    void pressButton();

private:
    QPoint m_pointer;
    bool m_shouldFailToStart;
    bool m_isRunning = false;
    ModifierFlags m_modifiers;
};

// Installs itself as the ModifierMonitor factory for its lifetime and keeps what it made.
class FakeModifierMonitorFactory {
public:
    FakeModifierMonitorFactory();
    ~FakeModifierMonitorFactory();

    void setShouldFailToStart(bool shouldFail) { m_shouldFailToStart = shouldFail; }
    int createdCount() const { return int(m_created.size()); }
    // The monitors made so far that are still alive and running.
    QList<FakeModifierMonitor *> runningMonitors() const;
    // Sends `modifiers` through every running monitor.
    void setModifiers(ModifierFlags modifiers, std::optional<quint32> time = std::nullopt);
    // Sends a key press through every running monitor that reports them.
    void pressKey(quint32 keysym);
    // Moves the pointer of every running monitor (reported by those tracking it).
    void movePointer(QPoint location);
    // Sends a button press through every running monitor that tracks the pointer.
    void pressButton();

private:
    bool m_shouldFailToStart = false;
    QList<QPointer<FakeModifierMonitor>> m_created;
};

} // namespace olto::test
