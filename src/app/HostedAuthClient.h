#pragma once

#include "app/AuthSessionStorage.h"
#include "app/HostedAuthTypes.h"
#include "app/HttpExchange.h"
#include "core/OneShot.h"
#include "core/Scheduler.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

// Our client of the hosted auth service's REST API (password and refresh-token grants, sign-up,
// sign-out, user). It keeps the session in an AuthSessionStorage, refreshes it before it
// expires, and reports every change of the session as an AuthStateChange.
class HostedAuthClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl projectUrl;           // the service lives under "<projectUrl>/auth/v1"
        QString publicKey;         // sent as the "apikey" header
        QString storageKey = defaultStorageKey();
        bool isAutoRefreshEnabled = true;
        double refreshTickInterval = 30; // how often the session's remaining life is checked
        double expiryMargin = 90;        // a session this close to its expiry is refreshed first
        double requestTimeout = 60;
    };
    static QString defaultStorageKey() { return QStringLiteral("olto.auth.session"); }
    // The address and key from the bundle's "OltoAuthURL" and "OltoAuthPublicKey".
    static Options optionsFromBundle();

    HostedAuthClient(Options options, std::unique_ptr<AuthSessionStorage> storage, QObject *parent = nullptr);
    ~HostedAuthClient() override;

    // The process's client, configured from the bundle and keeping its session in the secret
    // store; made on first use, never destroyed.
    static HostedAuthClient &shared();

    // The stored session, refreshed first when it has expired or is about to. Throws when no
    // session is stored or it cannot be refreshed, and (error code "session_unavailable") while
    // the secret store cannot answer yet: the stored session is read again on the next call and
    // on every refresh tick until it does, and a session found then is reported as signed in.
    QCoro::Task<AuthSession> session();
    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    QCoro::Task<SignUpResult> signUp(QString email, QString password);
    // Ends the session at the service (for `scope`) and forgets it here. A session the service
    // no longer knows counts as ended.
    QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::global);
    // Forgets the session here without asking the service (it is already gone there).
    void discardSession();
    // The user of the current session, as the service reports it now.
    QCoro::Task<AuthUser> user();

    // Calls `handler` for every change while `context` lives; first, once, with the initial
    // session (or none), like a stream that starts with the current state.
    QMetaObject::Connection onAuthStateChange(QObject *context, std::function<void(const AuthStateChange &)> handler);

    // Unix seconds as this client sees them (tests move it with a manual clock).
    double now() const { return m_clock(); }
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    const Options &options() const { return m_options; }
    std::optional<AuthSession> storedSession();
    // True once the stored session (or its absence) is known.
    bool isLoaded() const { return m_isLoaded; }

    // The service's error reply as an error (both of its body shapes).
    static HostedAuthError errorFromResponse(const HttpExchange::Response &response);

signals:
    void authStateChanged(const olto::AuthStateChange &change);

private:
    QCoro::Task<QJsonObject> call(QByteArray verb, QString pathAndQuery, std::optional<QJsonObject> body,
                                  std::optional<QString> bearer);
    QCoro::Task<AuthSession> refresh(QString refreshToken);
    QCoro::Task<void> deliverInitialSession(QPointer<QObject> context, std::function<void(const AuthStateChange &)> handler);
    void loadIfNeeded();
    QCoro::Task<void> ensureLoaded();
    void applyLoaded(const SecretReadResult &stored);
    void saveSession(const AuthSession &session);
    void forgetSession();
    void emitChange(AuthChangeEvent event, std::optional<AuthSession> session);
    void refreshTick();

    Options m_options;
    std::unique_ptr<AuthSessionStorage> m_storage;
    std::function<double()> m_clock;
    bool m_isLoaded = false;
    bool m_hasMissedLoad = false;             // a read found the store unavailable
    std::optional<OneShot<void>> m_loading;   // the asynchronous read in flight
    std::optional<AuthSession> m_session;
    struct RefreshRun {
        OneShot<void> done;
        std::optional<AuthSession> session;
        std::exception_ptr error;
    };
    std::shared_ptr<RefreshRun> m_refreshing; // the refresh in flight, shared by every caller
    ScheduledWork m_ticker;
};

} // namespace olto
