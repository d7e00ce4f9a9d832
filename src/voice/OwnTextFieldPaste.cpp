#include "voice/OwnTextFieldPaste.h"

#include "core/ConsoleLine.h"
#include "platform/ClipboardReader.h"
#include "voice/OwnTextField.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace olto {

OwnTextFieldPaste::OwnTextFieldPaste(QObject *parent) : QObject(parent) {}

void OwnTextFieldPaste::install()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool OwnTextFieldPaste::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
        return false;
    // The window hands the keys on to its focused item; only that delivery is the field's.
    if (!qGuiApp || watched != QGuiApplication::focusObject() || !isEditableTextItem(watched))
        return false;
    const QString text = QStringLiteral("text/plain");
    const QPointer<QObject> field(watched);
    ClipboardReader::shared()
        .read({text}, ClipboardReader::maxOwnerAnswerSeconds)
        .then(this, [field, text](const std::optional<ClipboardContents> &contents) {
            if (!contents) {
                consoleLine(QStringLiteral("⚠️ Paste: the clipboard's owner did not answer in time — nothing was pasted"));
                return;
            }
            const QString pasted = QString::fromUtf8(contents->value(text));
            if (field && !pasted.isEmpty())
                insertIntoOwnTextField(field, pasted);
        });
    return true;
}

} // namespace olto
