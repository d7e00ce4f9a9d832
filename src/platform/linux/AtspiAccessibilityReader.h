#pragma once

#include "platform/AccessibilityReader.h"

namespace olto {

// AT-SPI2 through libatspi. Every D-Bus call waits at most `callTimeoutSeconds`, and one lookup
// gives up after `maxLookupSeconds`, so an application that hangs costs the caller a bounded
// pause instead of a freeze. Our own process is never asked: its accessibility may be served by
// the very thread that is waiting for the answer. The lookups may run on any thread, one at a time.
class AtspiAccessibilityReader : public AccessibilityReader {
public:
    explicit AtspiAccessibilityReader(double callTimeoutSeconds = 0.5, double maxLookupSeconds = 1.5);
    ~AtspiAccessibilityReader() override;

    FocusedElementLookup focusedElement() override;
    FocusedSelectionLookup focusedSelection() override;
    // Each application's tree answers on the calling thread. An application whose call runs into
    // the time-out is taken as hung: every later call on its elements answers as absent at once.
    QList<AccessibleApplication> applications() override;

private:
    double m_callTimeoutSeconds;
    double m_maxLookupSeconds;
};

} // namespace olto
