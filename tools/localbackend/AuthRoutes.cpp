#include "localbackend/AuthRoutes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace localbackend {

namespace {

const QByteArray kApiVersionHeader = "X-Supabase-Api-Version";
const QByteArray kApiVersion = "2024-01-01";

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(base64Url(raw));
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray bearerToken(const HttpRequest &request)
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ") && !header.startsWith("bearer "))
        return {};
    return header.mid(7).trimmed();
}

} // namespace

AuthRoutes::AuthRoutes(HttpServer &http, QObject *parent) : QObject(parent), m_http(http)
{
    m_signingKey = randomToken(32).toLatin1();
    auto bind = [this](void (AuthRoutes::*handler)(const HttpRequest &, std::shared_ptr<HttpResponder>)) {
        return [this, handler](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
            (this->*handler)(request, std::move(r));
        };
    };
    m_http.route("POST", QStringLiteral("/auth/v1/token"), bind(&AuthRoutes::token));
    m_http.route("POST", QStringLiteral("/auth/v1/signup"), bind(&AuthRoutes::signup));
    m_http.route("POST", QStringLiteral("/auth/v1/logout"), bind(&AuthRoutes::logout));
    m_http.route("GET", QStringLiteral("/auth/v1/user"), bind(&AuthRoutes::user));
    m_http.route("POST", QStringLiteral("/delete-account"), bind(&AuthRoutes::deleteAccount));
}

double AuthRoutes::now() const
{
    return (m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch() / 1000.0) + m_clockOffset;
}

QString AuthRoutes::timestamp() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000), Qt::UTC).toString(Qt::ISODateWithMs);
}

void AuthRoutes::addUser(const QString &email, const QString &password, bool isConfirmed)
{
    User user;
    user.id = newId();
    user.email = email;
    user.password = password;
    user.isConfirmed = isConfirmed;
    user.createdAt = timestamp();
    if (!isConfirmed)
        user.confirmationSentAt = user.createdAt;
    m_usersByEmail.insert(email.toLower(), user);
}

void AuthRoutes::confirmEmail(const QString &email)
{
    auto it = m_usersByEmail.find(email.toLower());
    if (it != m_usersByEmail.end())
        it->isConfirmed = true;
}

int AuthRoutes::activeSessionCount(const QString &email) const
{
    const auto it = m_usersByEmail.constFind(email.toLower());
    if (it == m_usersByEmail.constEnd())
        return 0;
    int count = 0;
    for (const Session &session : m_sessions)
        count += session.userId == it->id ? 1 : 0;
    return count;
}

QJsonObject AuthRoutes::userJson(const User &user) const
{
    QJsonObject json{
        {"id", user.id},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"email", user.email},
        {"phone", ""},
        {"app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}}},
        {"user_metadata", QJsonObject()},
        {"identities", QJsonArray()},
        {"created_at", user.createdAt},
        {"updated_at", user.createdAt},
        {"is_anonymous", false},
    };
    if (user.isConfirmed) {
        json.insert("email_confirmed_at", user.createdAt);
        json.insert("confirmed_at", user.createdAt);
    }
    if (!user.confirmationSentAt.isEmpty())
        json.insert("confirmation_sent_at", user.confirmationSentAt);
    if (!user.lastSignInAt.isEmpty())
        json.insert("last_sign_in_at", user.lastSignInAt);
    return json;
}

QString AuthRoutes::makeAccessToken(const User &user, const QString &sessionId, double expiresAt) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QJsonObject claims{
        {"sub", user.id},
        {"email", user.email},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"session_id", sessionId},
        {"iat", qint64(now())},
        {"exp", qint64(expiresAt)},
    };
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature = base64Url(
        QMessageAuthenticationCode::hash(header + '.' + payload, m_signingKey, QCryptographicHash::Sha256));
    return QString::fromLatin1(header + '.' + payload + '.' + signature);
}

QJsonObject AuthRoutes::issueSession(User &user, const QString &existingSessionId)
{
    QString sessionId = existingSessionId;
    if (sessionId.isEmpty()) {
        sessionId = newId();
        m_sessions.insert(sessionId, Session{sessionId, user.id});
        user.lastSignInAt = timestamp();
    }
    const double expiresAt = now() + m_accessTokenLifetime;
    const QString refresh = randomToken(16);
    m_refreshTokens.insert(refresh, RefreshToken{sessionId, false});
    QJsonObject session{
        {"access_token", makeAccessToken(user, sessionId, expiresAt)},
        {"token_type", "bearer"},
        {"expires_in", qint64(m_accessTokenLifetime)},
        {"expires_at", qint64(expiresAt)},
        {"refresh_token", refresh},
        {"user", userJson(user)},
    };
    if (!m_sendsExpiresAt)
        session.remove("expires_at");
    return session;
}

void AuthRoutes::endSession(const QString &sessionId)
{
    m_sessions.remove(sessionId);
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end();) {
        if (it->sessionId == sessionId)
            it = m_refreshTokens.erase(it);
        else
            ++it;
    }
}

