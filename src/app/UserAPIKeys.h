#pragma once

#include <QString>
#include <optional>

namespace olto {

// The user's own service keys ("anthropic", "elevenlabs"), one secret per account under the
// service "io.kelzo.olto.userapikeys". Neither function reports errors: a failed read is a
// missing key.

inline constexpr auto userAPIKeysService = "io.kelzo.olto.userapikeys";

// The stored key, or none when there is none, the store cannot be read or the value is not UTF-8.
std::optional<QString> loadUserAPIKey(const QString &account);

// Stores the trimmed key in place of any earlier one; no key, or one that is blank after
// trimming, removes it. A failed store keeps the key that was there before.
void saveUserAPIKey(const QString &account, const std::optional<QString> &key);

} // namespace olto
