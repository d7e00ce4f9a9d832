#pragma once

#include "platform/SyntheticInput.h"

#include <QList>
#include <utility>

namespace olto::test {

// Records synthetic key combinations instead of sending them. Installed while alive.
class FakeSyntheticInput : public SyntheticInput {
public:
    FakeSyntheticInput() { SyntheticInput::setShared(this); }
    ~FakeSyntheticInput() override { SyntheticInput::setShared(nullptr); }
    bool sendKeyCombination(ModifierFlags modifiers, int key) override
    {
        sent.append({modifiers, key});
        return true;
    }
    QList<std::pair<ModifierFlags, int>> sent;
};

} // namespace olto::test