void AuthRoutes::sendJson(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r, int status,
                          const QJsonObject &body)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (request.header(kApiVersionHeader) >= kApiVersion)
        headers.append({kApiVersionHeader, kApiVersion});
    r->send(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", headers);
}

void AuthRoutes::sendError(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r, int status,
                           const QString &errorCode, const QString &message, const QJsonObject &extra)
{
    QJsonObject body;
    QList<QPair<QByteArray, QByteArray>> headers;
    if (request.header(kApiVersionHeader) >= kApiVersion) {
        body = QJsonObject{{"code", errorCode}, {"message", message}};
        headers.append({kApiVersionHeader, kApiVersion});
    } else {
        body = QJsonObject{{"code", status}, {"error_code", errorCode}, {"msg", message}};
        headers.append({"x-sb-error-code", errorCode.toUtf8()});
    }
    if (status >= 500)
        body.insert("error_id", newId());
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    r->send(status, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", headers);
}

bool AuthRoutes::checkApiKey(const HttpRequest &request, const std::shared_ptr<HttpResponder> &r)
{
    // The hosted gateway's check, in front of the auth service itself.
    const QByteArray key = request.header("apikey");
    if (key.isEmpty()) {
        r->sendJson(401, QJsonObject{{"message", "No API key found in request"}, {"hint", "No `apikey` request header or url param was found."}});
        return false;
    }
    if (key != publicKey().toUtf8()) {
        r->sendJson(401, QJsonObject{{"message", "Invalid API key"}, {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
        return false;
    }
    return true;
}

std::optional<AuthRoutes::Caller> AuthRoutes::authenticate(const HttpRequest &request,
                                                         const std::shared_ptr<HttpResponder> &r)
{
    const QByteArray token = bearerToken(request);
    if (token.isEmpty()) {
        sendError(request, r, 401, "no_authorization", "This endpoint requires a valid Bearer token");
        return std::nullopt;
    }
    const QList<QByteArray> parts = token.split('.');
    const QString badJwt = QStringLiteral("invalid JWT: unable to parse or verify signature, %1");
    if (parts.size() != 3
        || base64Url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_signingKey, QCryptographicHash::Sha256))
               != parts[2]) {
        sendError(request, r, 403, "bad_jwt", badJwt.arg("signature is invalid"));
        return std::nullopt;
    }
    const QJsonObject claims = QJsonDocument::fromJson(
        QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    if (claims.value("exp").toDouble() <= now()) {
        sendError(request, r, 403, "bad_jwt", badJwt.arg("token has invalid claims: token is expired"));
        return std::nullopt;
    }
    const QString sessionId = claims.value("session_id").toString();
    const auto session = m_sessions.constFind(sessionId);
    if (session == m_sessions.constEnd()) {
        sendError(request, r, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
        return std::nullopt;
    }
    for (auto it = m_usersByEmail.begin(); it != m_usersByEmail.end(); ++it) {
        if (it->id == session->userId)
            return Caller{&it.value(), sessionId};
    }
    sendError(request, r, 403, "user_not_found", "User from sub claim in JWT does not exist");
    return std::nullopt;
}

void AuthRoutes::token(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (!checkApiKey(request, r))
        return;
    const QJsonObject body = request.json().object();
    const QString grant = request.query.hasQueryItem("grant_type") ? request.query.queryItemValue("grant_type")
                                                                     : body.value("grant_type").toString();
    if (grant == QLatin1String("password")) {
        const QString email = body.value("email").toString();
        const QString phone = body.value("phone").toString();
        if (!email.isEmpty() && !phone.isEmpty()) {
            sendError(request, r, 400, "validation_failed", "Only an email address or phone number should be provided on login.");
            return;
        }
        auto user = m_usersByEmail.find(email.toLower());
        if (email.isEmpty() || user == m_usersByEmail.end() || user->password != body.value("password").toString()) {
            sendError(request, r, 400, "invalid_credentials", "Invalid login credentials");
            return;
        }
        if (!user->isConfirmed) {
            sendError(request, r, 400, "email_not_confirmed", "Email not confirmed");
            return;
        }
        sendJson(request, r, 200, issueSession(*user));
        return;
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString presented = body.value("refresh_token").toString();
        auto token = m_refreshTokens.find(presented);
        if (presented.isEmpty() || token == m_refreshTokens.end()) {
            sendError(request, r, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            return;
        }
        if (token->isUsed) {
            sendError(request, r, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
            return;
        }
        const auto session = m_sessions.constFind(token->sessionId);
        if (session == m_sessions.constEnd()) {
            sendError(request, r, 400, "session_not_found", "Invalid Refresh Token: No Valid Session Found");
            return;
        }
        token->isUsed = true;
        for (auto it = m_usersByEmail.begin(); it != m_usersByEmail.end(); ++it) {
            if (it->id == session->userId) {
                sendJson(request, r, 200, issueSession(*it, session->id));
                return;
            }
        }
        sendError(request, r, 400, "session_not_found", "Invalid Refresh Token: No Valid Session Found");
        return;
    }
    sendError(request, r, 400, "invalid_credentials", "unsupported_grant_type");
}

void AuthRoutes::signup(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (!checkApiKey(request, r))
        return;
    const QJsonObject body = request.json().object();
    const QString email = body.value("email").toString().trimmed();
    const QString password = body.value("password").toString();
    if (email.isEmpty() || !email.contains('@') || email.startsWith('@') || email.endsWith('@')) {
        sendError(request, r, 400, "validation_failed", "Unable to validate email address: invalid format");
        return;
    }
    if (password.size() < 6) {
        sendError(request, r, 422, "weak_password", "Password should be at least 6 characters.",
                  QJsonObject{{"weak_password", QJsonObject{{"reasons", QJsonArray{"length"}}}}});
        return;
    }
    auto existing = m_usersByEmail.find(email.toLower());
    if (existing != m_usersByEmail.end() && existing->isConfirmed) {
        if (m_isAutoConfirm) {
            sendError(request, r, 422, "user_already_exists", "User already registered");
            return;
        }
        // Confirmation on: a made-up user, so the reply does not reveal that the address exists.
        User fake = *existing;
        fake.id = newId();
        fake.confirmationSentAt = timestamp();
        fake.isConfirmed = false;
        sendJson(request, r, 200, userJson(fake));
        return;
    }
    if (existing == m_usersByEmail.end()) {
        addUser(email, password, m_isAutoConfirm);
        existing = m_usersByEmail.find(email.toLower());
    } else {
        existing->password = password;
        existing->confirmationSentAt = timestamp();
    }
    if (m_isAutoConfirm)
        sendJson(request, r, 200, issueSession(*existing));
    else
        sendJson(request, r, 200, userJson(*existing));
}

void AuthRoutes::logout(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (!checkApiKey(request, r))
        return;
    if (m_logoutStatus != 0) {
        sendError(request, r, m_logoutStatus, "unexpected_failure", "Unexpected failure, please check server logs for more information");
        return;
    }
    const auto caller = authenticate(request, r);
    if (!caller)
        return;
    const QString scope = request.query.queryItemValue("scope");
    if (!scope.isEmpty() && scope != "global" && scope != "local" && scope != "others") {
        sendError(request, r, 400, "validation_failed", QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
        return;
    }
    QStringList ending;
    for (const Session &session : m_sessions) {
        if (session.userId != caller->user->id)
            continue;
        const bool isCurrent = session.id == caller->sessionId;
        if (scope == "local" ? isCurrent : scope == "others" ? !isCurrent : true)
            ending.append(session.id);
    }
    for (const QString &id : ending)
        endSession(id);
    r->send(204, QByteArray(), QByteArray());
}

void AuthRoutes::user(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (!checkApiKey(request, r))
        return;
    if (const auto caller = authenticate(request, r))
        sendJson(request, r, 200, userJson(*caller->user));
}

bool AuthRoutes::isSignedInRequest(const HttpRequest &request)
{
    if (bearerToken(request).isEmpty())
        return false;
    auto probe = std::make_shared<HttpResponder>(nullptr, false);
    return authenticate(request, probe).has_value();
}

std::optional<QString> AuthRoutes::signedInEmail(const HttpRequest &request)
{
    if (bearerToken(request).isEmpty())
        return std::nullopt;
    auto probe = std::make_shared<HttpResponder>(nullptr, false);
    const std::optional<Caller> caller = authenticate(request, probe);
    if (!caller)
        return std::nullopt;
    return caller->user->email;
}

void AuthRoutes::releaseDeleteAccount()
{
    m_isHoldingDeleteAccount = false;
    const auto held = std::exchange(m_heldDeleteAccounts, {});
    for (const auto &[request, responder] : held)
        deleteAccount(request, responder);
}

void AuthRoutes::deleteAccount(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (m_isHoldingDeleteAccount) {
        m_heldDeleteAccounts.append({request, r});
        return;
    }
    // The product proxy checks the user's access token with the auth service, then deletes.
    const QByteArray token = bearerToken(request);
    std::optional<Caller> caller;
    if (!token.isEmpty()) {
        auto probe = std::make_shared<HttpResponder>(nullptr, false);
        caller = authenticate(request, probe);
    }
    if (!caller) {
        r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
        return;
    }
    if (m_deleteAccountStatus != 0) {
        r->sendJson(m_deleteAccountStatus, QJsonObject{{"error", "Account deletion failed"}});
        return;
    }
    const QString userId = caller->user->id;
    QStringList ending;
    for (const Session &session : m_sessions) {
        if (session.userId == userId)
            ending.append(session.id);
    }
    for (const QString &id : ending)
        endSession(id);
    const QString email = caller->user->email;
    m_usersByEmail.remove(email.toLower());
    r->sendJson(200, QJsonObject{{"success", true}});
    emit accountDeleted(email);
}

} // namespace localbackend
