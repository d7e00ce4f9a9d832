#include "app/ShownFocusKeeper.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace olto {

ShownFocusKeeper::ShownFocusKeeper(QQuickWindow *window)
    : QObject(window)
    , m_window(window)
{
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &ShownFocusKeeper::followFocusedItem);
    followFocusedItem();
}

void ShownFocusKeeper::followFocusedItem()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (focused == m_watched)
        return;
    disconnect(m_visibility);
    m_watched = focused;
    if (!focused)
        return;
    // An item's visibility changes with that of every item around it: hiding the form hides the
    // field, and the field says so.
    m_visibility = connect(focused, &QQuickItem::visibleChanged, this, [this] {
        // Not while the items are still being hidden: the move runs once the change is whole.
        QMetaObject::invokeMethod(this, &ShownFocusKeeper::moveFocusIfHidden, Qt::QueuedConnection);
    });
    if (!focused->isVisible())
        QMetaObject::invokeMethod(this, &ShownFocusKeeper::moveFocusIfHidden, Qt::QueuedConnection);
}

void ShownFocusKeeper::moveFocusIfHidden()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    if (!focused || focused->isVisible())
        return;
    QQuickItem *root = m_window->contentItem();
    QQuickItem *shown = focused->parentItem();
    while (shown && shown != root && !shown->isVisible())
        shown = shown->parentItem();
    // The first control in tab order inside what is still shown (the page the form was on).
    if (shown && shown != root) {
        QQuickItem *first = shown->nextItemInFocusChain(true);
        if (first && first != focused && first->isVisible() && shown->isAncestorOf(first)) {
            first->forceActiveFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QQuickItem *fallback = root->childItems().isEmpty() ? root : root->childItems().constFirst();
    fallback->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace olto
