#include "app/UserAPIKeys.h"

#include "core/OneShot.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <QStringDecoder>

namespace olto {

namespace {

// What this process knows of the keys, valid for one installed secret store.
struct KnownKeys {
    quint64 storeGeneration = ~quint64(0);
    QHash<QString, std::optional<QString>> keys; // an entry is a known answer, also "no key"
    QHash<QString, OneShot<void>> reads;         // reads in flight, by account

    static KnownKeys &current()
    {
        static KnownKeys known;
        if (known.storeGeneration != SecretStore::sharedGeneration()) {
            known.keys.clear();
            known.reads.clear();
            known.storeGeneration = SecretStore::sharedGeneration();
        }
        return known;
    }
};

QString service()
{
    return QString::fromLatin1(userAPIKeysService);
}

std::optional<QString> decoded(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Keeps what the store answered; an unavailable store teaches nothing.
std::optional<QString> remember(const QString &account, const SecretReadResult &result, quint64 generation)
{
    const std::optional<QString> key = result.hasValue() ? decoded(result.value) : std::nullopt;
    if (!result.isUnavailable() && generation == SecretStore::sharedGeneration())
        KnownKeys::current().keys.insert(account, key);
    return key;
}

} // namespace

std::optional<QString> loadUserAPIKey(const QString &account)
{
    KnownKeys &known = KnownKeys::current();
    const auto it = known.keys.constFind(account);
    if (it != known.keys.constEnd())
        return *it;
    return remember(account, SecretStore::shared().read(service(), account), known.storeGeneration);
}

QCoro::Task<std::optional<QString>> loadUserAPIKeyAsync(QString account)
{
    {
        KnownKeys &known = KnownKeys::current();
        const auto it = known.keys.constFind(account);
        if (it != known.keys.constEnd())
            co_return *it;
        const auto reading = known.reads.constFind(account);
        if (reading != known.reads.constEnd()) {
            OneShot<void> done = *reading;
            co_await done.wait();
            const auto after = KnownKeys::current().keys.constFind(account);
            co_return after != KnownKeys::current().keys.constEnd() ? *after : std::nullopt;
        }
    }
    OneShot<void> done;
    const quint64 generation = KnownKeys::current().storeGeneration;
    KnownKeys::current().reads.insert(account, done);
    const QString keysService = service();
    const SecretReadResult result = co_await SecretStore::shared().readAsync(keysService, account);
    KnownKeys &known = KnownKeys::current();
    if (known.storeGeneration == generation)
        known.reads.remove(account);
    const std::optional<QString> key = remember(account, result, generation);
    done.resume();
    co_return key;
}

void saveUserAPIKey(const QString &account, const std::optional<QString> &key)
{
    const QString trimmed = key ? key->trimmed() : QString();
    KnownKeys &known = KnownKeys::current();
    if (trimmed.isEmpty()) {
        if (SecretStore::shared().remove(service(), account))
            known.keys.insert(account, std::nullopt);
        return;
    }
    // The store replaces the old value in one step, so a write that fails leaves the user's
    // existing key in place rather than deleting it first and losing it.
    if (SecretStore::shared().write(service(), account, trimmed.toUtf8()))
        known.keys.insert(account, trimmed);
}

} // namespace olto
