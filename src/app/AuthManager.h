#pragma once

#include "app/HostedAuthClient.h"
#include "app/HostedAuthTypes.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

namespace olto {

// The one owner of the user's account session: whether someone is signed in, sign-in, sign-up,
// sign-out and account deletion, and the access token every proxy call sends. Lives on the GUI
// thread for the life of the process. Account operations never throw to their callers: failures
// become a short sentence in `errorMessage`.
class AuthManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY currentUserChanged)
    Q_PROPERTY(QString currentUserEmail READ currentUserEmail NOTIFY currentUserChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
public:
    // Starts restoring the stored session and listening to the client's auth-state changes.
    explicit AuthManager(HostedAuthClient &client = HostedAuthClient::shared(), QObject *parent = nullptr);
    ~AuthManager() override;

    const std::optional<AuthUser> &currentUser() const { return m_currentUser; }
    // True once the session stored at launch has been restored or found missing.
    bool hasRestoredSession() const { return m_hasRestoredSession; }
    bool isSignedIn() const { return m_currentUser.has_value(); }
    QString currentUserEmail() const { return m_currentUser ? m_currentUser->email.value_or(QString()) : QString(); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    void setErrorMessage(std::optional<QString> message);

    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> signUp(QString email, QString password);
    QCoro::Task<void> signOut();
    // True when the product proxy deleted the account; the user is then signed out.
    QCoro::Task<bool> deleteAccount();
    // The current session's access token (refreshed when needed), or none.
    QCoro::Task<std::optional<QString>> currentAccessToken();

    // The short user-facing sentence for an account error's description.
    static QString friendlyErrorMessage(const QString &description);
    static QString friendlyErrorMessage(std::exception_ptr error);

    static QString notSignedInMessage() { return QStringLiteral("You're not signed in."); }
    static QString deleteFailedMessage() { return QStringLiteral("Couldn't delete your account. Please try again."); }
    static QString unreachableMessage() { return QStringLiteral("Couldn't reach the server."); }
    static QString confirmEmailMessage() { return QStringLiteral("Check your inbox and confirm your email first."); }
    static constexpr double deleteAccountTimeout = 60;

signals:
    // Sent on every assignment, also when the user stays the same (a token refresh).
    void currentUserChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QCoro::Task<void> restoreSession();
    void handleAuthStateChange(const AuthStateChange &change);
    void setCurrentUser(std::optional<AuthUser> user);
    void setLoading(bool loading);
    // Awaits one account call and turns its failure into the error message (unless this manager
    // is gone by then). Gives the call's result, or none when it failed.
    template <typename T>
    QCoro::Task<std::optional<T>> reportingFailure(QCoro::Task<T> call);
    // The same for a call without a result: true when it succeeded.
    QCoro::Task<bool> reportingFailure(QCoro::Task<void> call);

    HostedAuthClient &m_client;
    std::optional<AuthUser> m_currentUser;
    bool m_isLoading = false;
    bool m_hasRestoredSession = false;
    std::optional<QString> m_errorMessage;
    QMetaObject::Connection m_authStateListener;
};

} // namespace olto
