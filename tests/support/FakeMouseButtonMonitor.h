#pragma once

#include "platform/MouseButtonMonitor.h"

#include <QList>
#include <QPointer>

namespace olto::test {

// A button source driven by hand.
class FakeMouseButtonMonitor : public MouseButtonMonitor {
    Q_OBJECT
public:
    explicit FakeMouseButtonMonitor(bool shouldFailToStart = false) : m_shouldFailToStart(shouldFailToStart) {}
    bool start() override;
    void stop() override { m_isRunning = false; }
    bool isRunning() const override { return m_isRunning; }

    // Sends a press, as the desktop would, while running.
    void press(int button = 1, QPoint location = QPoint(), bool isOnOwnWindow = false);

private:
    bool m_shouldFailToStart;
    bool m_isRunning = false;
};

// Installs itself as the MouseButtonMonitor factory for its lifetime and keeps what it made.
class FakeMouseButtonMonitorFactory {
public:
    FakeMouseButtonMonitorFactory();
    ~FakeMouseButtonMonitorFactory();

    // The desktop refuses monitors (no X display, no XInput 2).
    void setShouldFailToStart(bool shouldFail) { m_shouldFailToStart = shouldFail; }
    int createdCount() const { return int(m_created.size()); }
    // The monitors made so far that are still alive and running.
    QList<FakeMouseButtonMonitor *> runningMonitors() const;
    // Sends a press of `button` through every running monitor.
    void press(int button = 1, bool isOnOwnWindow = false);

private:
    bool m_shouldFailToStart = false;
    QList<QPointer<FakeMouseButtonMonitor>> m_created;
};

} // namespace olto::test
