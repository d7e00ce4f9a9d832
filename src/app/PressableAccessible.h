#pragma once

#include "app/QuickItemAccessible.h"

namespace olto {

// What a screen reader gets of one of our buttons: an item with an `accessiblePressAction()`
// function and an Accessible role (PlainButton and the views' own buttons). Qt 6.4 reports such
// an item enabled even while it is disabled and dimmed; this says disabled then, and offers the one
// Press the function performs. A button's label is its name, so its own texts are not read again
// as elements of their own.
class PressableAccessible : public QuickItemAccessible, public QAccessibleActionInterface {
public:
    explicit PressableAccessible(QQuickItem *item);

    static bool serves(const QQuickItem *item);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

protected:
    QList<QAccessibleInterface *> children() const override;
};

} // namespace olto
