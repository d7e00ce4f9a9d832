#pragma once

#include "platform/ModifierFlags.h"

typedef struct _XDisplay Display;

namespace olto {

// Which X modifier bits (Shift, Lock, Control, Mod1…Mod5) carry which modifier on the server's
// current keymap: Alt is usually Mod1 and Super Mod4, but the keymap decides.
class X11ModifierMap {
public:
    void refresh(Display *display);
    ModifierFlags flagsFromXModifiers(unsigned xModifiers) const;
    unsigned xModifiersFromFlags(ModifierFlags flags) const;

private:
    unsigned m_altBits = 0, m_superBits = 0, m_numLockBits = 0, m_altGrBits = 0, m_hyperBits = 0;
};

} // namespace olto
