#pragma once

#include "platform/PrimarySelection.h"

namespace olto::test {

// Reports `value` as the PRIMARY selection; setting it writes `value` unless `canBeSet` is false.
// Installed while alive.
class FakePrimarySelection : public PrimarySelection {
public:
    FakePrimarySelection() { PrimarySelection::setShared(this); }
    ~FakePrimarySelection() override { PrimarySelection::setShared(nullptr); }
    std::optional<QString> text() override { return value; }
    std::optional<QString> textOwnedBy(const ActiveWindowInfo &) override
    {
        return isOwnedByActiveApplication ? value : std::nullopt;
    }
    bool setText(const QString &text) override
    {
        if (!canBeSet)
            return false;
        value = text;
        return true;
    }
    std::optional<QString> value;
    bool canBeSet = true;
    bool isOwnedByActiveApplication = true;
};

} // namespace olto::test
