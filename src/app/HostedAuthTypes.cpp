#include "app/HostedAuthTypes.h"

namespace olto {

AuthUser AuthUser::fromJson(const QJsonObject &object)
{
    AuthUser user;
    user.id = object.value(QStringLiteral("id")).toString();
    const QString email = object.value(QStringLiteral("email")).toString();
    if (!email.isEmpty())
        user.email = email;
    user.json = object;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object, double receivedAt)
{
    AuthSession session;
    session.accessToken = object.value(QStringLiteral("access_token")).toString();
    session.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    session.tokenType = object.value(QStringLiteral("token_type")).toString(QStringLiteral("bearer"));
    session.expiresIn = object.value(QStringLiteral("expires_in")).toDouble();
    session.expiresAt = object.value(QStringLiteral("expires_at")).toDouble();
    if (session.expiresAt <= 0 && session.expiresIn > 0 && receivedAt > 0)
        session.expiresAt = receivedAt + session.expiresIn;
    const QJsonObject user = object.value(QStringLiteral("user")).toObject();
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || user.isEmpty())
        return std::nullopt;
    session.user = AuthUser::fromJson(user);
    return session;
}

QJsonObject AuthSession::toJson() const
{
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user.json},
    };
}

bool HostedAuthError::endsSession() const
{
    static const QStringList codes = {QStringLiteral("session_not_found"), QStringLiteral("session_expired"),
                                      QStringLiteral("refresh_token_not_found"),
                                      QStringLiteral("refresh_token_already_used")};
    return codes.contains(m_errorCode);
}

} // namespace olto
