#pragma once

#include "app/AuthSessionStorage.h"

#include <QHash>

namespace olto {

// The account session in the secret store, one item per key under `service`.
//
// A session is never written in the clear: when the secret store refuses a value it is kept in
// memory for the rest of this run (and a warning is logged), so the user stays signed in until
// quitting. Files in "Olto/Auth" left by earlier versions are still read: once, moved into the
// secret store and then deleted.
class OltoAuthLocalStorage : public AuthSessionStorage {
public:
    static QString defaultService() { return QStringLiteral("com.kelzo.olto.auth"); }

    explicit OltoAuthLocalStorage(QString service = defaultService());

    void store(const QString &key, const QByteArray &value) override;
    // The stored value; "unavailable" while the secret store cannot answer (and no legacy file
    // holds the session), so the caller can ask again later instead of taking it as signed out.
    SecretReadResult retrieve(const QString &key) override;
    QCoro::Task<SecretReadResult> retrieveAsync(QString key) override;
    void remove(const QString &key) override;

    const QString &service() const { return m_service; }

    // The legacy file of a key: the key with every character other than letters and digits
    // percent-encoded as upper-case UTF-8 bytes, in "<data folder>/Auth".
    static QString fallbackPath(const QString &key);
    static QString encodedFileName(const QString &key);

private:
    SecretReadResult settle(const QString &key, const SecretReadResult &stored);
    std::optional<QByteArray> takeLegacyFile(const QString &key);
    // Removes the legacy file of `key`, when there is one, and syncs its folder.
    static void removeLegacyFile(const QString &key);

    QString m_service;
    QHash<QString, QByteArray> m_memoryOnly; // values the secret store refused this run
};

} // namespace olto
