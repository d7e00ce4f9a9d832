#pragma once

#include <QObject>

namespace olto {

// Whether a user is signed in, as the shell and the panel need it: every assignment of the
// account's current user is passed on (also a refresh that assigns the same user again).
class AccountPresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString email READ email NOTIFY isSignedInChanged)

public:
    explicit AccountPresence(QObject *parent = nullptr) : QObject(parent) {}

    bool isSignedIn() const { return m_isSignedIn; }
    QString email() const { return m_email; }

    // Called by the account for every assignment of its current user.
    void assign(bool isPresent, const QString &email = QString())
    {
        const bool changed = isPresent != m_isSignedIn || email != m_email;
        m_isSignedIn = isPresent;
        m_email = email;
        if (changed)
            emit isSignedInChanged();
        emit currentUserAssigned(isPresent);
    }

signals:
    void isSignedInChanged();
    void currentUserAssigned(bool isPresent);

private:
    bool m_isSignedIn = false;
    QString m_email;
};

} // namespace olto
