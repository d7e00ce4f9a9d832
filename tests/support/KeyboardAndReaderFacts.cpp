#include "support/KeyboardAndReaderFacts.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdlib>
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

QList<AccessibleFacts> accessibleFacts(QWindow *window, bool withHidden)
{
    QList<AccessibleFacts> facts;
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    std::function<void(QAccessibleInterface *, const QString &, const QString &)> walk =
        [&](QAccessibleInterface *element, const QString &parentRole, const QString &parentName) {
        if (!element || !element->isValid())
            return;
        const QAccessible::State state = element->state();
        if (state.invisible && !withHidden)
            return;
        AccessibleFacts fact;
        fact.isHidden = state.invisible;
        fact.role = QString::fromLatin1(roles.valueToKey(element->role()));
        fact.parentRole = parentRole;
        fact.parentName = parentName;
        fact.name = element->text(QAccessible::Name);
        fact.description = element->text(QAccessible::Description);
        fact.objectName = element->object() ? element->object()->objectName() : QString();
        if (QAccessibleActionInterface *actions = element->actionInterface())
            fact.actions = actions->actionNames();
        fact.isDisabled = state.disabled;
        fact.isSelectable = state.selectable;
        fact.isSelected = state.selected;
        fact.isFocusable = state.focusable;
        fact.isCheckable = state.checkable;
        fact.isChecked = state.checked;
        fact.isSecret = state.passwordEdit;
        fact.rect = element->rect();
        if (auto *item = qobject_cast<QQuickItem *>(element->object()); item && item->window()) {
            const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            fact.itemRect = QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
        }
        facts << fact;
        for (int i = 0; i < element->childCount(); ++i)
            walk(element->child(i), fact.role, fact.name);
    };
    walk(QAccessible::queryAccessibleInterface(window), QString(), QString());
    return facts;
}

AccessibleFacts accessibleFactsOf(QWindow *window, const QString &objectName)
{
    for (const AccessibleFacts &fact : accessibleFacts(window))
        if (fact.objectName == objectName)
            return fact;
    return {};
}

QStringList screenReaderFaults(QWindow *window)
{
    static const QStringList controls{"Button", "RadioButton", "CheckBox", "EditableText", "ComboBox", "PageTab",
                                       "Slider", "SpinBox", "Link", "ScrollBar"};
    static const QStringList buttons{"Button", "RadioButton", "CheckBox"};
    QStringList faults;
    QStringList buttonNames;
    for (const AccessibleFacts &fact : accessibleFacts(window)) {
        const QString which = fact.role + " \"" + fact.name + "\" (" + fact.objectName + ")";
        if (controls.contains(fact.role) && fact.name.trimmed().isEmpty())
            faults << "no name: " + which;
        // A scroll area is the pane its scroll bar belongs to: a reader says what scrolls there.
        if (fact.role == "ScrollBar" && fact.parentRole == "Pane" && fact.parentName.trimmed().isEmpty())
            faults << "a scroll area without a name around: " + which;
        if (buttons.contains(fact.role) && !fact.name.isEmpty()) {
            if (buttonNames.contains(fact.name))
                faults << "two buttons named \"" + fact.name + "\"";
            buttonNames << fact.name;
        }
        if (fact.role == "StaticText" && buttons.contains(fact.parentRole))
            faults << "a button's label read again: " + which;
        if (fact.role == "StaticText" && fact.isFocusable)
            faults << "a text offered to the keyboard: " + which;
        // A reader's highlight, a magnifier and a click through the reader go where the element
        // says it is: all of the control, not only the text inside it (a pixel of rounding aside).
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        const bool placed = near(fact.rect.x(), fact.itemRect.x()) && near(fact.rect.y(), fact.itemRect.y())
            && near(fact.rect.width(), fact.itemRect.width()) && near(fact.rect.height(), fact.itemRect.height());
        if (controls.contains(fact.role) && !fact.itemRect.isEmpty() && !placed)
            faults << QStringLiteral("placed at %1,%2 %3x%4 rather than its control's %5,%6 %7x%8: ")
                              .arg(fact.rect.x()).arg(fact.rect.y()).arg(fact.rect.width()).arg(fact.rect.height())
                              .arg(fact.itemRect.x()).arg(fact.itemRect.y()).arg(fact.itemRect.width()).arg(fact.itemRect.height())
                          + which;
    }
    return faults;
}

} // namespace olto::test
