#pragma once

#include "platform/MouseButtonMonitor.h"
#include "platform/linux/XInputRawEventReader.h"

#include <vector>

namespace olto {

// Pointer button presses anywhere on the display, whichever client they go to, from XInput2 raw
// button events on the root window of a private X connection, read through a socket notifier on
// the owner's thread. It only listens: it grabs nothing, so every press still reaches its window.
// Buttons are reported as the server's pointer mapping makes them; wheel steps (buttons 4 to 7)
// are not presses and are left out.
class XInputButtonMonitor : public MouseButtonMonitor {
    Q_OBJECT
public:
    explicit XInputButtonMonitor(QObject *parent = nullptr);
    ~XInputButtonMonitor() override;

    // False when there is no X11 display or it lacks XInput 2.
    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_reader.isOpen(); }
    // While `buttonPressed` is emitted: the server time of that press, as the window it went to
    // heard it (a Qt mouse event's timestamp).
    unsigned long pressTime() const { return m_pressTime; }

private:
    void handleButtons(const std::vector<int> &buttons);
    // Whether one of this program's windows is among those under the pointer.
    static bool isOwnWindow(const std::vector<unsigned long> &windowsUnderPointer);

    XInputRawEventReader m_reader;
    unsigned long m_pressTime = 0;
};

} // namespace olto
