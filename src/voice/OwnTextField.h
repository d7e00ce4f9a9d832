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

// Whether `item` takes typed text now: it says it takes input and is not read-only.
bool isEditableTextItem(QObject *item);

// Types `text` into `item` as committed input, as a keyboard's input method would: it replaces
// the selection and is held to the field's own limits. False when the item is gone or takes no
// text.
bool insertIntoOwnTextField(QObject *item, const QString &text);

// What became of words dictated into a field of ours.
enum class OwnFieldDictation {
    inserted,
    gone,        // the item is gone or takes no text any more
    notInserted, // it took the words and its text did not change (full, or it refused them)
};

// Dictated words into `item`: after a space where the language puts one between them and the
// words before (unless `isSecret`), then checked against the field's text, where it says it.
OwnFieldDictation dictateIntoOwnTextField(QObject *item, const QString &text, bool isSecret);

} // namespace olto
