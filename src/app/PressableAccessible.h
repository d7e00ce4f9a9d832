#pragma once

#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

namespace olto {

// What a screen reader gets of one of our buttons: an item with an `accessiblePressAction()`
// function and an Accessible role (PlainButton and the views' own buttons). Qt 6.4 reports such
// an item enabled even while it is disabled and dimmed; this says disabled then, and offers the one
// Press the function performs, with everything else (role, name, description, selection, children,
// place) read from the item and its Accessible properties as Qt's own interface does.
class PressableAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit PressableAccessible(QQuickItem *item);

    // Puts our interface ahead of Qt Quick's for such items. Qt asks the factory installed last
    // first, and Qt Quick installs its own when its first window is made, so this is called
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
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    QObject *accessibleProperties() const;
    QList<QAccessibleInterface *> children() const;

    QPointer<QQuickItem> m_item;
};

} // namespace olto
