#pragma once

#include <QFlags>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace olto {

// The keyboard's modifiers as the desktop reports them, independent of which physical key (left or
// right) or which X modifier bit carries them on the current keymap.
enum class ModifierKey : unsigned {
    CapsLock = 0x01,
    Shift = 0x02,
    Control = 0x04,
    Alt = 0x08,
    Super = 0x10,
    NumLock = 0x20,
    AltGr = 0x40, // ISO_Level3_Shift / Mode_switch
    Hyper = 0x80,
};
Q_DECLARE_FLAGS(ModifierFlags, ModifierKey)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierFlags)

// "[control, option]"-style text for log lines, in a fixed order.
inline QString describeModifierFlags(ModifierFlags flags)
{
    static const std::pair<ModifierKey, const char *> names[] = {
        {ModifierKey::CapsLock, "capsLock"}, {ModifierKey::Shift, "shift"},   {ModifierKey::Control, "control"},
        {ModifierKey::Alt, "alt"},           {ModifierKey::Super, "super"},   {ModifierKey::NumLock, "numLock"},
        {ModifierKey::AltGr, "altGr"},       {ModifierKey::Hyper, "hyper"},
    };
    QStringList parts;
    for (const auto &[key, name] : names) {
        if (flags.testFlag(key))
            parts << QString::fromLatin1(name);
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace olto

Q_DECLARE_METATYPE(olto::ModifierFlags)
