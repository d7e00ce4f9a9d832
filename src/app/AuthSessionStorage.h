#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace olto {

// Where the hosted auth client keeps its session between launches: opaque bytes under string keys.
class AuthSessionStorage {
public:
    virtual ~AuthSessionStorage() = default;
    // May throw when the value could not be kept at all.
    virtual void store(const QString &key, const QByteArray &value) = 0;
    virtual std::optional<QByteArray> retrieve(const QString &key) = 0;
    virtual void remove(const QString &key) = 0;
};

} // namespace olto
