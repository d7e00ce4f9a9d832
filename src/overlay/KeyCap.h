#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// One key of the keyboard hint. A key with neither a `keyID` nor a `symbol` is a blank cap that
// never lights.
struct KeyCap {
    QUuid id;
    std::optional<QString> keyID; // the name shortcut hints light it by
    std::optional<QString> symbol; // what is written on it
    double widthUnits = 1; // 1 = a letter key
};

// The keyboard of the hint: 5 rows of 14.5 units each, top to bottom, keys left to right; only
// Shift, Ctrl and Alt carry a name. Made once per process.
const QList<QList<KeyCap>> &keyboardHintRows();

} // namespace olto
