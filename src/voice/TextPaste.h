#pragma once

#include "voice/FocusedTextField.h"
#include "voice/PasteTarget.h"

#include <QCoroTask>
#include <QString>

namespace olto {

// What became of a paste.
enum class PasteOutcome {
    sent,            // the paste keys (or the typed text) went to the window that holds the keyboard
    noKeyboardOwner, // no window holds the keyboard: no key was sent
    failed,          // keys could not be sent (no display, keys refused)
    // With a target (PasteOptions::target):
    fieldChanged,     // the keyboard is in another field than the one the text is for: nothing was sent
    fieldUnconfirmed, // a secret, and the field that has the keyboard could not be read: nothing was sent
    notInserted,      // the keys went, and the field's text did not change (a read-only view)
};

struct PasteOptions {
    // The text is a secret (said into a password field): the clipboard gets it only for as long as
    // the window takes to fetch it, marked for clipboard managers to leave alone, and then holds
    // again what it held before (or nothing, when that could not be read). A window pasting from
    // PRIMARY gets it typed instead, so PRIMARY never holds it.
    bool isSecret = false;
    // How long the paste keys stay down; 0 sends press and release back to back.
    double keyHoldSeconds = 0;
    // How long after the clipboard (or PRIMARY) is filled the paste keys go: the selection must
    // have reached the X server, and the window must be ready for them.
    double clipboardSettleSeconds = 0.05;
    // The field the text is for (a dictation). Then, before anything is put anywhere, the field
    // that has the keyboard is read: another one gets nothing (plain text is left on CLIPBOARD,
    // a secret nowhere), the text joins the words before it in that field with a space where
    // the language puts one (a secret as it is), and the paste counts as sent only once the
    // field's text changed (when its text can be read).
    std::optional<PasteTarget> target;
    // With a target: how long the window has to take the focus back before the field is read.
    double focusSettleSeconds = 0;
};

// How long a paste's field lookup may take, and how long after the keys a field's text has to
// change before the paste counts as not taken.
inline constexpr double maxPasteFieldLookupSeconds = 1.5;
inline constexpr double maxPasteLandingSeconds = 3.0;

// What became of a paste, and the text as it went: for a terminal, its line breaks made spaces.
struct PasteResult {
    PasteOutcome outcome = PasteOutcome::failed;
    QString text;
};

// The text as it goes to a window that pastes with `method`: into a terminal every line break is
// a space, since a line break is Return there and Return runs what is on the command line
// (shells without bracketed paste, ssh sessions, REPLs). Elsewhere the text is left as it is.
QString textForPasteMethod(const QString &text, PasteMethod method);

// Pastes `text` into the window that holds the keyboard, the way that window pastes: the text is
// put on CLIPBOARD (and on PRIMARY for a window that pastes from there), the window's paste keys
// follow once this process's selection has reached the X server, or the text is typed key by
// key where no paste key is known. With no window holding the keyboard nothing is sent, and the
// text (unless secret) is left on CLIPBOARD. `sent` does not prove that the window took it.
// A secret first reads what CLIPBOARD holds, to give it back, without holding the GUI thread;
// an owner that does not answer within a second gets an empty clipboard after the paste instead.
// GUI thread. Waits go through the scheduler.
QCoro::Task<PasteResult> pasteText(QString text, PasteOptions options = {});

} // namespace olto
