#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace olto {

// Pointer moves anywhere on the display, from XInput2 raw motion events on a private X
// connection, read through a socket notifier on the owner's thread. Raw events reach the root
// window whichever client the pointer is over and grab nothing; nothing wakes the process while
// the pointer rests. Each batch of events is reported once, with the pointer's position then
// (window-system coordinates, as windows are placed).
class XInputPointerMonitor : public QObject {
    Q_OBJECT
public:
    explicit XInputPointerMonitor(QObject *parent = nullptr);
    ~XInputPointerMonitor() override;

    // False when there is no X11 display or it lacks XInput 2.
    bool start();
    void stop();
    bool isRunning() const { return m_display != nullptr; }

signals:
    void pointerMoved(QPoint location);

private:
    void readEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xiOpcode = 0;
    QPoint m_lastLocation;
};

} // namespace olto
