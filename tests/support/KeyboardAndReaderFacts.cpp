#include "support/KeyboardAndReaderFacts.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

namespace olto::test {

namespace {
QString nameOf(const QQuickItem *item)
{
    if (!item)
        return QStringLiteral("<none>");
    if (!item->objectName().isEmpty())
        return item->objectName();
    return QLatin1Char('<') + QString::fromLatin1(item->metaObject()->className()) + QLatin1Char('>');
}
} // namespace

QStringList tabChain(QQuickWindow *window, int maxPresses)
{
    QStringList visited;
    QQuickItem *first = nullptr;
    for (int press = 0; press < maxPresses; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QQuickItem *focused = window->activeFocusItem();
        if (!focused || focused == window->contentItem())
            break;
        if (focused == first)
            break;
        if (!first)
            first = focused;
        visited << nameOf(focused);
    }
    return visited;
}

QList<AccessibleFacts> accessibleFacts(QWindow *window)
{
    QList<AccessibleFacts> facts;
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *element) {
        if (!element || !element->isValid())
            return;
        const QAccessible::State state = element->state();
        if (state.invisible)
            return;
        AccessibleFacts fact;
        fact.role = QString::fromLatin1(roles.valueToKey(element->role()));
        fact.name = element->text(QAccessible::Name);
        fact.description = element->text(QAccessible::Description);
        fact.objectName = element->object() ? element->object()->objectName() : QString();
        if (QAccessibleActionInterface *actions = element->actionInterface())
            fact.actions = actions->actionNames();
        fact.isDisabled = state.disabled;
        fact.isSelectable = state.selectable;
        fact.isSelected = state.selected;
        facts << fact;
        for (int i = 0; i < element->childCount(); ++i)
            walk(element->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return facts;
}

AccessibleFacts accessibleFactsOf(QWindow *window, const QString &objectName)
{
    for (const AccessibleFacts &fact : accessibleFacts(window))
        if (fact.objectName == objectName)
            return fact;
    return {};
}

} // namespace olto::test
