#pragma once

struct _XDisplay;

namespace olto::test {

// Presses and releases keys on the X server through XTest, over a connection of its own, as
// another application's keyboard input would arrive.
class XTestKeyboard {
public:
    XTestKeyboard() = default;
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    // Connects to the display of $DISPLAY; false when there is none.
    bool open();
    void close();
    bool isOpen() const { return m_display != nullptr; }

    // Sends one key press or release of the X keysym `keysym` and waits until the server has it.
    void key(unsigned long keysym, bool isDown);

private:
    _XDisplay *m_display = nullptr;
};

} // namespace olto::test
