#pragma once

#include "platform/ModifierFlags.h"

#include <QString>
#include <optional>

namespace olto {

// How the computer tool reads a key the model names in plain words, alone ("Return", "f5") or as
// a combination joined by plus signs ("cmd+shift+t"). Keys are found by their position on the
// keyboard (X keycode = evdev code + 8), never by the symbols of the current layout, so "shift+1"
// presses Shift and the key labelled 1 whatever that types.
namespace AgentKeyNames {

struct ParsedKey {
    QString keyName;             // lower-cased, untrimmed: the last piece, or the whole text
    std::optional<int> keycode;  // none when the name is in neither table
    ModifierFlags modifiers;     // the union of every modifier word before the key
};

// Lower-cases `keyText`, splits it at every "+" dropping empty pieces and reads the last piece as
// the key and the others as modifier words ("cmd"/"command" and "ctrl"/"control" are Control,
// "option"/"alt" Alt, "shift" Shift; any other word is ignored).
ParsedKey parse(const QString &keyText);

// The keycode of one of the 39 key names or 26 letters; none for anything else.
std::optional<int> keycode(const QString &lowerCaseName);

QString missingKeyText();
QString unknownKeyText(const QString &keyName, const QString &keyText);
QString failedKeyText(const QString &keyText);
QString pressedText(const QString &keyText);

} // namespace AgentKeyNames

} // namespace olto
