#pragma once

#include "core/OltoError.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace olto {

// The account as the hosted auth service describes it. The app relies on its id and e-mail; the
// whole object is kept so a stored session round-trips unchanged.
struct AuthUser {
    QString id;
    std::optional<QString> email;
    QJsonObject json;

    static AuthUser fromJson(const QJsonObject &object);
    bool operator==(const AuthUser &other) const { return id == other.id && email == other.email; }
};

// One signed-in session: the token pair and when the access token stops being accepted.
struct AuthSession {
    QString accessToken;
    QString tokenType;
    double expiresIn = 0; // seconds the access token was issued for
    double expiresAt = 0; // Unix seconds
    QString refreshToken;
    AuthUser user;

    // The service's token reply (also the stored form). None when a required field is missing.
    // A reply without "expires_at" expires "expires_in" seconds after `receivedAt` (Unix seconds,
    // the moment it arrived); without either it counts as expired.
    static std::optional<AuthSession> fromJson(const QJsonObject &object, double receivedAt = 0);
    QJsonObject toJson() const;
};

enum class AuthChangeEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

struct AuthStateChange {
    AuthChangeEvent event = AuthChangeEvent::initialSession;
    std::optional<AuthSession> session;
};

// A sign-up reply: a session when the account is usable at once, otherwise only the new user
// (the account waits for its e-mail to be confirmed).
struct SignUpResult {
    std::optional<AuthSession> session;
    AuthUser user;
};

enum class SignOutScope { global, local, others };

// A failure answered by the hosted auth service: the HTTP status as the code, the service's own
// message as the description, and its machine-readable error code when it sent one.
class HostedAuthError : public OltoError {
public:
    HostedAuthError(int status, QString errorCode, QString message)
        : OltoError(QStringLiteral("HostedAuth"), status, std::move(message)), m_errorCode(std::move(errorCode)) {}
    const QString &errorCode() const { return m_errorCode; }
    int status() const { return code(); }

    // Errors after which the stored session can never be refreshed again.
    bool endsSession() const;

private:
    QString m_errorCode;
};

} // namespace olto

Q_DECLARE_METATYPE(olto::AuthStateChange)
Q_DECLARE_METATYPE(olto::AuthChangeEvent)
