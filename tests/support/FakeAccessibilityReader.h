#pragma once

#include "platform/AccessibilityReader.h"

namespace olto::test {

// Answers with set values. Installed while alive.
class FakeAccessibilityReader : public AccessibilityReader {
public:
    FakeAccessibilityReader() { AccessibilityReader::setShared(this); }
    ~FakeAccessibilityReader() override { AccessibilityReader::setShared(nullptr); }
    FocusedElementLookup focusedElement() override { return element; }
    FocusedSelectionLookup focusedSelection() override { return selection; }

    // Focus on `info`, a successful lookup.
    void focus(const AccessibleElementInfo &info) { element = {AccessibilityResult::Success, info}; }

    FocusedElementLookup element;
    FocusedSelectionLookup selection;
};

} // namespace olto::test
