#include "app/PressableAccessible.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace olto {

namespace {
bool isPressable(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    return item && item->metaObject()->indexOfMethod("accessiblePressAction()") >= 0;
}

// The item's Accessible attached object, which Qt parents to the item.
QObject *attachedAccessible(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

QAccessibleInterface *pressableFactory(const QString &, QObject *object)
{
    if (!isPressable(object) || !attachedAccessible(static_cast<QQuickItem *>(object)))
        return nullptr;
    return new PressableAccessible(static_cast<QQuickItem *>(object));
}

// The accessible elements under `item`: its nearest descendants that have one.
void collectChildren(const QQuickItem *item, QList<QAccessibleInterface *> &children)
{
    for (QQuickItem *child : item->childItems()) {
        if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(child))
            children << element;
        else
            collectChildren(child, children);
    }
}
} // namespace

PressableAccessible::PressableAccessible(QQuickItem *item)
    : QAccessibleObject(item), m_item(item)
{
}

void PressableAccessible::install()
{
    QAccessible::removeFactory(&pressableFactory);
    QAccessible::installFactory(&pressableFactory);
}

bool PressableAccessible::isValid() const
{
    return !m_item.isNull();
}

QWindow *PressableAccessible::window() const
{
    return m_item ? m_item->window() : nullptr;
}

QObject *PressableAccessible::accessibleProperties() const
{
    return m_item ? attachedAccessible(m_item) : nullptr;
}

QAccessibleInterface *PressableAccessible::parent() const
{
    if (!m_item)
        return nullptr;
    for (QQuickItem *ancestor = m_item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (m_item->window() && ancestor == m_item->window()->contentItem())
            break;
        if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(ancestor))
            return element;
    }
    return m_item->window() ? QAccessible::queryAccessibleInterface(m_item->window()) : nullptr;
}

QList<QAccessibleInterface *> PressableAccessible::children() const
{
    QList<QAccessibleInterface *> list;
    if (m_item)
        collectChildren(m_item, list);
    return list;
}

QAccessibleInterface *PressableAccessible::child(int index) const
{
    const QList<QAccessibleInterface *> list = children();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

int PressableAccessible::childCount() const
{
    return int(children().size());
}

int PressableAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return int(children().indexOf(const_cast<QAccessibleInterface *>(child)));
}

QAccessibleInterface *PressableAccessible::childAt(int x, int y) const
{
    for (QAccessibleInterface *element : children())
        if (element->rect().contains(x, y))
            return element;
    return nullptr;
}

QString PressableAccessible::text(QAccessible::Text type) const
{
    QObject *properties = accessibleProperties();
    if (!properties)
        return {};
    switch (type) {
    case QAccessible::Name:
        return properties->property("name").toString();
    case QAccessible::Description:
        return properties->property("description").toString();
    default:
        return {};
    }
}

QRect PressableAccessible::rect() const
{
    if (!m_item || !m_item->window())
        return {};
    const QRectF scene = m_item->mapRectToScene(m_item->boundingRect());
    return QRect(m_item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QAccessible::Role PressableAccessible::role() const
{
    // A control (AbstractButton) keeps its role out of the Accessible properties: it is a button.
    QObject *properties = accessibleProperties();
    const auto role = properties ? QAccessible::Role(properties->property("role").toInt()) : QAccessible::NoRole;
    return role == QAccessible::NoRole ? QAccessible::Button : role;
}

QAccessible::State PressableAccessible::state() const
{
    QAccessible::State state;
    if (!m_item)
        return state;
    const QQuickWindow *window = m_item->window();
    state.invisible = !window || !window->isVisible() || !m_item->isVisible() || qFuzzyIsNull(m_item->opacity());
    state.offscreen = state.invisible;
    state.disabled = !m_item->isEnabled();
    state.focusable = m_item->activeFocusOnTab();
    state.focused = m_item->hasActiveFocus();
    if (QObject *properties = accessibleProperties()) {
        state.selectable = properties->property("selectable").toBool();
        state.selected = properties->property("selected").toBool();
        state.checkable = properties->property("checkable").toBool();
        state.checked = properties->property("checked").toBool();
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
    if (!m_item)
        return;
    if (actionName == pressAction())
        QMetaObject::invokeMethod(m_item, "accessiblePressAction");
    else if (actionName == setFocusAction())
        m_item->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList PressableAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}

} // namespace olto
