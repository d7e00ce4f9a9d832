#include "voice/OwnTextField.h"

#include "platform/ActiveWindowReader.h"
#include "voice/PasteTarget.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QWindow>

namespace olto {

namespace {

bool takesText(QObject *item, Qt::InputMethodHints *hints = nullptr)
{
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly | Qt::ImHints);
    QCoreApplication::sendEvent(item, &query);
    if (hints)
        *hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    return query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
}

// Shown to the user: the item and everything around it visible, in a shown window (what the
// accessibility tree calls showing). Qt Quick can leave the focus on a field whose form was
// hidden; what is dictated must not go where nobody sees it.
bool isShown(QObject *item)
{
    if (!item->property("visible").toBool())
        return false;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return !accessible || !accessible->state().invisible;
}

// The item's text as input methods see it; none when it does not say.
std::optional<QString> surroundingText(QObject *item, int *insertion = nullptr)
{
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    QCoreApplication::sendEvent(item, &query);
    const QVariant text = query.value(Qt::ImSurroundingText);
    if (!text.isValid())
        return std::nullopt;
    if (insertion) {
        const QVariant cursor = query.value(Qt::ImCursorPosition), anchor = query.value(Qt::ImAnchorPosition);
        const int at = cursor.isValid() ? cursor.toInt() : int(text.toString().size());
        *insertion = anchor.isValid() ? std::min(at, anchor.toInt()) : at;
    }
    return text.toString();
}

} // namespace

bool isOwnWindowHoldingKeyboard()
{
    if (!qGuiApp || !QGuiApplication::focusWindow())
        return false;
    // Qt can still name a window of ours as focused a moment after the keyboard went elsewhere
    // (a click on the desktop): the X server says who holds it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const std::optional<ActiveWindowInfo> owner = ActiveWindowReader::shared().keyboardOwner();
        return owner && owner->processId == QCoreApplication::applicationPid();
    }
    return true;
}

std::optional<OwnTextField> ownFocusedTextField()
{
    if (!isOwnWindowHoldingKeyboard())
        return std::nullopt;
    QObject *item = QGuiApplication::focusObject();
    Qt::InputMethodHints hints;
    if (!item || !takesText(item, &hints) || !isShown(item))
        return std::nullopt;
    OwnTextField field;
    field.item = item;
    field.info.isTextInput = true;
    field.info.isPasswordField = hints.testFlag(Qt::ImhHiddenText);
    const QVariant placeholder = item->property("placeholderText");
    if (placeholder.isValid())
        field.info.placeholderText = placeholder.toString();
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item)) {
        const QString description = accessible->text(QAccessible::Description);
        const QString name = accessible->text(QAccessible::Name);
        if (!description.isEmpty())
            field.info.fieldLabel = description;
        else if (!name.isEmpty())
            field.info.fieldLabel = name;
    }
    return field;
}

bool isEditableTextItem(QObject *item)
{
    return item && takesText(item);
}

bool insertIntoOwnTextField(QObject *item, const QString &text)
{
    if (!item || !takesText(item))
        return false;
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(item, &commit);
    return true;
}

OwnFieldDictation dictateIntoOwnTextField(QObject *item, const QString &text, bool isSecret)
{
    if (!item || !takesText(item))
        return OwnFieldDictation::gone;
    int insertion = 0;
    const std::optional<QString> before = surroundingText(item, &insertion);
    QString words = text;
    if (before && !isSecret)
        words = textJoinedAfter(before->left(std::clamp(insertion, 0, int(before->size()))), text);
    if (!insertIntoOwnTextField(item, words))
        return OwnFieldDictation::gone;
    // The commit is handled before sending returns, so the text has already changed, or never will.
    if (before && item && surroundingText(item) == before)
        return OwnFieldDictation::notInserted;
    return OwnFieldDictation::inserted;
}

} // namespace olto
