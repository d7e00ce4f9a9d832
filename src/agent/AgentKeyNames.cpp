#include "agent/AgentKeyNames.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace olto::AgentKeyNames {

namespace {

// X keycodes of the US keyboard's positions (evdev code + 8).
const QHash<QString, int> &namedKeys()
{
    static const QHash<QString, int> keys = {
        {QStringLiteral("return"), 36},    {QStringLiteral("enter"), 36},      {QStringLiteral("escape"), 9},
        {QStringLiteral("esc"), 9},        {QStringLiteral("tab"), 23},        {QStringLiteral("space"), 65},
        {QStringLiteral("delete"), 22},    {QStringLiteral("backspace"), 22},  {QStringLiteral("forwarddelete"), 119},
        {QStringLiteral("up"), 111},       {QStringLiteral("down"), 116},      {QStringLiteral("left"), 113},
        {QStringLiteral("right"), 114},    {QStringLiteral("home"), 110},      {QStringLiteral("end"), 115},
        {QStringLiteral("pageup"), 112},   {QStringLiteral("pagedown"), 117},  {QStringLiteral("f1"), 67},
        {QStringLiteral("f2"), 68},        {QStringLiteral("f3"), 69},         {QStringLiteral("f4"), 70},
        {QStringLiteral("f5"), 71},        {QStringLiteral("f6"), 72},         {QStringLiteral("f7"), 73},
        {QStringLiteral("f8"), 74},        {QStringLiteral("f9"), 75},         {QStringLiteral("f10"), 76},
        {QStringLiteral("f11"), 95},       {QStringLiteral("f12"), 96},        {QStringLiteral("0"), 19},
        {QStringLiteral("1"), 10},         {QStringLiteral("2"), 11},          {QStringLiteral("3"), 12},
        {QStringLiteral("4"), 13},         {QStringLiteral("5"), 14},          {QStringLiteral("6"), 15},
        {QStringLiteral("7"), 16},         {QStringLiteral("8"), 17},          {QStringLiteral("9"), 18},
    };
    return keys;
}

const QHash<QString, int> &letterKeys()
{
    static const QHash<QString, int> keys = {
        {QStringLiteral("a"), 38}, {QStringLiteral("b"), 56}, {QStringLiteral("c"), 54}, {QStringLiteral("d"), 40},
        {QStringLiteral("e"), 26}, {QStringLiteral("f"), 41}, {QStringLiteral("g"), 42}, {QStringLiteral("h"), 43},
        {QStringLiteral("i"), 31}, {QStringLiteral("j"), 44}, {QStringLiteral("k"), 45}, {QStringLiteral("l"), 46},
        {QStringLiteral("m"), 58}, {QStringLiteral("n"), 57}, {QStringLiteral("o"), 32}, {QStringLiteral("p"), 33},
        {QStringLiteral("q"), 24}, {QStringLiteral("r"), 27}, {QStringLiteral("s"), 39}, {QStringLiteral("t"), 28},
        {QStringLiteral("u"), 30}, {QStringLiteral("v"), 55}, {QStringLiteral("w"), 25}, {QStringLiteral("x"), 53},
        {QStringLiteral("y"), 29}, {QStringLiteral("z"), 52},
    };
    return keys;
}

std::optional<ModifierKey> modifierOf(const QString &word)
{
    if (word == QLatin1String("cmd") || word == QLatin1String("command") || word == QLatin1String("ctrl")
        || word == QLatin1String("control"))
        return ModifierKey::Control;
    if (word == QLatin1String("option") || word == QLatin1String("alt"))
        return ModifierKey::Alt;
    if (word == QLatin1String("shift"))
        return ModifierKey::Shift;
    return std::nullopt;
}

} // namespace

std::optional<int> keycode(const QString &lowerCaseName)
{
    if (auto it = namedKeys().constFind(lowerCaseName); it != namedKeys().constEnd())
        return *it;
    if (auto it = letterKeys().constFind(lowerCaseName); it != letterKeys().constEnd())
        return *it;
    return std::nullopt;
}

ParsedKey parse(const QString &keyText)
{
    const QString lower = keyText.toLower();
    const QStringList pieces = lower.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    ParsedKey parsed;
    parsed.keyName = pieces.isEmpty() ? lower : pieces.last();
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        if (const std::optional<ModifierKey> modifier = modifierOf(pieces.at(i)))
            parsed.modifiers |= *modifier;
    }
    parsed.keycode = keycode(parsed.keyName);
    return parsed;
}

QString missingKeyText()
{
    return QStringLiteral("Missing 'key' parameter.");
}

QString unknownKeyText(const QString &keyName, const QString &keyText)
{
    return QStringLiteral("Unknown key '") + keyName + QStringLiteral("' in combo '") + keyText
        + QStringLiteral("'. Supported: letters a-z, numbers 0-9, return, escape, tab, space, delete, arrow keys, "
                         "f1-f12, and modifier prefixes cmd/shift/option/ctrl.");
}

QString failedKeyText(const QString &keyText)
{
    return QStringLiteral("Failed to create CGEvent for key '") + keyText + QStringLiteral("'.");
}

QString pressedText(const QString &keyText)
{
    return QStringLiteral("Pressed: ") + keyText;
}

} // namespace olto::AgentKeyNames
