#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace olto {

// Generic passwords by (service, account). Calls are synchronous for the callers that read keys
// while building a request; a backend bounds each call in time so a locked or absent keyring can
// never hang the app, and never falls back to storing anything in the clear.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or none (missing, unreachable, timed out).
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Stores `value`, replacing any item of the same service and account in one step.
    virtual bool write(const QString &service, const QString &account, const QByteArray &value) = 0;
    // Removes the item; true when none is left (also when there was none).
    virtual bool remove(const QString &service, const QString &account) = 0;

    // The process's store: the Secret Service backend, unless a test installed another.
    static SecretStore &shared();
    static void setShared(SecretStore *store); // nullptr restores the default
};

// The freedesktop Secret Service (gnome-keyring, KWallet…) through libsecret.
class SecretServiceStore : public SecretStore {
public:
    explicit SecretServiceStore(double timeoutSeconds = 3.0);
    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &value) override;
    bool remove(const QString &service, const QString &account) override;

private:
    double m_timeoutSeconds;
};

} // namespace olto
