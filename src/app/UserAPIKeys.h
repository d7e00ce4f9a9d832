#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace olto {

// The user's own service keys ("anthropic", "elevenlabs"), one secret per account under the
// service "io.kelzo.olto.userapikeys". Neither function reports errors: a failed read is a
// missing key.
//
// A key is read from the secret store once and then kept in memory; saving or removing a key
// updates that copy, so building a request never waits for the keyring. A store that is
// unavailable (locked, absent, silent) is not taken as "no key": the next use reads it again.

inline constexpr auto userAPIKeysService = "io.kelzo.olto.userapikeys";

// The stored key, or none when there is none, the store cannot be read or the value is not UTF-8.
// The first use of an account may wait for the store (bounded); later ones answer from memory.
std::optional<QString> loadUserAPIKey(const QString &account);

// Reads the key into memory without blocking the calling thread (several callers share one
// read) and gives what `loadUserAPIKey` gives from then on. Request builders await it first.
QCoro::Task<std::optional<QString>> loadUserAPIKeyAsync(QString account);

// Stores the trimmed key in place of any earlier one; no key, or one that is blank after
// trimming, removes it. A failed store keeps the key that was there before.
void saveUserAPIKey(const QString &account, const std::optional<QString> &key);

} // namespace olto
