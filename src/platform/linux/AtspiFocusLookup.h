#pragma once

#include "platform/AccessibilityReader.h"

namespace olto::AtspiFocusLookup {

// The focused element of another application and the text selected in it, read over the
// accessibility bus with QtDBus, so they may run on any thread while the GUI thread's main loop
// dispatches libatspi's own connection (the library is not safe to use from two threads: a read
// on a worker deadlocked against the GUI thread as soon as applications sent events). Every call
// waits at most `callTimeoutSeconds`, and one lookup gives up after `maxLookupSeconds`. Our own
// process is never asked: its accessibility may be served by the very thread that is waiting.
FocusedElementLookup focusedElement(double callTimeoutSeconds, double maxLookupSeconds);
FocusedSelectionLookup focusedSelection(double callTimeoutSeconds, double maxLookupSeconds);
// The text state of one element, read the same way.
std::optional<AccessibleTextState> textState(const QString &busName, const QString &objectPath,
                                             double callTimeoutSeconds, double maxLookupSeconds);

} // namespace olto::AtspiFocusLookup
