#pragma once

#include <QByteArray>
#include <QDBusObjectPath>
#include <QString>

namespace olto::test {

// A keyring collection of its own in the session's gnome-keyring, made, locked and unlocked
// with a password and no prompt (through gnome-keyring's internal interface), so a test can
// lock it without touching the collection every other test uses. Deleted with the object.
class LockableCollection {
public:
    LockableCollection();
    ~LockableCollection();

    bool create();
    // Stores `value` under the attributes the app's secret store uses.
    bool storeItem(const QString &service, const QString &account, const QByteArray &value);
    bool lock();
    bool unlock();
    QString error() const { return m_error; }

private:
    bool openSession();

    QString m_password;
    QDBusObjectPath m_session;
    QDBusObjectPath m_collection;
    QString m_error;
};

} // namespace olto::test
