#pragma once

#include <QString>
#include <optional>

namespace olto {

// The desktop's PRIMARY selection: the text most recently selected in any application.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // The selection's text, or none (no owner, not text, owner did not answer in time).
    virtual std::optional<QString> text() = 0;

    // The process's reader: the X11 backend, unless a test installed another.
    static PrimarySelection &shared();
    static void setShared(PrimarySelection *selection); // nullptr restores the default
};

} // namespace olto
