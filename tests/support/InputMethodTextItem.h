#pragma once

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QObject>
#include <QString>

namespace olto::test {

// An object that takes text as a Qt text item does, through input method events: it answers the
// queries for whether it takes text (and whether it hides it) and appends what is committed.
class InputMethodTextItem : public QObject {
public:
    QString text;
    bool isReadOnly = false;
    bool isHidden = false; // a password field

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::InputMethodQuery) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            query->setValue(Qt::ImEnabled, true);
            query->setValue(Qt::ImReadOnly, isReadOnly);
            query->setValue(Qt::ImHints, int(isHidden ? Qt::ImhHiddenText : Qt::ImhNone));
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            if (!isReadOnly)
                text += static_cast<QInputMethodEvent *>(event)->commitString();
            return true;
        }
        return QObject::event(event);
    }
};

} // namespace olto::test
