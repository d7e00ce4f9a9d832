#include "app/SecretFieldAccessible.h"

#include <QQuickItem>

namespace olto {

namespace {
// QQuickTextInput's echo modes: Normal, NoEcho, Password, PasswordEchoOnEdit.
constexpr int noEcho = 1;
constexpr int normalEcho = 0;
} // namespace

SecretFieldAccessible::SecretFieldAccessible(QQuickItem *item)
    : QuickItemAccessible(item)
{
}

bool SecretFieldAccessible::serves(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") && item->metaObject()->indexOfProperty("accessibleName") >= 0;
}

bool SecretFieldAccessible::isSecret() const
{
    return item() && item()->property("echoMode").toInt() != normalEcho;
}

QAccessible::Role SecretFieldAccessible::role() const
{
    return QAccessible::EditableText;
}

QString SecretFieldAccessible::text(QAccessible::Text type) const
{
    if (type != QAccessible::Name || !item())
        return QuickItemAccessible::text(type);
    return item()->property("accessibleName").toString();
}

QAccessible::State SecretFieldAccessible::state() const
{
    QAccessible::State state = QuickItemAccessible::state();
    const bool isReadOnly = item() && item()->property("readOnly").toBool();
    state.passwordEdit = isSecret();
    state.editable = !isReadOnly;
    state.readOnly = isReadOnly;
    state.selectableText = true;
    return state;
}

void *SecretFieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

int SecretFieldAccessible::characterCount() const
{
    if (!item() || item()->property("echoMode").toInt() == noEcho)
        return 0;
    return int(item()->property("text").toString().size());
}

QString SecretFieldAccessible::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    startOffset = qBound(0, startOffset, count);
    endOffset = endOffset < 0 ? count : qBound(startOffset, endOffset, count);
    if (!isSecret())
        return item()->property("text").toString().mid(startOffset, endOffset - startOffset);
    const QString ownMask = item()->property("passwordCharacter").toString();
    const QChar mask = ownMask.isEmpty() ? QChar(0x25CF) : ownMask.at(0);
    return QString(endOffset - startOffset, mask);
}

void SecretFieldAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex != 0 || !item())
        return;
    *startOffset = item()->property("selectionStart").toInt();
    *endOffset = item()->property("selectionEnd").toInt();
}

int SecretFieldAccessible::selectionCount() const
{
    if (!item())
        return 0;
    return item()->property("selectionStart").toInt() != item()->property("selectionEnd").toInt() ? 1 : 0;
}

void SecretFieldAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void SecretFieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && item())
        QMetaObject::invokeMethod(item(), "deselect");
}

void SecretFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0 && item())
        QMetaObject::invokeMethod(item(), "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
}

int SecretFieldAccessible::cursorPosition() const
{
    return item() ? item()->property("cursorPosition").toInt() : 0;
}

void SecretFieldAccessible::setCursorPosition(int position)
{
    if (item())
        item()->setProperty("cursorPosition", qBound(0, position, characterCount()));
}

QRectF SecretFieldAccessible::cursorRectangle(int position) const
{
    QRectF rectangle;
    if (item())
        QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, rectangle), Q_ARG(int, position));
    return rectangle;
}

QRect SecretFieldAccessible::characterRect(int offset) const
{
    if (!item() || offset < 0 || offset >= characterCount())
        return {};
    const QRectF from = cursorRectangle(offset);
    const QRectF to = cursorRectangle(offset + 1);
    const QRectF local(from.left(), from.top(), qMax<qreal>(0, to.left() - from.left()), from.height());
    const QPointF topLeft = item()->mapToGlobal(local.topLeft());
    return QRectF(topLeft, local.size()).toAlignedRect();
}

int SecretFieldAccessible::offsetAtPoint(const QPoint &point) const
{
    if (!item())
        return -1;
    const QPointF local = item()->mapFromGlobal(QPointF(point));
    if (!item()->contains(local))
        return -1;
    const int count = characterCount();
    for (int offset = 0; offset < count; ++offset)
        if (local.x() < cursorRectangle(offset + 1).left())
            return offset;
    return count;
}

void SecretFieldAccessible::scrollToSubstring(int startIndex, int)
{
    setCursorPosition(startIndex);
}

QString SecretFieldAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

QStringList SecretFieldAccessible::actionNames() const
{
    return {setFocusAction()};
}

void SecretFieldAccessible::doAction(const QString &actionName)
{
    if (actionName == setFocusAction() && item())
        item()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList SecretFieldAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}

} // namespace olto
