#include "app/HostedAuthClient.h"

#include "app/OltoAuthLocalStorage.h"
#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "core/RunDetached.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>

namespace olto {

namespace {

const QByteArray kApiVersion = "2024-01-01";

QString scopeName(SignOutScope scope)
{
    switch (scope) {
    case SignOutScope::global:
        return QStringLiteral("global");
    case SignOutScope::local:
        return QStringLiteral("local");
    case SignOutScope::others:
        return QStringLiteral("others");
    }
    return QStringLiteral("global");
}

} // namespace

HostedAuthClient::Options HostedAuthClient::optionsFromBundle()
{
    Options options;
    if (auto url = infoPlistString(QStringLiteral("OltoAuthURL")))
        options.projectUrl = QUrl(*url);
    options.publicKey = infoPlistString(QStringLiteral("OltoAuthPublicKey")).value_or(QString());
    return options;
}

HostedAuthClient::HostedAuthClient(Options options, std::unique_ptr<AuthSessionStorage> storage, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_storage(std::move(storage)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    qRegisterMetaType<olto::AuthStateChange>();
    if (m_options.isAutoRefreshEnabled)
        m_ticker = Scheduler::shared().every(m_options.refreshTickInterval, this, [this] { refreshTick(); });
}

HostedAuthClient::~HostedAuthClient()
{
    m_ticker.cancel();
}

HostedAuthClient &HostedAuthClient::shared()
{
    // Never destroyed: the account outlives every window and ends with the process.
    static HostedAuthClient *client = new HostedAuthClient(optionsFromBundle(), std::make_unique<OltoAuthLocalStorage>());
    return *client;
}

void HostedAuthClient::loadIfNeeded()
{
    if (m_isLoaded)
        return;
    applyLoaded(m_storage->retrieve(m_options.storageKey));
}

QCoro::Task<void> HostedAuthClient::ensureLoaded()
{
    if (m_isLoaded)
        co_return;
    // Callers that ask while a read runs share it.
    if (m_loading) {
        OneShot<void> loading = *m_loading;
        co_await loading.wait();
        co_return;
    }
    OneShot<void> loading;
    m_loading = loading;
    QPointer<HostedAuthClient> self(this);
    const SecretReadResult stored = co_await m_storage->retrieveAsync(m_options.storageKey);
    loading.resume();
    if (!self)
        co_return;
    m_loading.reset();
    // A session saved or forgotten meanwhile is newer than what was read.
    if (!m_isLoaded)
        applyLoaded(stored);
}

void HostedAuthClient::applyLoaded(const SecretReadResult &stored)
{
    if (stored.isUnavailable()) {
        // Not known yet: neither signed in nor signed out. Asked again later.
        m_hasMissedLoad = true;
        return;
    }
    m_isLoaded = true;
    if (!stored.hasValue())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(stored.value);
    m_session = document.isObject() ? AuthSession::fromJson(document.object()) : std::nullopt;
    if (!m_session) {
        consoleLine(QStringLiteral("⚠️ HostedAuthClient: the stored session could not be read; signing out"));
        m_storage->remove(m_options.storageKey);
        return;
    }
    // The restore at launch gave up on the store; the user is signed in now that it answered.
    if (m_hasMissedLoad) {
        consoleLine(QStringLiteral("🔐 HostedAuthClient: the stored session could be read; signed in"));
        emitChange(AuthChangeEvent::signedIn, *m_session);
    }
}

std::optional<AuthSession> HostedAuthClient::storedSession()
{
    loadIfNeeded();
    return m_session;
}

void HostedAuthClient::saveSession(const AuthSession &session)
{
    m_isLoaded = true;
    m_session = session;
    try {
        m_storage->store(m_options.storageKey, QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact));
    } catch (...) {
        // The session still works for this run; only keeping it across launches failed.
        consoleLine(QStringLiteral("⚠️ HostedAuthClient: could not keep the session: %1").arg(describeException(std::current_exception())));
    }
}

void HostedAuthClient::forgetSession()
{
    m_isLoaded = true;
    m_session.reset();
    m_storage->remove(m_options.storageKey);
}

void HostedAuthClient::emitChange(AuthChangeEvent event, std::optional<AuthSession> session)
{
    emit authStateChanged(AuthStateChange{event, std::move(session)});
}

QCoro::Task<QJsonObject> HostedAuthClient::call(QByteArray verb, QString pathAndQuery, std::optional<QJsonObject> body,
                                                 std::optional<QString> bearer)
{
    if (!m_options.projectUrl.isValid() || m_options.projectUrl.scheme().isEmpty())
        throw OltoError(QStringLiteral("HostedAuth"), 0, QStringLiteral("The account service's address is not set."));
    QString base = m_options.projectUrl.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QNetworkRequest request(QUrl(base + QStringLiteral("/auth/v1") + pathAndQuery));
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Supabase-Api-Version", kApiVersion);
    if (!m_options.publicKey.isEmpty())
        request.setRawHeader("apikey", m_options.publicKey.toUtf8());
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    else if (!m_options.publicKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_options.publicKey.toUtf8());
    const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    const HttpExchange::Response response =
        co_await HttpExchange::send(request, verb, payload, m_options.requestTimeout);
    if (!response.isSuccess())
        throw errorFromResponse(response);
    if (response.body.trimmed().isEmpty())
        co_return QJsonObject();
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        throw HostedAuthError(response.status, QString(), QStringLiteral("The account service sent a reply that could not be read."));
    co_return document.object();
}

HostedAuthError HostedAuthClient::errorFromResponse(const HttpExchange::Response &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject body = document.object();
    QString errorCode;
    // The versioned shape carries the code as a string in "code"; the legacy one has the HTTP
    // status there and the code in "error_code".
    const bool isVersioned = response.header("X-Supabase-Api-Version") >= kApiVersion;
    if (isVersioned && body.value(QStringLiteral("code")).isString())
        errorCode = body.value(QStringLiteral("code")).toString();
    else
        errorCode = body.value(QStringLiteral("error_code")).toString();
    if (errorCode.isEmpty() && body.value(QStringLiteral("code")).isString())
        errorCode = body.value(QStringLiteral("code")).toString();
    QString message;
    for (const char *field : {"msg", "message", "error_description", "error"}) {
        const QJsonValue value = body.value(QLatin1String(field));
        if (value.isString() && !value.toString().isEmpty()) {
            message = value.toString();
            break;
        }
    }
    if (errorCode.isEmpty() && body.value(QStringLiteral("error")).isString())
        errorCode = body.value(QStringLiteral("error")).toString();
    if (message.isEmpty())
        message = QStringLiteral("The account service answered with status %1.").arg(response.status);
    return HostedAuthError(response.status, errorCode, message);
}

QCoro::Task<AuthSession> HostedAuthClient::session()
{
    QPointer<HostedAuthClient> self(this);
    co_await ensureLoaded();
    if (!self)
        throw Cancelled();
    if (!m_isLoaded)
        throw HostedAuthError(0, QStringLiteral("session_unavailable"),
                              QStringLiteral("The stored session cannot be read yet: the keyring is not available."));
    if (!m_session)
        throw HostedAuthError(0, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
    if (m_session->expiresAt - now() > m_options.expiryMargin) {
        // A local copy: g++ 12 moves from the operand of `co_return *member`.
        AuthSession current = *m_session;
        co_return current;
    }
    co_return co_await refresh(m_session->refreshToken);
}

QCoro::Task<AuthSession> HostedAuthClient::refresh(QString refreshToken)
{
    // Refresh tokens are single-use: callers that ask while a refresh runs share its result.
    // The result is read from the shared run, never moved out of a one-shot, so every joiner
    // gets the whole session.
    if (m_refreshing) {
        const auto run = m_refreshing;
        co_await run->done.wait();
        if (run->error)
            std::rethrow_exception(run->error);
        AuthSession joined = *run->session;
        co_return joined;
    }
    const auto run = std::make_shared<RefreshRun>();
    m_refreshing = run;
    QPointer<HostedAuthClient> self(this);
    QJsonObject reply;
    try {
        const QString path = QStringLiteral("/token?grant_type=refresh_token");
        const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
        reply = co_await call("POST", path, body, std::nullopt);
    } catch (...) {
        run->error = std::current_exception();
    }
    if (!self) {
        run->error = std::make_exception_ptr(Cancelled());
        run->done.resume();
        throw Cancelled();
    }
    m_refreshing.reset();
    if (!run->error) {
        run->session = AuthSession::fromJson(reply, now());
        if (!run->session)
            run->error = std::make_exception_ptr(
                HostedAuthError(200, QString(), QStringLiteral("The account service sent a session that could not be read.")));
    }
    if (run->error) {
        try {
            std::rethrow_exception(run->error);
        } catch (const HostedAuthError &error) {
            if (error.endsSession()) {
                consoleLine(QStringLiteral("⚠️ HostedAuthClient: the session has ended (%1); signing out").arg(error.errorCode()));
                forgetSession();
                emitChange(AuthChangeEvent::signedOut, std::nullopt);
            }
        } catch (...) {
        }
        run->done.resume();
        std::rethrow_exception(run->error);
    }
    saveSession(*run->session);
    emitChange(AuthChangeEvent::tokenRefreshed, *run->session);
    run->done.resume();
    AuthSession refreshed = *run->session;
    co_return refreshed;
}

QCoro::Task<AuthSession> HostedAuthClient::signInWithPassword(QString email, QString password)
{
    QPointer<HostedAuthClient> self(this);
    const QString path = QStringLiteral("/token?grant_type=password");
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await call("POST", path, body, std::nullopt);
    if (!self)
        throw Cancelled();
    const auto session = AuthSession::fromJson(reply, now());
    if (!session)
        throw HostedAuthError(200, QString(), QStringLiteral("The account service sent a session that could not be read."));
    saveSession(*session);
    emitChange(AuthChangeEvent::signedIn, *session);
    co_return *session;
}

QCoro::Task<SignUpResult> HostedAuthClient::signUp(QString email, QString password)
{
    QPointer<HostedAuthClient> self(this);
    const QString path = QStringLiteral("/signup");
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await call("POST", path, body, std::nullopt);
    if (!self)
        throw Cancelled();
    SignUpResult result;
    if (reply.contains(QStringLiteral("access_token"))) {
        result.session = AuthSession::fromJson(reply, now());
        if (!result.session)
            throw HostedAuthError(200, QString(), QStringLiteral("The account service sent a session that could not be read."));
        result.user = result.session->user;
        saveSession(*result.session);
        emitChange(AuthChangeEvent::signedIn, *result.session);
    } else {
        result.user = AuthUser::fromJson(reply);
    }
    co_return result;
}

QCoro::Task<void> HostedAuthClient::signOut(SignOutScope scope)
{
    QPointer<HostedAuthClient> self(this);
    co_await ensureLoaded();
    if (!self)
        throw Cancelled();
    std::optional<QString> accessToken;
    if (m_session) {
        try {
            accessToken = (co_await session()).accessToken;
        } catch (const HostedAuthError &error) {
            // A session that can no longer be refreshed is already over at the service.
            if (!error.endsSession())
                throw;
        }
        if (!self)
            throw Cancelled();
    }
    if (accessToken) {
        try {
            const QString path = QStringLiteral("/logout?scope=") + scopeName(scope);
            co_await call("POST", path, std::nullopt, accessToken);
        } catch (const HostedAuthError &error) {
            // The service no longer knows the session: it is over either way.
            if (error.status() != 401 && error.status() != 403 && error.status() != 404)
                throw;
        }
        if (!self)
            throw Cancelled();
    }
    if (scope != SignOutScope::others) {
        forgetSession();
        emitChange(AuthChangeEvent::signedOut, std::nullopt);
    }
}

void HostedAuthClient::discardSession()
{
    loadIfNeeded();
    const bool hadSession = m_session.has_value();
    forgetSession();
    if (hadSession)
        emitChange(AuthChangeEvent::signedOut, std::nullopt);
}

QCoro::Task<AuthUser> HostedAuthClient::user()
{
    const AuthSession current = co_await session();
    const QString path = QStringLiteral("/user");
    const QJsonObject reply = co_await call("GET", path, std::nullopt, current.accessToken);
    co_return AuthUser::fromJson(reply);
}

QMetaObject::Connection HostedAuthClient::onAuthStateChange(QObject *context,
                                                            std::function<void(const AuthStateChange &)> handler)
{
    auto connection = connect(this, &HostedAuthClient::authStateChanged, context, handler);
    runDetached(deliverInitialSession(QPointer<QObject>(context), handler));
    return connection;
}

QCoro::Task<void> HostedAuthClient::deliverInitialSession(QPointer<QObject> context,
                                                          std::function<void(const AuthStateChange &)> handler)
{
    std::optional<AuthSession> initial;
    QPointer<HostedAuthClient> self(this);
    try {
        initial = co_await session();
    } catch (...) {
    }
    if (self && context)
        handler(AuthStateChange{AuthChangeEvent::initialSession, initial});
}

void HostedAuthClient::refreshTick()
{
    if (m_refreshing)
        return;
    if (!m_isLoaded) {
        // The store could not answer at launch: ask it again (off this thread) until it does.
        if (!m_loading) {
            runDetached([](QPointer<HostedAuthClient> self) -> QCoro::Task<void> {
                if (self)
                    co_await self->ensureLoaded();
            }(QPointer<HostedAuthClient>(this)));
        }
        return;
    }
    if (!m_session)
        return;
    if (m_session->expiresAt - now() > m_options.expiryMargin)
        return;
    runDetached([](QPointer<HostedAuthClient> self, QString token) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->refresh(token);
        } catch (...) {
            // An unreachable service is retried on the next tick; an ended session was already
            // reported by the refresh itself.
            if (self)
                consoleLine(QStringLiteral("⚠️ HostedAuthClient: automatic session refresh failed: %1")
                                .arg(describeException(std::current_exception())));
        }
    }(QPointer<HostedAuthClient>(this), m_session->refreshToken));
}

} // namespace olto
