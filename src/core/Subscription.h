#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace olto {

// The connections that together make one subscription, cancelled as one. Cancelling disconnects
// them all; dropping the object does not (the receiver's lifetime ends them).
class Subscription {
public:
    void add(const QMetaObject::Connection &connection) { m_connections.append(connection); }
    void cancel()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_connections.clear();
    }
    bool isActive() const { return !m_connections.isEmpty(); }

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace olto
