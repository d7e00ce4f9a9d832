#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

namespace olto::test {

// An in-memory secret store for tests. `setRefusesWrites` makes every write and remove fail (a
// locked keyring); `setRefusesReads` makes every read answer "unavailable" (an unreachable one).
// While alive it can be installed as SecretStore::shared() with `install`.
class FakeSecretStore : public SecretStore {
public:
    FakeSecretStore() = default;
    ~FakeSecretStore() override;

    SecretReadResult read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &value) override;
    bool remove(const QString &service, const QString &account) override;

    void install();
    void setRefusesWrites(bool refuses) { m_refusesWrites = refuses; }
    void setRefusesReads(bool refuses) { m_refusesReads = refuses; }

    // What is stored, read past the switches (for assertions).
    std::optional<QByteArray> stored(const QString &service, const QString &account) const;
    int itemCount() const { return int(m_items.size()); }
    int readCount() const { return m_readCount; }
    int writeCount() const { return m_writeCount; }
    int removeCount() const { return m_removeCount; }
    void clear() { m_items.clear(); }

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    bool m_refusesWrites = false;
    bool m_refusesReads = false;
    bool m_isInstalled = false;
    int m_readCount = 0;
    int m_writeCount = 0;
    int m_removeCount = 0;
};

} // namespace olto::test
