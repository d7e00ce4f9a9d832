#pragma once

#include "platform/ActiveWindowReader.h"

#include <QString>
#include <optional>

namespace olto {

// The focused field of whatever application the user works in, at one moment.
struct FocusedTextInputInfo {
    // The focused element takes typed text: a text field, text area or combo box not read-only.
    bool isTextInput = false;
    std::optional<QString> placeholderText; // as the element reports it; only for a text input
    std::optional<QString> fieldLabel;      // its description, else its label; only for a text input
    bool isPasswordField = false;           // a password entry: what is said into it is never logged

    bool operator==(const FocusedTextInputInfo &) const = default;
};

// Both read the accessibility tree, blocking briefly (bounded) on the GUI thread; they never throw.
FocusedTextInputInfo currentFocusedTextInputInfo();
// The text selected in the focused element, exactly as read; none when it is blank. When the
// focused element does not expose its text, the PRIMARY selection stands in.
std::optional<QString> currentSelectedText();

// Ctrl+C / Ctrl+V to the focused window, seen there with exactly those modifiers even while the
// user holds others. Terminals get Ctrl+Shift+C / Ctrl+Shift+V, where Ctrl+C would interrupt the
// running program. Whether the window copied or pasted is not known.
void simulateCopyKeystroke();
void simulatePasteKeystroke();

// Terminal emulators, by WM_CLASS (instance or class name, any case).
bool isTerminalWindow(const ActiveWindowInfo &window);

} // namespace olto
