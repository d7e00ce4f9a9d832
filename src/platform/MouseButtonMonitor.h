#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

namespace olto {

// Pointer button presses anywhere on the desktop, whichever application they go to, synthetic
// ones included. Listen-only: nothing is grabbed or swallowed, so every press still reaches its
// window. Each instance is one listener; deleting it removes it.
class MouseButtonMonitor : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<MouseButtonMonitor>()>;

    explicit MouseButtonMonitor(QObject *parent = nullptr) : QObject(parent) {}
    ~MouseButtonMonitor() override = default;

    // Starts listening; false when the desktop offers no way to (no X11 display, no XInput 2).
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A new monitor from the installed factory: the XInput2 backend unless a test installed another.
    static std::unique_ptr<MouseButtonMonitor> create();
    // Installs `factory` for `create` (tests); an empty factory restores the XInput2 backend.
    static void setFactory(Factory factory);

    // A running monitor that calls `onLeftMouseDown` for every press of the left button meant for
    // another application (presses on this program's own windows are left out), from the event
    // loop of the thread that called this (never inside the press's delivery); none when the
    // desktop refuses one.
    static std::unique_ptr<MouseButtonMonitor> installLeftMouseDownMonitor(std::function<void()> onLeftMouseDown);

signals:
    // `button` as the server's pointer mapping makes it (a left-handed mouse's physical right
    // button is 1): 1 left, 2 middle, 3 right, 8 and up the extra ones (wheel steps are not
    // presses); `location` in window-system coordinates (as windows are placed);
    // `isOnOwnWindow`: the press went to one of this program's windows.
    void buttonPressed(int button, QPoint location, bool isOnOwnWindow);
};

} // namespace olto
