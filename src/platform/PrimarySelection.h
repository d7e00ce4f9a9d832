#pragma once

#include "platform/ActiveWindowReader.h"

#include <QString>
#include <optional>

namespace olto {

// The desktop's PRIMARY selection: the text most recently selected in any application.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // The selection's text, or none (no owner, not text, owner did not answer in time).
    virtual std::optional<QString> text() = 0;
    // The selection's text only when it was made in the application of `activeWindow` (its
    // owner is a window of the same X client or of the same process); none otherwise, so text
    // selected long ago in another window is never taken for the current selection.
    virtual std::optional<QString> textOwnedBy(const ActiveWindowInfo &activeWindow) = 0;

    // Makes this process the owner of PRIMARY with `text`, so a middle click or Shift+Insert in
    // another application pastes it; false when the selection could not be taken.
    virtual bool setText(const QString &text) = 0;

    // The process's reader: the X11 backend, unless a test installed another.
    static PrimarySelection &shared();
    static void setShared(PrimarySelection *selection); // nullptr restores the default
};

} // namespace olto
