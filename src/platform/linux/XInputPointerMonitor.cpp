#include "platform/linux/XInputPointerMonitor.h"

#include <X11/extensions/XInput2.h>

namespace olto {

XInputPointerMonitor::XInputPointerMonitor(QObject *parent)
    : QObject(parent), m_reader([this](const std::vector<int> &) { handleMotion(); })
{
}

XInputPointerMonitor::~XInputPointerMonitor()
{
    stop();
}

bool XInputPointerMonitor::start()
{
    if (m_reader.isOpen())
        return true;
    m_lastLocation = QPoint(-1, -1);
    return m_reader.open(XI_RawMotion);
}

void XInputPointerMonitor::stop()
{
    m_reader.close();
}

void XInputPointerMonitor::handleMotion()
{
    // One position per batch: a fast pointer sends far more raw events than anyone needs.
    const std::optional<QPoint> location = m_reader.pointerPosition();
    if (!location || *location == m_lastLocation)
        return;
    m_lastLocation = *location;
    // A receiver may stop (and so close the connection) from inside the signal.
    emit pointerMoved(*location);
}

} // namespace olto
