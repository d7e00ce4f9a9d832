#pragma once

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QObject>
#include <QString>

namespace olto::test {

// An object that takes text as a Qt text item does, through input method events: it answers the
// queries for whether it takes text (and whether it hides it) and for its text, with the cursor
// at its end, and appends what is committed, up to `maxLength` characters as a line edit does.
class InputMethodTextItem : public QObject {
public:
    QString text;
    bool isReadOnly = false;
    bool isHidden = false; // a password field
    int maxLength = 32767;

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::InputMethodQuery) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            query->setValue(Qt::ImEnabled, true);
            query->setValue(Qt::ImReadOnly, isReadOnly);
            query->setValue(Qt::ImHints, int(isHidden ? Qt::ImhHiddenText : Qt::ImhNone));
            query->setValue(Qt::ImSurroundingText, text);
            query->setValue(Qt::ImCursorPosition, int(text.size()));
            query->setValue(Qt::ImAnchorPosition, int(text.size()));
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            if (!isReadOnly)
                text += static_cast<QInputMethodEvent *>(event)->commitString().left(maxLength - text.size());
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace olto::test
