#pragma once

#include "platform/AccessibilityReader.h"
#include "voice/FocusedTextField.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace olto {

// The field words were said for: the window that held the keyboard and the element in it, as
// read when the user spoke.
struct PasteTarget {
    quint64 windowId = 0; // 0 when not known
    FocusedFieldIdentity field;
};

// The element that has the keyboard at the moment of a paste, and its text where it has any.
struct PasteFieldReading {
    FocusedElementLookup lookup;
    std::optional<AccessibleTextState> text;
};

// Reads it off the GUI thread (the other application may be slow to answer); past
// `deadlineSeconds` the answer is that of a failed lookup. GUI thread.
QCoro::Task<PasteFieldReading> readPasteField(double deadlineSeconds);

enum class PasteTargetMatch {
    same,    // the field the words were said for, as far as can be told
    changed, // another window, another element, or a password entry where plain words were said
    unknown, // the element that has the keyboard now could not be read
};

// Whether the keyboard is still where the words were said: the same window (`keyboardOwner`, the
// top-level window that holds it now), and the same accessible element when both readings name
// one. Without an element at the press, a password entry now is another field.
PasteTargetMatch matchPasteTarget(const PasteTarget &target, std::optional<quint64> keyboardOwner,
                                  const FocusedElementLookup &now);

// `text` as it goes in after `before` (what the field holds just before where it goes): with a
// space first where the words would otherwise run together. None goes after a space or an
// opening bracket or quote, before closing punctuation, or next to a script written without
// spaces between words (Chinese, Japanese, Thai…).
QString textJoinedAfter(const QString &before, const QString &text);

// Whether the text of the element at `busName`/`objectPath` changes from `before` within
// `boundSeconds` (on the scheduler's clock), looked at every `intervalSeconds` off the GUI
// thread. True as well when it can no longer be read: then it cannot be told. GUI thread.
QCoro::Task<bool> waitForTextChange(QString busName, QString objectPath, AccessibleTextState before,
                                    double boundSeconds, double intervalSeconds = 0.05);

} // namespace olto
