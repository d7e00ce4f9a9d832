#pragma once

#include "localbackend/HttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <functional>

namespace localbackend {

// The hosted auth REST API under "/auth/v1" ("/token" with the password and refresh-token grants,
// "/signup", "/logout", "/user") and the proxy's "/delete-account", with users in memory.
// Access tokens are signed JWTs that really expire; refresh tokens are single-use; errors come in
// the versioned or the legacy body shape, chosen by the request's API-version header.
class AuthRoutes : public QObject {
    Q_OBJECT
public:
    AuthRoutes(HttpServer &http, QObject *parent = nullptr);

    // The key every auth call must carry as "apikey".
    static QString publicKey() { return QStringLiteral("local-anon-key"); }

    // Seconds an access token is valid (default 3600).
    void setAccessTokenLifetime(double seconds) { m_accessTokenLifetime = seconds; }
    double accessTokenLifetime() const { return m_accessTokenLifetime; }
    // When off, token replies carry "expires_in" only, as older service versions send them.
    void setSendsExpiresAt(bool on) { m_sendsExpiresAt = on; }
    // When on (default), sign-up returns a session; when off, a bare user awaiting confirmation.
    void setAutoConfirm(bool on) { m_isAutoConfirm = on; }
    // Moves this server's clock (tokens age without waiting).
    void advanceClock(double seconds) { m_clockOffset += seconds; }
    // Replaces the wall clock (seconds since 1970) this server issues and checks tokens by, so a
    // test can give it the same hand-driven clock as the client; the offset still applies.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    double now() const;

    void addUser(const QString &email, const QString &password, bool isConfirmed = true);
    void confirmEmail(const QString &email);
    bool hasUser(const QString &email) const { return m_usersByEmail.contains(email.toLower()); }
    int activeSessionCount(const QString &email) const;

    // True when the request carries "Authorization: Bearer" with a live access token of this
    // service, as the product proxy checks it before serving a user.
    bool isSignedInRequest(const HttpRequest &request);
    // The e-mail of the user whose live access token the request carries, or none.
    std::optional<QString> signedInEmail(const HttpRequest &request);

    // Scripted failures: a status other than 0 is answered instead of doing the work.
    void setDeleteAccountStatus(int status) { m_deleteAccountStatus = status; }
    void setLogoutStatus(int status) { m_logoutStatus = status; }
    // Holds "/delete-account" requests unanswered until `releaseDeleteAccount` (then served as usual).
    void holdDeleteAccount() { m_isHoldingDeleteAccount = true; }
    void releaseDeleteAccount();

    struct User {
        QString id;
        QString email;
        QString password;
        bool isConfirmed = false;
        QString createdAt;
        QString confirmationSentAt;
        QString lastSignInAt;
    };

signals:
    // "/delete-account" removed this user (the proxy then drops what it kept for them).
    void accountDeleted(const QString &email);

private:
    struct Session {
        QString id;
        QString userId;
    };
    struct RefreshToken {
        QString sessionId;
        bool isUsed = false;
    };
    struct Caller {
        User *user = nullptr;
        QString sessionId;
    };

    void token(const HttpRequest &request, std::shared_ptr<HttpResponder> r);
    void signup(const HttpRequest &request, std::shared_ptr<HttpResponder> r);
    void logout(const HttpRequest &request, std::shared_ptr<HttpResponder> r);
    void user(const HttpRequest &request, std::shared_ptr<HttpResponder> r);
    void deleteAccount(const HttpRequest &request, std::shared_ptr<HttpResponder> r);

    bool checkApiKey(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r);
    // The caller of a user endpoint, or none after an error reply has been sent.
    std::optional<Caller> authenticate(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r);
    void sendError(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r, int status,
                   const QString &errorCode, const QString &message, const QJsonObject &extra = {});
    void sendJson(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r, int status, const QJsonObject &body);
    QJsonObject issueSession(User &user, const QString &sessionId = {});
    QString makeAccessToken(const User &user, const QString &sessionId, double expiresAt) const;
    QJsonObject userJson(const User &user) const;
    QString timestamp() const;
    void endSession(const QString &sessionId);

    HttpServer &m_http;
    QByteArray m_signingKey;
    double m_accessTokenLifetime = 3600;
    bool m_isAutoConfirm = true;
    bool m_sendsExpiresAt = true;
    double m_clockOffset = 0;
    std::function<double()> m_clock;
    int m_deleteAccountStatus = 0;
    int m_logoutStatus = 0;
    bool m_isHoldingDeleteAccount = false;
    QList<QPair<HttpRequest, std::shared_ptr<HttpResponder>>> m_heldDeleteAccounts;
    QHash<QString, User> m_usersByEmail;       // lower-case e-mail
    QHash<QString, Session> m_sessions;        // by session id
    QHash<QString, RefreshToken> m_refreshTokens;
};

} // namespace localbackend
