#include "support/XTestPointer.h"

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

} // namespace olto::test
