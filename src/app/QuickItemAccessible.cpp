#include "app/QuickItemAccessible.h"

#include "app/PressableAccessible.h"
#include "app/SecretFieldAccessible.h"
#include "app/StaticTextAccessible.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace olto {

namespace {
QAccessibleInterface *ourFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return nullptr;
    if (PressableAccessible::serves(item))
        return new PressableAccessible(item);
    if (SecretFieldAccessible::serves(item))
        return new SecretFieldAccessible(item);
    if (StaticTextAccessible::serves(item))
        return new StaticTextAccessible(item);
    return nullptr;
}

bool isIgnored(const QQuickItem *item)
{
    const QObject *properties = QuickItemAccessible::attachedAccessible(item);
    return properties && properties->property("ignored").toBool();
}

// The accessible elements under `item`: its nearest descendants that have one and are not ignored.
void collectChildren(const QQuickItem *item, QList<QAccessibleInterface *> &children)
{
    for (QQuickItem *child : item->childItems()) {
        QAccessibleInterface *element = isIgnored(child) ? nullptr : QAccessible::queryAccessibleInterface(child);
        if (element)
            children << element;
        else
            collectChildren(child, children);
    }
}
} // namespace

QuickItemAccessible::QuickItemAccessible(QQuickItem *item)
    : QAccessibleObject(item), m_item(item)
{
}

void QuickItemAccessible::install()
{
    QAccessible::removeFactory(&ourFactory);
    QAccessible::installFactory(&ourFactory);
}

QObject *QuickItemAccessible::attachedAccessible(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

bool QuickItemAccessible::isValid() const
{
    return !m_item.isNull();
}

QWindow *QuickItemAccessible::window() const
{
    return m_item ? m_item->window() : nullptr;
}

QObject *QuickItemAccessible::accessibleProperties() const
{
    return m_item ? attachedAccessible(m_item) : nullptr;
}

QAccessibleInterface *QuickItemAccessible::parent() const
{
    if (!m_item)
        return nullptr;
    for (QQuickItem *ancestor = m_item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (m_item->window() && ancestor == m_item->window()->contentItem())
            break;
        if (isIgnored(ancestor))
            continue;
        if (QAccessibleInterface *element = QAccessible::queryAccessibleInterface(ancestor))
            return element;
    }
    return m_item->window() ? QAccessible::queryAccessibleInterface(m_item->window()) : nullptr;
}

QList<QAccessibleInterface *> QuickItemAccessible::children() const
{
    QList<QAccessibleInterface *> list;
    if (m_item)
        collectChildren(m_item, list);
    return list;
}

QAccessibleInterface *QuickItemAccessible::child(int index) const
{
    const QList<QAccessibleInterface *> list = children();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

int QuickItemAccessible::childCount() const
{
    return int(children().size());
}

int QuickItemAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return int(children().indexOf(const_cast<QAccessibleInterface *>(child)));
}

QAccessibleInterface *QuickItemAccessible::childAt(int x, int y) const
{
    for (QAccessibleInterface *element : children())
        if (element->rect().contains(x, y))
            return element;
    return nullptr;
}

QString QuickItemAccessible::text(QAccessible::Text type) const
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

QRect QuickItemAccessible::rect() const
{
    if (!m_item || !m_item->window())
        return {};
    // The item's own frame: a text field's bounding rectangle is only its text (a pixel wide
    // while empty), which would send a reader's highlight and click beside the field.
    const QRectF scene = m_item->mapRectToScene(QRectF(0, 0, m_item->width(), m_item->height()));
    return QRect(m_item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QAccessible::State QuickItemAccessible::state() const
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
    return state;
}

} // namespace olto
