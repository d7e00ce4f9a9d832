#pragma once

#include "platform/AccessibilityReader.h"

namespace olto {

// AT-SPI2. Every D-Bus call waits at most `callTimeoutSeconds`, and one lookup gives up after
// `maxLookupSeconds`, so an application that hangs costs the caller a bounded pause instead of a
// freeze. Our own process is never asked: its accessibility may be served by the very thread that
// is waiting for the answer. libatspi's connection is dispatched by the GUI thread's main loop and
// the library is not safe to use from two threads, so it is used on the GUI thread only
// (`applications` and the nodes it gives); the focus lookups and the worker trees read the bus
// with QtDBus and may run on any thread.
class AtspiAccessibilityReader : public AccessibilityReader {
public:
    explicit AtspiAccessibilityReader(double callTimeoutSeconds = 0.5, double maxLookupSeconds = 1.5);
    ~AtspiAccessibilityReader() override;

    FocusedElementLookup focusedElement() override;
    FocusedSelectionLookup focusedSelection() override;
    std::optional<AccessibleTextState> textState(const QString &busName, const QString &objectPath) override;
    // Each application's tree answers on the calling thread. An application whose call runs into
    // the time-out is taken as hung: every later call on its elements answers as absent at once.
    QList<AccessibleApplication> applications() override;
    // Read over the bus with a connection of its own (libatspi is not safe to call from two
    // threads at once), each element's facts and children asked for together and ahead of time.
    // Off the GUI thread a slow answer costs no frames, only the caller's time, so each call may
    // take up to `workerCallTimeoutSeconds`: an application that is busy making its accessible
    // objects, or is kept waiting by a loaded machine, is not taken as hung.
    static constexpr double workerCallTimeoutSeconds = 3;
    std::shared_ptr<AccessibleNode> treeForWorkerThread(const std::shared_ptr<AccessibleNode> &root) override;

private:
    double m_callTimeoutSeconds;
    double m_maxLookupSeconds;
};

} // namespace olto
