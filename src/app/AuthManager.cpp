#include "app/AuthManager.h"

#include "app/HttpExchange.h"
#include "app/ProductProxyConventions.h"
#include "core/RunDetached.h"

#include <QNetworkRequest>
#include <QUrl>

namespace olto {

AuthManager::AuthManager(HostedAuthClient &client, QObject *parent) : QObject(parent), m_client(client)
{
    runDetached(restoreSession());
    // Subscribed before the restore finishes; the listener dies with the manager.
    m_authStateListener = m_client.onAuthStateChange(this, [this](const AuthStateChange &change) {
        handleAuthStateChange(change);
    });
}

AuthManager::~AuthManager()
{
    disconnect(m_authStateListener);
}

void AuthManager::setCurrentUser(std::optional<AuthUser> user)
{
    m_currentUser = std::move(user);
    emit currentUserChanged();
}

void AuthManager::setLoading(bool loading)
{
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AuthManager::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

QCoro::Task<void> AuthManager::restoreSession()
{
    QPointer<AuthManager> self(this);
    std::optional<AuthUser> user;
    try {
        user = (co_await m_client.session()).user;
    } catch (...) {
    }
    if (!self)
        co_return;
    m_hasRestoredSession = true;
    setCurrentUser(user);
}

void AuthManager::handleAuthStateChange(const AuthStateChange &change)
{
    switch (change.event) {
    case AuthChangeEvent::signedIn:
    case AuthChangeEvent::tokenRefreshed:
    case AuthChangeEvent::userUpdated:
        setCurrentUser(change.session ? std::optional(change.session->user) : std::nullopt);
        break;
    case AuthChangeEvent::signedOut:
        setCurrentUser(std::nullopt);
        break;
    case AuthChangeEvent::initialSession:
    case AuthChangeEvent::passwordRecovery:
    case AuthChangeEvent::userDeleted:
    case AuthChangeEvent::mfaChallengeVerified:
        break;
    }
}

template <typename T>
QCoro::Task<std::optional<T>> AuthManager::reportingFailure(QCoro::Task<T> call)
{
    QPointer<AuthManager> self(this);
    try {
        co_return co_await std::move(call);
    } catch (...) {
        if (self)
            setErrorMessage(friendlyErrorMessage(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AuthManager::reportingFailure(QCoro::Task<void> call)
{
    QPointer<AuthManager> self(this);
    try {
        co_await std::move(call);
        co_return true;
    } catch (...) {
        if (self)
            setErrorMessage(friendlyErrorMessage(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> AuthManager::signIn(QString email, QString password)
{
    QPointer<AuthManager> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    const std::optional<AuthSession> session = co_await reportingFailure(m_client.signInWithPassword(email, password));
    if (!self)
        co_return;
    if (session)
        setCurrentUser(session->user);
    setLoading(false);
}

QCoro::Task<void> AuthManager::signUp(QString email, QString password)
{
    QPointer<AuthManager> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    const std::optional<SignUpResult> result = co_await reportingFailure(m_client.signUp(email, password));
    if (!self)
        co_return;
    if (result && result->session)
        setCurrentUser(result->session->user);
    else if (result)
        // No session yet: the account waits for its e-mail to be confirmed, and nobody is signed
        // in until then.
        setErrorMessage(confirmEmailMessage());
    setLoading(false);
}

QCoro::Task<void> AuthManager::signOut()
{
    QPointer<AuthManager> self(this);
    setErrorMessage(std::nullopt);
    const bool isSignedOut = co_await reportingFailure(m_client.signOut(SignOutScope::global));
    if (!self)
        co_return;
    if (isSignedOut)
        setCurrentUser(std::nullopt);
}

QCoro::Task<bool> AuthManager::deleteAccount()
{
    QPointer<AuthManager> self(this);
    setErrorMessage(std::nullopt);
    const std::optional<QString> token = co_await currentAccessToken();
    if (!self)
        co_return false;
    if (!token) {
        setErrorMessage(notSignedInMessage());
        co_return false;
    }
    // The same base address the model and speech clients use.
    const QUrl url = ProductProxyConventions::endpointURL(QStringLiteral("/delete-account"));
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        setErrorMessage(unreachableMessage());
        co_return false;
    }
    QNetworkRequest request(url);
    ProductProxyConventions::applyAuthorization(request, token);
    const std::optional<HttpExchange::Response> response =
        co_await reportingFailure(HttpExchange::send(request, "POST", QByteArray(), deleteAccountTimeout));
    if (!self || !response)
        co_return false;
    if (!response->isSuccess()) {
        setErrorMessage(deleteFailedMessage());
        co_return false;
    }
    bool isSignedOut = true;
    try {
        co_await m_client.signOut(SignOutScope::global);
    } catch (...) {
        isSignedOut = false;
    }
    if (!self)
        co_return true;
    // The account is gone whatever the service said about the sign-out; its session must not
    // outlive it here (it would still hand out a token for a deleted account).
    if (!isSignedOut)
        m_client.discardSession();
    setCurrentUser(std::nullopt);
    co_return true;
}

QCoro::Task<std::optional<QString>> AuthManager::currentAccessToken()
{
    try {
        co_return (co_await m_client.session()).accessToken;
    } catch (...) {
        co_return std::nullopt;
    }
}

QString AuthManager::friendlyErrorMessage(std::exception_ptr error)
{
    return friendlyErrorMessage(describeException(error));
}

QString AuthManager::friendlyErrorMessage(const QString &description)
{
    const QString text = description.toLower();
    if (text.contains(QStringLiteral("invalid login credentials")))
        return QStringLiteral("Invalid email or password.");
    if (text.contains(QStringLiteral("invalid email or password")))
        return QStringLiteral("Invalid email or password.");
    if (text.contains(QStringLiteral("email not confirmed")))
        return confirmEmailMessage();
    if (text.contains(QStringLiteral("user already registered")))
        return QStringLiteral("An account with this email already exists.");
    if (text.contains(QStringLiteral("password")) && text.contains(QStringLiteral("characters")))
        return QStringLiteral("Password must be at least 6 characters.");
    return description;
}

} // namespace olto
