#include "support/XTestPointer.h"

#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace olto::test {

XTestPointer::~XTestPointer()
{
    close();
}

bool XTestPointer::open()
{
    if (!m_display)
        m_display = XOpenDisplay(nullptr);
    return m_display != nullptr;
}

void XTestPointer::close()
{
    setLeftHanded(false);
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
}

void XTestPointer::moveTo(QPoint point)
{
    if (!m_display)
        return;
    XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
    XSync(m_display, False);
}

void XTestPointer::click(QPoint point, int button)
{
    if (!m_display)
        return;
    moveTo(point);
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    XSync(m_display, False);
}

bool XTestPointer::setLeftHanded(bool isLeftHanded)
{
    if (!m_display || isLeftHanded == m_isLeftHanded)
        return m_display != nullptr;
    unsigned char map[256] = {};
    const int count = XGetPointerMapping(m_display, map, int(sizeof(map)));
    if (count < 3)
        return false;
    std::swap(map[0], map[2]);
    const bool isApplied = XSetPointerMapping(m_display, map, count) == MappingSuccess;
    XSync(m_display, False);
    if (isApplied)
        m_isLeftHanded = isLeftHanded;
    return isApplied;
}

} // namespace olto::test
