#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

namespace olto {

// What one read of the secret store found. "No item" and "unavailable" are different answers:
// a missing item means there is nothing stored, while an unavailable store (no Secret Service,
// a locked keyring, no answer in time) says nothing about what is stored.
struct SecretReadResult {
    enum class Outcome { value, noItem, unavailable };
    Outcome outcome = Outcome::noItem;
    QByteArray value; // only with Outcome::value

    static SecretReadResult found(QByteArray bytes) { return {Outcome::value, std::move(bytes)}; }
    static SecretReadResult missing() { return {Outcome::noItem, {}}; }
    static SecretReadResult unavailable() { return {Outcome::unavailable, {}}; }

    bool hasValue() const { return outcome == Outcome::value; }
    bool isUnavailable() const { return outcome == Outcome::unavailable; }
    // The value, or none for both other outcomes.
    std::optional<QByteArray> valueOrNone() const { return hasValue() ? std::optional(value) : std::nullopt; }
    bool operator==(const SecretReadResult &other) const = default;
};

// Generic passwords by (service, account). The synchronous calls are for the few callers that
// cannot wait (saving a key from settings, the stored session at launch); a backend bounds each
// call in time so a locked or absent keyring can never hang the app, and never falls back to
// storing anything in the clear. `readAsync` keeps the calling thread free while the store answers.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretReadResult read(const QString &service, const QString &account) = 0;
    // The same answer without blocking the calling thread; it resumes on the caller's thread.
    virtual QCoro::Task<SecretReadResult> readAsync(QString service, QString account);
    // Stores `value`, replacing any item of the same service and account in one step.
    virtual bool write(const QString &service, const QString &account, const QByteArray &value) = 0;
    // Removes the item; true when none is left (also when there was none).
    virtual bool remove(const QString &service, const QString &account) = 0;

    // The process's store: the Secret Service backend, unless a test installed another.
    static SecretStore &shared();
    static void setShared(SecretStore *store); // nullptr restores the default
    // Changes whenever another store is installed, so what was read from the old one is dropped.
    static quint64 sharedGeneration();
};

// The freedesktop Secret Service (gnome-keyring, KWallet…) through libsecret.
//
// Every call is bounded by `timeoutSeconds`. A call that fails for want of a Secret Service
// (none on the bus, an error, no answer in time) starts a back-off of `backOffSeconds` on the
// Scheduler's clock during which calls fail at once without touching D-Bus, so a dead keyring
// costs one wait, not one per call. A locked keyring is reported as unavailable without asking
// for an unlock: a prompt could never be answered within the bound. One warning line is printed
// per outage, and one line when the store answers again.
class SecretServiceStore : public SecretStore {
public:
    explicit SecretServiceStore(double timeoutSeconds = 3.0, double backOffSeconds = 20.0);
    SecretReadResult read(const QString &service, const QString &account) override;
    QCoro::Task<SecretReadResult> readAsync(QString service, QString account) override;
    bool write(const QString &service, const QString &account, const QByteArray &value) override;
    bool remove(const QString &service, const QString &account) override;

    // Why the last call could not reach the store: the reasons one outage is told by.
    enum class Failure { none, notAnswered, serviceError, locked };

private:
    bool isBackingOff();
    void noteAnswered();
    void noteFailure(Failure failure, const QString &detail);

    double m_timeoutSeconds;
    double m_backOffSeconds;
    QMutex m_mutex; // guards the outage state below (async reads finish on worker threads)
    Failure m_outage = Failure::none;
    double m_backOffUntil = -1;
};

} // namespace olto
