#include "platform/linux/XInputButtonMonitor.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <utility>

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
    std::vector<std::pair<int, unsigned long>> pressed;
    const std::vector<unsigned long> &times = m_reader.eventTimes();
    for (size_t i = 0; i < buttons.size(); ++i) {
        const int button = m_reader.logicalButton(buttons[i]);
        if (button >= 1 && (button < 4 || button > 7))
            pressed.emplace_back(button, i < times.size() ? times[i] : 0);
    }
    if (pressed.empty())
        return;
    // The pointer's position now is where it was pressed.
    const std::optional<QPoint> location = m_reader.pointerPosition();
    if (!location)
        return;
    const bool isOnOwnWindow = isOwnWindow(m_reader.windowsUnderPointer());
    // A receiver may stop (and so close the connection) from inside the signal.
    QPointer<XInputButtonMonitor> self(this);
    for (const auto &[button, time] : pressed) {
        if (!self || !m_reader.isOpen())
            return;
        m_pressTime = time;
        emit buttonPressed(button, *location, isOnOwnWindow);
    }
}

bool XInputButtonMonitor::isOwnWindow(const std::vector<unsigned long> &windowsUnderPointer)
{
    // Our windows as the server knows them; one not yet created has no id and cannot be hit.
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (!window->handle())
            continue;
        const unsigned long id = window->winId();
        if (std::find(windowsUnderPointer.begin(), windowsUnderPointer.end(), id) != windowsUnderPointer.end())
            return true;
    }
    return false;
}

} // namespace olto
