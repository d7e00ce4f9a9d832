#include "app/StaticTextAccessible.h"

#include <QQuickItem>

namespace olto {

StaticTextAccessible::StaticTextAccessible(QQuickItem *item)
    : QuickItemAccessible(item)
{
}

bool StaticTextAccessible::serves(const QQuickItem *item)
{
    // Asked while the Accessible properties are still being made (their role not set yet), so
    // the kind of item decides.
    return item->inherits("QQuickText") && attachedAccessible(item);
}

QAccessible::Role StaticTextAccessible::role() const
{
    const QObject *properties = accessibleProperties();
    const auto role = properties ? QAccessible::Role(properties->property("role").toInt()) : QAccessible::NoRole;
    return role == QAccessible::NoRole ? QAccessible::StaticText : role;
}

QString StaticTextAccessible::text(QAccessible::Text type) const
{
    const QString own = QuickItemAccessible::text(type);
    if (type == QAccessible::Name && own.isEmpty() && item())
        return item()->property("text").toString();
    return own;
}

QAccessible::State StaticTextAccessible::state() const
{
    QAccessible::State state = QuickItemAccessible::state();
    state.focusable = false;
    state.focused = false;
    state.readOnly = true;
    return state;
}

} // namespace olto
