#pragma once

#include <QPoint>

struct _XDisplay;

namespace olto::test {

// Moves the real pointer and clicks through XTest, over a connection of its own, as the user's
// mouse would: the X server delivers the motion and the clicks to whatever window lies beneath.
class XTestPointer {
public:
    XTestPointer() = default;
    ~XTestPointer();
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    // Connects to the display of $DISPLAY; false when there is none.
    bool open();
    void close();
    bool isOpen() const { return m_display != nullptr; }

    // Both wait until the server has the events. Points are in Qt's global coordinates (the
    // root window's pixels at a device pixel ratio of 1).
    void moveTo(QPoint point);
    // `button` is the physical one: under a left-handed mapping 3 is the left button.
    void click(QPoint point, int button = 1);

    // Swaps the first and third buttons in the server's pointer mapping (a left-handed mouse, as
    // `xmodmap -e 'pointer = 3 2 1'` makes it), or puts them back; false when the server refused.
    // Put back on close.
    bool setLeftHanded(bool isLeftHanded);

private:
    _XDisplay *m_display = nullptr;
    bool m_isLeftHanded = false;
};

} // namespace olto::test
