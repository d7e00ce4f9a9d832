#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace olto {

// The user's choice of colour for the companion cursor and everything drawn in its style.
// Stored as its raw value under the user default "oltoCursorColor".
enum class OltoCursorColor { blue, red, yellow, green };

namespace OltoCursorColors {
inline constexpr auto userDefaultsKey = "oltoCursorColor";

// blue, red, yellow, green: the order of the panel's swatches.
QList<OltoCursorColor> allCases();
// "blue", "red", "yellow" or "green".
QString rawValue(OltoCursorColor color);
// The case whose raw value equals `raw` exactly (case-sensitive, untrimmed), else none.
std::optional<OltoCursorColor> fromRaw(const QString &raw);
// The opaque sRGB display colour.
QColor color(OltoCursorColor color);
// The stored choice, read on every call; blue when the key is missing or holds anything else.
OltoCursorColor current();
} // namespace OltoCursorColors

} // namespace olto
