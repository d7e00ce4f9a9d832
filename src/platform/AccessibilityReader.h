#pragma once

#include "core/ScreenGeometry.h"

#include <QList>
#include <QString>
#include <memory>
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
    // Where it lives on the accessibility bus, to know it again later; both empty when unknown.
    QString busName;
    QString objectPath;
};

// What a text element holds where typed or pasted text goes in: enough to see that a paste
// changed it, and to know what the new words follow.
struct AccessibleTextState {
    int characterCount = 0;
    int caretOffset = 0;
    // The characters just before where new text goes (the start of the selection, else the
    // caret), at most `maxTextBeforeInsertion` of them.
    QString textBeforeInsertion;
    static constexpr int maxTextBeforeInsertion = 16;

    bool operator==(const AccessibleTextState &) const = default;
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

// The texts an element may be found by, in the order the agent's element search asks them.
enum class AccessibleLabel {
    Title,       // the accessible name
    Description,
    Value,       // the text of an element that holds text; none for numeric values
    LabelValue,  // the name of the element it is labelled by
    Identifier,  // the accessible id
    Help,        // the "help-text" attribute
    Placeholder, // the "placeholder-text" attribute
};

// What a walk over a tree reads of every element, in one go.
struct AccessibleElementFacts {
    QString role; // as `AccessibleNode::role`
    std::optional<QString> title;
    std::optional<QString> description;
    bool isHidden = false;
    GlobalRect extents;
};

// One element of another application's accessibility tree, asked afresh on every call. Whatever
// cannot be read answers as absent: an empty role, no text, not hidden, empty extents, no children.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;

    // "AXButton", "AXTextField"… for the roles the agent lists, else the toolkit's own role name.
    virtual QString role() = 0;
    virtual std::optional<QString> label(AccessibleLabel which) = 0;
    // Lacks the visible or the showing state.
    virtual bool isHidden() = 0;
    // The element's screen extents, in global screen points.
    virtual GlobalRect extents() = 0;
    // Children one at a time, so a caller can hand its thread back between calls on a wide tree.
    virtual int childCount() = 0;
    virtual std::shared_ptr<AccessibleNode> child(int index) = 0; // none when it cannot be read
    // The facts of this element and all its children, for a walk: a backend that can reads each
    // with fewer calls than the one-by-one questions above, and asks ahead for what a
    // depth-first walk reads next. Children that cannot be read are left out.
    virtual AccessibleElementFacts facts();
    virtual QList<std::shared_ptr<AccessibleNode>> children();
    // Runs the element's first action named press, click, activate or toggle (any case): 0 when it
    // ran, -1 when there is no such action, -2 when the call failed.
    virtual int press() = 0;
    virtual bool grabFocus() = 0;
    // Replaces the element's editable text; false when it has none or the call failed.
    virtual bool setText(const QString &text) = 0;
};

// A running application on the accessibility bus.
struct AccessibleApplication {
    QString name;
    qint64 processId = 0;
    std::shared_ptr<AccessibleNode> root;
};

// The accessibility tree of other applications. Calls are synchronous and bounded in time: an
// application that does not answer cannot freeze the caller. `focusedElement` and
// `focusedSelection` may be called from a worker thread (a press reads them there).
class AccessibilityReader {
public:
    virtual ~AccessibilityReader() = default;

    // The element that has the keyboard focus in the active window of another application.
    virtual FocusedElementLookup focusedElement() = 0;
    // The text selected in that element.
    virtual FocusedSelectionLookup focusedSelection() = 0;
    // The text state of the element at `objectPath` of `busName` (as a lookup gave them); none
    // when it has no text or did not answer in time. Any thread.
    virtual std::optional<AccessibleTextState> textState(const QString &busName, const QString &objectPath)
    {
        (void)busName;
        (void)objectPath;
        return std::nullopt;
    }
    // The applications on the bus, in its order, this program left out.
    virtual QList<AccessibleApplication> applications() { return {}; }
    // The tree under `root` (one of `applications()`'s) for a walk, a search and the actions on
    // what it finds, all on one worker thread, while this thread goes on with its work; each call
    // waits at most the reader's time-out. Called on the GUI thread. Plain-data trees are their
    // own.
    virtual std::shared_ptr<AccessibleNode> treeForWorkerThread(const std::shared_ptr<AccessibleNode> &root)
    {
        return root;
    }

    // The process's reader: the AT-SPI backend, unless a test installed another.
    static AccessibilityReader &shared();
    static void setShared(AccessibilityReader *reader); // nullptr restores the default
};

} // namespace olto
