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
    void click(QPoint point, int button = 1);

private:
    _XDisplay *m_display = nullptr;
};

} // namespace olto::test
