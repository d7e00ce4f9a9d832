#pragma once

#include "core/ScreenGeometry.h"
#include "platform/ModifierFlags.h"

namespace olto {

// Keyboard and pointer input made up by the program. Keys go to whichever window has the keyboard
// focus, pointer buttons and wheel steps to the window under the pointer. Every call answers false
// when nothing could be sent (no display, no input extension, a value that is not a place on the
// desktop); the default of each pointer and key call is that answer, for backends without them.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Presses and releases `key` (a Qt::Key: letters, digits and the common named keys) so that the
    // focused window sees it with exactly `modifiers` held, whatever modifiers the user is holding
    // at the time. False when nothing could be sent (no display, unknown key).
    virtual bool sendKeyCombination(ModifierFlags modifiers, int key) = 0;

    // Moves the pointer to `point` (global screen points).
    virtual bool movePointer(GlobalPoint point)
    {
        (void)point;
        return false;
    }
    // Presses or releases pointer button `button` where the pointer is: 1 left, 2 middle, 3 right.
    virtual bool sendButton(int button, bool isPress)
    {
        (void)button;
        (void)isPress;
        return false;
    }
    // `steps` clicks of the wheel where the pointer is, each one press and release of `button`:
    // 4 up, 5 down, 6 left, 7 right.
    virtual bool sendWheelSteps(int button, int steps)
    {
        (void)button;
        (void)steps;
        return false;
    }
    // One half of a key press by the key's position on the keyboard (`keycode` is the evdev code
    // + 8, so the layout's symbols do not matter), with exactly `modifiers` held: a press holds the
    // modifiers down first, a release lets them go after the key, in reverse order.
    virtual bool sendKey(int keycode, ModifierFlags modifiers, bool isPress)
    {
        (void)keycode;
        (void)modifiers;
        (void)isPress;
        return false;
    }

    // Types `text` into the focused window key by key, as if the user typed it, with no modifier
    // of the user's in the way; characters the keyboard has no key for are typed all the same.
    // False when any part of it could not be sent.
    virtual bool typeText(const QString &text)
    {
        (void)text;
        return false;
    }

    // The process's input: the X11/XTest backend, unless a test installed another.
    static SyntheticInput &shared();
    static void setShared(SyntheticInput *input); // nullptr restores the default
};

} // namespace olto
