#pragma once

#include <QList>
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
    bool isDisabled = false;
    bool isSelectable = false;
    bool isSelected = false;
};

// Every shown element of `window`'s accessibility tree, depth first.
QList<AccessibleFacts> accessibleFacts(QWindow *window);

// The shown element whose object is named `objectName`; a fact with an empty role when none is.
AccessibleFacts accessibleFactsOf(QWindow *window, const QString &objectName);

} // namespace olto::test
