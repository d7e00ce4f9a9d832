#include "app/UserAPIKeys.h"

#include "platform/SecretStore.h"

#include <QStringDecoder>

namespace olto {

std::optional<QString> loadUserAPIKey(const QString &account)
{
    const auto bytes = SecretStore::shared().read(QString::fromLatin1(userAPIKeysService), account);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void saveUserAPIKey(const QString &account, const std::optional<QString> &key)
{
    const QString service = QString::fromLatin1(userAPIKeysService);
    const QString trimmed = key ? key->trimmed() : QString();
    if (trimmed.isEmpty()) {
        SecretStore::shared().remove(service, account);
        return;
    }
    // The store replaces the old value in one step, so a write that fails leaves the user's
    // existing key in place rather than deleting it first and losing it.
    SecretStore::shared().write(service, account, trimmed.toUtf8());
}

} // namespace olto
