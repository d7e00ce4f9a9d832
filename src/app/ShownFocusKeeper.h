#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace olto {

// Keeps a window's keyboard focus on something the user can see. Qt Quick leaves the active focus
// on an item when it, or the page or form around it, is hidden: a form closed with Escape, Cancel
// or a tab would go on taking the keys and dictated words into a field nobody sees, and the
// field's blinking caret would keep the window drawing. Whenever the focused item stops being
// visible, the focus goes to the first control of the nearest shown item around it, else to the
// window's root item.
class ShownFocusKeeper : public QObject {
public:
    // Lives as long as `window` (its child).
    explicit ShownFocusKeeper(QQuickWindow *window);

private:
    void followFocusedItem();
    void moveFocusIfHidden();

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_watched;
    QMetaObject::Connection m_visibility;
};

} // namespace olto
