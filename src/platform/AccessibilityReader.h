#pragma once

#include <QString>
#include <optional>

namespace olto {

// What a text-taking element is, as far as the callers here care.
enum class AccessibleRole {
    TextField, // single-line entry, password entry
    TextArea,  // multi-line text
    ComboBox,
    Other,
};

// One accessible element of another application, read once.
struct AccessibleElementInfo {
    AccessibleRole role = AccessibleRole::Other;
    QString roleName;          // the toolkit's own role name, for log lines ("text", "push button")
    bool isEditable = false;   // reports the editable state
    bool isReadOnly = false;   // reports the read-only state
    std::optional<QString> placeholderText; // the "placeholder-text" attribute, as reported
    QString description;       // empty when none
    QString name;              // its label; empty when none
};

enum class AccessibilityResult {
    Success = 0,
    NotAvailable = 1,   // no accessibility bus (or it did not answer)
    NoFocusedElement = 2,
    Failure = 3,        // the application holding the focus did not answer in time
};

struct FocusedElementLookup {
    AccessibilityResult result = AccessibilityResult::NotAvailable;
    std::optional<AccessibleElementInfo> element; // present exactly on success
};

struct FocusedSelectionLookup {
    // A focused element that exposes its text was found, so `selectedText` is its answer.
    bool hasTextElement = false;
    QString selectedText; // its first selection, empty when nothing is selected
};

// The accessibility tree of other applications. Calls are synchronous, for the GUI thread, and
// bounded in time: an application that does not answer cannot freeze the caller.
class AccessibilityReader {
public:
    virtual ~AccessibilityReader() = default;

    // The element that has the keyboard focus in the active window of another application.
    virtual FocusedElementLookup focusedElement() = 0;
    // The text selected in that element.
    virtual FocusedSelectionLookup focusedSelection() = 0;

    // The process's reader: the AT-SPI backend, unless a test installed another.
    static AccessibilityReader &shared();
    static void setShared(AccessibilityReader *reader); // nullptr restores the default
};

} // namespace olto
