#pragma once

#include "platform/SecretStore.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace olto {

// Where the hosted auth client keeps its session between launches: opaque bytes under string
// keys. A read tells a stored value, nothing stored, and a store that cannot answer yet apart.
class AuthSessionStorage {
public:
    virtual ~AuthSessionStorage() = default;
    // May throw when the value could not be kept at all.
    virtual void store(const QString &key, const QByteArray &value) = 0;
    virtual SecretReadResult retrieve(const QString &key) = 0;
    // The same answer without blocking the calling thread on the store.
    virtual QCoro::Task<SecretReadResult> retrieveAsync(QString key) { co_return retrieve(key); }
    virtual void remove(const QString &key) = 0;
};

} // namespace olto
