#include "app/OltoAuthLocalStorage.h"

#include "core/AppPaths.h"
#include "core/ConsoleLine.h"
#include "core/FolderSync.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QFileInfo>

namespace olto {

OltoAuthLocalStorage::OltoAuthLocalStorage(QString service) : m_service(std::move(service)) {}

QString OltoAuthLocalStorage::encodedFileName(const QString &key)
{
    QString name;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isHighSurrogate() && i + 1 < key.size()) {
            const char32_t code = QChar::surrogateToUcs4(c, key.at(i + 1));
            if (QChar::isLetterOrNumber(code)) {
                name += c;
                name += key.at(++i);
                continue;
            }
            const QByteArray bytes = key.mid(i, 2).toUtf8();
            ++i;
            for (const char b : bytes)
                name += QStringLiteral("%%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
            continue;
        }
        if (c.isLetterOrNumber()) {
            name += c;
            continue;
        }
        for (const char b : QString(c).toUtf8())
            name += QStringLiteral("%%1").arg(uchar(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return name;
}

QString OltoAuthLocalStorage::fallbackPath(const QString &key)
{
    return AppPaths::dataDir() + QStringLiteral("/Auth/") + encodedFileName(key);
}

void OltoAuthLocalStorage::store(const QString &key, const QByteArray &value)
{
    // The new value replaces the old one in a single write; if that write fails the old item is
    // still there, so a refusal never leaves the user with nothing.
    if (SecretStore::shared().write(m_service, key, value)) {
        m_memoryOnly.remove(key);
        removeLegacyFile(key);
        return;
    }
    m_memoryOnly.insert(key, value);
    consoleLine(QStringLiteral("⚠️ OltoAuthLocalStorage: the secret store refused the session; keeping it in memory until Olto quits"));
}

SecretReadResult OltoAuthLocalStorage::retrieve(const QString &key)
{
    const auto memory = m_memoryOnly.constFind(key);
    if (memory != m_memoryOnly.constEnd())
        return SecretReadResult::found(*memory);
    return settle(key, SecretStore::shared().read(m_service, key));
}

QCoro::Task<SecretReadResult> OltoAuthLocalStorage::retrieveAsync(QString key)
{
    const auto memory = m_memoryOnly.constFind(key);
    if (memory != m_memoryOnly.constEnd())
        co_return SecretReadResult::found(*memory);
    const SecretReadResult stored = co_await SecretStore::shared().readAsync(m_service, key);
    // Stored meanwhile in memory (the store refused a newer value): that one is the current one.
    const auto newer = m_memoryOnly.constFind(key);
    if (newer != m_memoryOnly.constEnd())
        co_return SecretReadResult::found(*newer);
    co_return settle(key, stored);
}

SecretReadResult OltoAuthLocalStorage::settle(const QString &key, const SecretReadResult &stored)
{
    if (stored.hasValue()) {
        // A leftover file is stale once the secret store holds the value; a session should not
        // linger in the clear.
        removeLegacyFile(key);
        return stored;
    }
    if (auto legacy = takeLegacyFile(key))
        return SecretReadResult::found(*legacy);
    return stored;
}

std::optional<QByteArray> OltoAuthLocalStorage::takeLegacyFile(const QString &key)
{
    QFile file(fallbackPath(key));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray value = file.readAll();
    file.close();
    if (SecretStore::shared().write(m_service, key, value)) {
        removeLegacyFile(key);
        consoleLine(QStringLiteral("🔐 OltoAuthLocalStorage: moved a stored session into the secret store"));
    } else {
        // The file stays until the secret store takes it, so the session survives the next launch.
        m_memoryOnly.insert(key, value);
        consoleLine(QStringLiteral("⚠️ OltoAuthLocalStorage: the secret store refused the session; keeping it in memory until Olto quits"));
    }
    return value;
}

void OltoAuthLocalStorage::remove(const QString &key)
{
    m_memoryOnly.remove(key);
    SecretStore::shared().remove(m_service, key);
    removeLegacyFile(key);
}

void OltoAuthLocalStorage::removeLegacyFile(const QString &key)
{
    const QString path = fallbackPath(key);
    if (!QFile::remove(path))
        return;
    // The name is gone once its folder is synced; until then a power cut can bring the session
    // back in the clear.
    if (const int error = FolderSync::syncPath(QFileInfo(path).absolutePath()); error != 0)
        consoleLine(QStringLiteral("⚠️ OltoAuthLocalStorage: ")
                    + FolderSync::notDurableText(QStringLiteral("session file removed"), error));
}

} // namespace olto
