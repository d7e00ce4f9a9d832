#pragma once

#include "platform/SyntheticInput.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace olto::test {

// Records synthetic input instead of sending it. Installed while alive. Pointer and key events go
// to `events` as lines ("move 720,450", "button 1 down", "wheel 5 x3", "key 38 down [control]"),
// key combinations to `sent` and typed texts to `typedTexts`; with `isAvailable` false every
// pointer and key call answers false and records nothing; with
// `failsReleases` true every button and key release is recorded but answers false.
class FakeSyntheticInput : public SyntheticInput {
public:
    FakeSyntheticInput() { SyntheticInput::setShared(this); }
    ~FakeSyntheticInput() override { SyntheticInput::setShared(nullptr); }
    bool sendKeyCombination(ModifierFlags modifiers, int key) override
    {
        if (!isAvailable)
            return false;
        sent.append({modifiers, key});
        return true;
    }
    bool typeText(const QString &text) override
    {
        if (!isAvailable)
            return false;
        typedTexts.append(text);
        return true;
    }
    bool movePointer(GlobalPoint point) override
    {
        if (!isAvailable)
            return false;
        movedTo.append(point);
        events << QStringLiteral("move %1,%2").arg(point.x).arg(point.y);
        return true;
    }
    bool sendButton(int button, bool isPress) override
    {
        if (!isAvailable)
            return false;
        events << QStringLiteral("button %1 %2").arg(button).arg(isPress ? "down" : "up");
        return isPress || !failsReleases;
    }
    bool sendWheelSteps(int button, int steps) override
    {
        if (!isAvailable)
            return false;
        events << QStringLiteral("wheel %1 x%2").arg(button).arg(steps);
        return true;
    }
    bool sendKey(int keycode, ModifierFlags modifiers, bool isPress) override
    {
        if (!isAvailable)
            return false;
        events << QStringLiteral("key %1 %2 %3").arg(keycode).arg(isPress ? "down" : "up",
                                                              describeModifierFlags(modifiers));
        return isPress || !failsReleases;
    }

    QList<std::pair<ModifierFlags, int>> sent;
    QStringList typedTexts;
    bool isAvailable = true;
    bool failsReleases = false;
    QList<GlobalPoint> movedTo;
    QStringList events;
};

} // namespace olto::test
