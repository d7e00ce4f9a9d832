#include "support/FakeSecretStore.h"

namespace olto::test {

FakeSecretStore::~FakeSecretStore()
{
    if (m_isInstalled)
        SecretStore::setShared(nullptr);
}

void FakeSecretStore::install()
{
    SecretStore::setShared(this);
    m_isInstalled = true;
}

SecretReadResult FakeSecretStore::read(const QString &service, const QString &account)
{
    ++m_readCount;
    if (m_refusesReads)
        return SecretReadResult::unavailable();
    const auto value = stored(service, account);
    return value ? SecretReadResult::found(*value) : SecretReadResult::missing();
}

bool FakeSecretStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    ++m_writeCount;
    if (m_refusesWrites)
        return false;
    m_items.insert({service, account}, value);
    return true;
}

bool FakeSecretStore::remove(const QString &service, const QString &account)
{
    ++m_removeCount;
    if (m_refusesWrites)
        return false;
    m_items.remove({service, account});
    return true;
}

std::optional<QByteArray> FakeSecretStore::stored(const QString &service, const QString &account) const
{
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace olto::test
