#pragma once

#include "platform/PrimarySelection.h"

namespace olto::test {

// Reports `value` as the PRIMARY selection. Installed while alive.
class FakePrimarySelection : public PrimarySelection {
public:
    FakePrimarySelection() { PrimarySelection::setShared(this); }
    ~FakePrimarySelection() override { PrimarySelection::setShared(nullptr); }
    std::optional<QString> text() override { return value; }
    std::optional<QString> textOwnedBy(const ActiveWindowInfo &) override
    {
        return isOwnedByActiveApplication ? value : std::nullopt;
    }
    std::optional<QString> value;
    bool isOwnedByActiveApplication = true;
};

} // namespace olto::test
