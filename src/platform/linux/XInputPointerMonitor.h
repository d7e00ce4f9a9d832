#pragma once

#include "platform/linux/XInputRawEventReader.h"

#include <QObject>
#include <QPoint>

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
    bool isRunning() const { return m_reader.isOpen(); }

signals:
    void pointerMoved(QPoint location);

private:
    void handleMotion();

    XInputRawEventReader m_reader;
    QPoint m_lastLocation;
};

} // namespace olto
