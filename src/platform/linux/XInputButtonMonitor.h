#pragma once

#include <QObject>
#include <QPoint>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace olto {

// Pointer button presses anywhere on the display, whichever client they go to, from XInput2 raw
// button events on the root window of a private X connection, read through a socket notifier on
// the owner's thread. It only listens: it grabs nothing, so every press still reaches its window.
// Wheel steps (buttons 4 to 7) are not presses and are left out.
class XInputButtonMonitor : public QObject {
    Q_OBJECT
public:
    explicit XInputButtonMonitor(QObject *parent = nullptr);
    ~XInputButtonMonitor() override;

    // False when there is no X11 display or it lacks XInput 2.
    bool start();
    void stop();
    bool isRunning() const { return m_display != nullptr; }

signals:
    // `button`: 1 left, 2 middle, 3 right, 8 and up the extra ones; `location` in window-system
    // coordinates (as windows are placed).
    void buttonPressed(int button, QPoint location);

private:
    void readEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xiOpcode = 0;
};

} // namespace olto
