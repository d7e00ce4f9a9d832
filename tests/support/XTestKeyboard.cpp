#include "support/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace olto::test {

XTestKeyboard::~XTestKeyboard()
{
    close();
}

bool XTestKeyboard::open()
{
    close();
    m_display = XOpenDisplay(nullptr);
    return m_display != nullptr;
}

void XTestKeyboard::close()
{
    if (m_display)
        XCloseDisplay(m_display);
    m_display = nullptr;
}

void XTestKeyboard::key(unsigned long keysym, bool isDown)
{
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), isDown, CurrentTime);
    XSync(m_display, False);
}

} // namespace olto::test
