#include "platform/linux/XInputButtonMonitor.h"

#include <QPointer>

#include <X11/extensions/XInput2.h>

namespace olto {

XInputButtonMonitor::XInputButtonMonitor(QObject *parent)
    : MouseButtonMonitor(parent), m_reader([this](const std::vector<int> &buttons) { handleButtons(buttons); })
{
}

XInputButtonMonitor::~XInputButtonMonitor()
{
    stop();
}

bool XInputButtonMonitor::start()
{
    return m_reader.open(XI_RawButtonPress);
}

void XInputButtonMonitor::stop()
{
    m_reader.close();
}

void XInputButtonMonitor::handleButtons(const std::vector<int> &buttons)
{
    std::vector<int> pressed;
    for (int button : buttons) {
        if (button < 4 || button > 7)
            pressed.push_back(button);
    }
    if (pressed.empty())
        return;
    // The pointer's position now is where it was pressed.
    const std::optional<QPoint> location = m_reader.pointerPosition();
    if (!location)
        return;
    // A receiver may stop (and so close the connection) from inside the signal.
    QPointer<XInputButtonMonitor> self(this);
    for (int button : pressed) {
        if (!self || !m_reader.isOpen())
            return;
        emit buttonPressed(button, *location);
    }
}

} // namespace olto
