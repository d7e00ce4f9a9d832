#include "app/PressableAccessible.h"

#include <QQuickItem>

namespace olto {

PressableAccessible::PressableAccessible(QQuickItem *item)
    : QuickItemAccessible(item)
{
}

bool PressableAccessible::serves(const QQuickItem *item)
{
    return item->metaObject()->indexOfMethod("accessiblePressAction()") >= 0 && attachedAccessible(item);
}

QList<QAccessibleInterface *> PressableAccessible::children() const
{
    QList<QAccessibleInterface *> list = QuickItemAccessible::children();
    list.removeIf([](QAccessibleInterface *element) { return element->role() == QAccessible::StaticText; });
    return list;
}

QAccessible::Role PressableAccessible::role() const
{
    // A control (AbstractButton) puts its own role back over the Accessible one, so a PlainButton
    // that is something else than a button (a radio button) says so in `accessibleRole`.
    if (item()) {
        const QVariant own = item()->property("accessibleRole");
        if (own.isValid() && own.toInt() != QAccessible::NoRole)
            return QAccessible::Role(own.toInt());
    }
    QObject *properties = accessibleProperties();
    const auto role = properties ? QAccessible::Role(properties->property("role").toInt()) : QAccessible::NoRole;
    return role == QAccessible::NoRole ? QAccessible::Button : role;
}

QAccessible::State PressableAccessible::state() const
{
    QAccessible::State state = QuickItemAccessible::state();
    if (QObject *properties = accessibleProperties()) {
        state.selectable = properties->property("selectable").toBool();
        state.selected = properties->property("selected").toBool();
        state.checkable = properties->property("checkable").toBool() || role() == QAccessible::RadioButton;
        // As with the role, a control's own `checked` wins over the Accessible one.
        state.checked = properties->property("checked").toBool() || item()->property("checked").toBool();
    }
    return state;
}

void *PressableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList PressableAccessible::actionNames() const
{
    return {pressAction(), setFocusAction()};
}

void PressableAccessible::doAction(const QString &actionName)
{
    if (!item())
        return;
    if (actionName == pressAction())
        QMetaObject::invokeMethod(item(), "accessiblePressAction");
    else if (actionName == setFocusAction())
        item()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList PressableAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}

} // namespace olto
