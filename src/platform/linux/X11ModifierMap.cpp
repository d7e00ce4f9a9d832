#include "platform/linux/X11ModifierMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace olto {

void X11ModifierMap::refresh(Display *display)
{
    auto bitsOf = [display](std::initializer_list<KeySym> syms) {
        unsigned bits = 0;
        for (KeySym sym : syms)
            bits |= XkbKeysymToModifiers(display, sym);
        return bits;
    };
    m_altBits = bitsOf({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    m_superBits = bitsOf({XK_Super_L, XK_Super_R});
    m_numLockBits = bitsOf({XK_Num_Lock});
    m_altGrBits = bitsOf({XK_ISO_Level3_Shift, XK_Mode_switch});
    // Many keymaps put Hyper on the same bit as Super; then it is Super.
    m_hyperBits = bitsOf({XK_Hyper_L, XK_Hyper_R}) & ~m_superBits;
}

ModifierFlags X11ModifierMap::flagsFromXModifiers(unsigned mods) const
{
    ModifierFlags flags;
    flags.setFlag(ModifierKey::Shift, mods & ShiftMask);
    flags.setFlag(ModifierKey::CapsLock, mods & LockMask);
    flags.setFlag(ModifierKey::Control, mods & ControlMask);
    flags.setFlag(ModifierKey::Alt, mods & m_altBits);
    flags.setFlag(ModifierKey::Super, mods & m_superBits);
    flags.setFlag(ModifierKey::NumLock, mods & m_numLockBits);
    flags.setFlag(ModifierKey::AltGr, mods & m_altGrBits);
    flags.setFlag(ModifierKey::Hyper, mods & m_hyperBits);
    return flags;
}

unsigned X11ModifierMap::xModifiersFromFlags(ModifierFlags flags) const
{
    // One bit per modifier is enough to describe it in an event's state.
    auto lowest = [](unsigned bits) { return bits & (~bits + 1); };
    unsigned mods = 0;
    if (flags.testFlag(ModifierKey::Shift))
        mods |= ShiftMask;
    if (flags.testFlag(ModifierKey::CapsLock))
        mods |= LockMask;
    if (flags.testFlag(ModifierKey::Control))
        mods |= ControlMask;
    if (flags.testFlag(ModifierKey::Alt))
        mods |= lowest(m_altBits);
    if (flags.testFlag(ModifierKey::Super))
        mods |= lowest(m_superBits);
    if (flags.testFlag(ModifierKey::NumLock))
        mods |= lowest(m_numLockBits);
    if (flags.testFlag(ModifierKey::AltGr))
        mods |= lowest(m_altGrBits);
    if (flags.testFlag(ModifierKey::Hyper))
        mods |= lowest(m_hyperBits);
    return mods;
}

} // namespace olto
