#pragma once

#include "voice/FocusedTextField.h"

#include <QObject>
#include <QPointer>
#include <optional>

namespace olto {

// A text field of Olto's own that has the keyboard (the panel's key fields, the skill editor):
// what a chord pressed there dictates goes straight into it, never through the clipboard and
// never into another window.
struct OwnTextField {
    QPointer<QObject> item; // the focused item; null once it is gone
    FocusedTextInputInfo info;
};

// Whether a window of this process holds the keyboard (the panel, with or without a field
// focused). GUI thread.
bool isOwnWindowHoldingKeyboard();

// The editable text item focused in the window of this process that holds the keyboard; none
// when no window of ours holds it, or the focused item takes no text, is read-only or is not
// shown. GUI thread.
std::optional<OwnTextField> ownFocusedTextField();

// Types `text` into `item` as committed input, as a keyboard's input method would: it replaces
// the selection and is held to the field's own limits. False when the item is gone or takes no
// text.
bool insertIntoOwnTextField(QObject *item, const QString &text);

} // namespace olto
