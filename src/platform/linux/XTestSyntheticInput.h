#pragma once

#include "platform/SyntheticInput.h"

#include <set>
#include <vector>

namespace olto {

// Synthetic keys on X11, through XTest like real typing.
class XTestSyntheticInput : public SyntheticInput {
public:
    // When the user holds modifiers the combination must not have (say the Ctrl+Alt of a chord
    // while Ctrl+C must arrive), their keys are let go through XTest for the combination and held
    // again right after it, so every toolkit (those reading XInput 2 too) sees exactly the
    // combination, and the user's chord is still held when it is over.
    bool sendKeyCombination(ModifierFlags modifiers, int key) override;
    // Pointer events go through XTest in root-window pixels: Qt's logical position of the point
    // times the device pixel ratio.
    bool movePointer(GlobalPoint point) override;
    bool sendButton(int button, bool isPress) override;
    bool sendWheelSteps(int button, int steps) override;
    bool sendKey(int keycode, ModifierFlags modifiers, bool isPress) override;
    // Each character through the key that gives it, with Shift where its second level does; a
    // character that no key gives is given to a key the keyboard leaves empty, which keeps it
    // for the next time. Nothing is typed while the user holds a modifier: it would turn letters
    // into shortcuts.
    bool typeText(const QString &text) override;

protected:
    // One XTest key or button event, checked with the server; false when it was refused. Every
    // press and release goes through these, so a failure is seen wherever it happens.
    virtual bool postKeyEvent(unsigned keycode, bool isPress);
    virtual bool postButtonEvent(unsigned button, bool isPress);

private:
    // The key (and whether Shift is needed) that gives `keysym`; 0 when none can be had.
    std::pair<unsigned, bool> keyFor(unsigned long keysym);

    // Tells our own key listeners that the keys sent so far were ours; `ownModifiers` are the
    // modifiers they pressed or released.
    void passOverOwnKeys(ModifierFlags ownModifiers);
    // Lets go of `keycode` and then of every key in `modifierCodes`, last first, each tried even
    // when an earlier one failed, so a failure never leaves a key held; true when all went.
    bool releaseKeys(unsigned keycode, const std::vector<unsigned char> &modifierCodes);
    bool releaseModifiers(const std::vector<unsigned char> &modifierCodes);
    // Presses a modifier key for a key of ours (see m_restoredKeys).
    bool pressModifierKey(unsigned char keycode);

    // The modifier keys a key press held down, let go by its release.
    std::vector<unsigned char> m_pressedModifierCodes;
    ModifierFlags m_pressedModifiers;
    // Empty keys given a character by `keyFor`, the oldest first.
    std::vector<std::pair<unsigned char, unsigned long>> m_borrowedKeys;
    // A key press went through XTest: its release must go the same way, whatever the keyboard's
    // state reads then.
    bool m_isKeyHeldThroughXTest = false;
    // The user's keys let go for a combination and pressed again through XTest for them.
    std::set<unsigned char> m_restoredKeys;
};

} // namespace olto
