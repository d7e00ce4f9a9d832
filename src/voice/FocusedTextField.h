#pragma once

#include "core/CancelToken.h"
#include "platform/AccessibilityReader.h"
#include "platform/ActiveWindowReader.h"

#include <QCoroTask>
#include <QThreadPool>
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

// The same two answers from lookups already made (GUI thread: the lines are written here, and
// PRIMARY is read here).
FocusedTextInputInfo focusedTextInputInfoFrom(const FocusedElementLookup &lookup);
std::optional<QString> selectedTextFrom(const FocusedSelectionLookup &lookup);

// Which element had the keyboard, to know it again later: where it lives on the accessibility
// bus (empty when the reader could not say), and whether it is a password entry (whatever else
// it is; a read-only one too).
struct FocusedFieldIdentity {
    QString busName;
    QString objectPath;
    bool isPasswordField = false;

    bool isKnown() const { return !busName.isEmpty() && !objectPath.isEmpty(); }
    bool isSameElement(const FocusedFieldIdentity &other) const
    {
        return busName == other.busName && objectPath == other.objectPath;
    }
    bool operator==(const FocusedFieldIdentity &) const = default;
};
FocusedFieldIdentity focusedFieldIdentityFrom(const FocusedElementLookup &lookup);

// What a chord press reads of the field the user works in.
struct FocusedFieldReading {
    FocusedTextInputInfo field;
    std::optional<QString> selectedText;
    FocusedFieldIdentity identity;
};

// The focused field and, when asked, its selection, without holding the GUI thread: the
// accessibility calls (which wait for the other application) run on a worker thread, one lookup
// at a time. Past `deadlineSeconds` (on the scheduler's clock) the answer is that of a failed
// lookup: no text input, no selection. Throws Cancelled when `token` is cancelled first.
QCoro::Task<FocusedFieldReading> readFocusedField(bool withSelection, double deadlineSeconds, CancelToken token);

// The one worker thread of the accessibility lookups above: a lookup waits behind one still
// waiting for a slow application instead of asking the bus twice at once.
QThreadPool &focusLookupPool();

// How a window takes text pasted into it.
enum class PasteMethod {
    controlV,      // Ctrl+V from CLIPBOARD: ordinary applications
    controlShiftV, // Ctrl+Shift+V from CLIPBOARD: terminals, where Ctrl+V belongs to the program inside
    shiftInsert,   // Shift+Insert from PRIMARY: xterm and the rxvt family bind no paste from CLIPBOARD
    typed,         // key by key: a terminal whose paste key is not known
};

// The paste method of `window`, known by its WM_CLASS (instance or class name, any case) or its
// application id.
PasteMethod pasteMethodFor(const ActiveWindowInfo &window);

// Terminal emulators: every window whose paste is not Ctrl+V.
bool isTerminalWindow(const ActiveWindowInfo &window);

// Ctrl+C to the focused window (Ctrl+Shift+C in a terminal, where Ctrl+C would interrupt the
// running program), seen there with exactly those modifiers even while the user holds others.
// Whether the window copied is not known.
void simulateCopyKeystroke();

} // namespace olto
