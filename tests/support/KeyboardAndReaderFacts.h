#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QQuickWindow;
class QWindow;

namespace olto::test {

// The objectNames of the items the Tab key gives the keyboard to in `window`, in order: Tab is
// pressed (key events sent to the window, as the keyboard's arrive) until the keyboard comes back
// to the first item visited, at most `maxPresses` times. An item without a name shows as
// "<ClassName>". The window must be active.
QStringList tabChain(QQuickWindow *window, int maxPresses = 80);

// One shown element of a window's accessibility tree, as a screen reader's bridge reads it.
struct AccessibleFacts {
    QString role; // "Button", "StaticText"…
    QString name;
    QString description;
    QString objectName;
    QStringList actions;
    QString parentRole; // the role of the element it is a child of
    QString parentName; // and its name
    bool isDisabled = false;
    bool isSelectable = false;
    bool isSelected = false;
    bool isFocusable = false;
    bool isCheckable = false;
    bool isChecked = false;
    bool isSecret = false; // a password edit
    bool isHidden = false; // in the tree but not shown (a reader's flat review still lists it)
    QRect rect; // where the element says it is, in screen coordinates
    QRect itemRect; // where its Qt Quick item is; empty for other objects
};

// Every shown element of `window`'s accessibility tree, depth first; with `withHidden`, the
// elements not shown (and those below them) too.
QList<AccessibleFacts> accessibleFacts(QWindow *window, bool withHidden = false);

// The shown element whose object is named `objectName`; a fact with an empty role when none is.
AccessibleFacts accessibleFactsOf(QWindow *window, const QString &objectName);

// What a screen reader would trip over in `window`, one line per fault (empty when none): a
// control without a name (buttons, radio buttons, check boxes, page tabs, fields, combo boxes,
// sliders, spin boxes, links, scroll bars), a scroll area without one, two buttons of one window
// with the same name, a button's label read again as a text of its own, and a static text offered
// as a stop for the keyboard.
QStringList screenReaderFaults(QWindow *window);

} // namespace olto::test
