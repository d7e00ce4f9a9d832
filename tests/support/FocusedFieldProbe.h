#pragma once

#include "platform/AccessibilityReader.h"
#include "support/TestEnvironment.h"

#include <QTest>

namespace olto::test {

// Waits until the accessibility registry shows an editable field with the keyboard: a window
// just shown and focused has reached the registry, and a reader asking for the focus finds it.
inline bool waitForFocusedEditableField(int ms = 10000)
{
    return QTest::qWaitFor(
        [] {
            const FocusedElementLookup lookup = AccessibilityReader::shared().focusedElement();
            return lookup.element && lookup.element->isEditable;
        },
        realTimeBound(ms));
}

} // namespace olto::test
