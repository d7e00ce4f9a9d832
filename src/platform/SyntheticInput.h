#pragma once

#include "platform/ModifierFlags.h"

namespace olto {

// Keyboard input made up by the program, delivered to whichever window has the keyboard focus.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Presses and releases `key` (a Qt::Key: letters, digits and the common named keys) so that the
    // focused window sees it with exactly `modifiers` held, whatever modifiers the user is holding
    // at the time. False when nothing could be sent (no display, unknown key).
    virtual bool sendKeyCombination(ModifierFlags modifiers, int key) = 0;

    // The process's input: the X11/XTest backend, unless a test installed another.
    static SyntheticInput &shared();
    static void setShared(SyntheticInput *input); // nullptr restores the default
};

} // namespace olto
