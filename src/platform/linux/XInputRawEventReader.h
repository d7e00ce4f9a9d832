#pragma once

#include <QPoint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace olto {

// One kind of XInput2 raw event from the root window of a private X connection, read through a
// socket notifier on the owner's thread: the part every raw-event listener shares. Raw events
// reach us whichever client they go to and grab nothing.
class XInputRawEventReader {
public:
    // Called once per read batch that holds events of the selected type, with each event's detail
    // (button or key code) in order. The reader touches nothing of its own after the call, so the
    // handler may close it or destroy its owner.
    using Handler = std::function<void(const std::vector<int> &details)>;

    explicit XInputRawEventReader(Handler handler);
    ~XInputRawEventReader();

    // False when there is no X11 display or it lacks XInput 2.
    bool open(int rawEventType);
    void close();
    bool isOpen() const { return m_display != nullptr; }

    // Raw events carry no position: the pointer's position now (window-system coordinates).
    std::optional<QPoint> pointerPosition() const;
    // The windows under the pointer now, from the root's child (a top-level window or its window
    // manager's frame) down to the deepest one; input shapes count, so windows that let clicks
    // through are not among them.
    std::vector<unsigned long> windowsUnderPointer() const;
    // Raw button events name physical buttons; what each means under the server's pointer mapping
    // (a left-handed mapping swaps 1 and 3). 0 for a button the mapping switches off.
    int logicalButton(int physicalButton) const;
    // The server times of the events the handler is being called with, in the same order.
    const std::vector<unsigned long> &eventTimes() const { return m_times; }

private:
    void readEvents();

    Handler m_handler;
    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xiOpcode = 0;
    int m_eventType = 0;
    std::vector<unsigned long> m_times;
};

} // namespace olto
