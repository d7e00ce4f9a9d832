#pragma once

#include <QList>
#include <QRect>
#include <QString>

namespace olto::test {

// One element of another program's accessibility tree, as one walk read it.
struct AccessibleElementSnapshot {
    QString role; // "AXButton", "AXStaticText"… or the toolkit's own role name
    QString name;
    QString description;
    bool isHidden = false;
    QRect screenRect; // in Qt's screen coordinates
    int parent = -1;  // the index of the element it is a child of, in the same list
    QString value;    // the text of a text field or area
};

// Turns the session's accessibility bus on, as a screen reader does: Qt programs expose their
// trees only from then on. False when the bus did not answer.
bool enableAccessibilityBus();

// Every element of the program with `processId` on the accessibility bus, depth first, read
// afresh over the bus; empty while the program is not on it.
QList<AccessibleElementSnapshot> accessibleElementsOf(qint64 processId);

// The shown controls of `processId` a screen reader could not say (buttons, tabs, fields, check
// boxes, radio buttons, combo boxes, sliders, links, menu items, scroll bars without a name, and
// a scroll area, the panel around a scroll bar, without one), as "role at x,y" lines.
QStringList unnamedControlsOf(qint64 processId);

// "role name" of every shown element of `processId` with a name, for failure messages.
QString accessibleTreeSummary(qint64 processId);

// The first shown element of `processId` named `name` (and of `role`, unless empty), waiting up to
// `timeoutMs` for it to appear; an empty screen rectangle when none did.
QRect accessibleElementRect(qint64 processId, const QString &name, const QString &role = QString(),
                            int timeoutMs = 10000);

// As accessibleElementRect, once the element stands still: the same rectangle on two reads
// 150 ms apart. A control on a page still sliding in, or in a window still growing, is not yet
// where a click would reach it.
QRect settledAccessibleElementRect(qint64 processId, const QString &name, const QString &role = QString(),
                                   int timeoutMs = 10000);

// Waits up to `timeoutMs` for the element that has the keyboard on the desktop to be one named
// `name`. `lastSeen` gets what had it at the last look ("role name", or "nothing").
bool waitForKeyboardOn(const QString &name, QString &lastSeen, int timeoutMs = 5000);

} // namespace olto::test
