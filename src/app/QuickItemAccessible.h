#pragma once

#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>


namespace olto {

// What a screen reader gets of one of our Qt Quick items where Qt 6.4's own answer is wrong for
// it (see the subclasses). The parts every such item shares are read here from the item and its
// Accessible properties, as Qt's own interface does: name, description, place, window, parent,
// and the accessible elements below it (an item marked Accessible.ignored stands aside for its
// children).
class QuickItemAccessible : public QAccessibleObject {
public:
    explicit QuickItemAccessible(QQuickItem *item);

    // Puts our interfaces ahead of Qt Quick's for the items they serve: buttons with an
    // `accessiblePressAction()`, static texts and secret text fields. Qt asks the factory installed
    // last first, and Qt Quick installs its own when its first window is made, so this is called
    // again each time a view is prepared; it moves ours to the front when needed.
    static void install();

    bool isValid() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    // Shown, enabled, focused and on the Tab chain as the item is now.
    QAccessible::State state() const override;

    // The item's Accessible attached object, which Qt parents to the item; null when it has none.
    static QObject *attachedAccessible(const QQuickItem *item);

protected:
    QQuickItem *item() const { return m_item.data(); }
    QObject *accessibleProperties() const;
    virtual QList<QAccessibleInterface *> children() const;

private:
    QPointer<QQuickItem> m_item;
};

} // namespace olto
