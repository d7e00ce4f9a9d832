#pragma once

#include "app/HttpExchange.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace olto {

class AuthManager;
class OltoDebugLog;

// Which outside accounts ("google", "github", or any id the proxy reports) the user has connected
// to the product proxy. Nothing is stored: the set starts empty at every launch and is filled by
// `refreshStatus`. GUI thread only; the companion makes one and keeps it for the process's life.
class OltoIntegrationsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList connectedProviders READ connectedProviderList NOTIFY connectedProvidersChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(QString connectingProvider READ connectingProviderText NOTIFY connectingProviderChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)

public:
    // `workerBaseURL`: the product proxy's base address, to which each path is appended.
    // `debugLog` null: the shared debug log.
    OltoIntegrationsManager(QString workerBaseURL, AuthManager *authManager, OltoDebugLog *debugLog = nullptr,
                            QObject *parent = nullptr);

    const QString &workerBaseURL() const { return m_workerBaseURL; }

    const QSet<QString> &connectedProviders() const { return m_connectedProviders; }
    QStringList connectedProviderList() const; // sorted, for views
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString> &connectingProvider() const { return m_connectingProvider; }
    QString connectingProviderText() const { return m_connectingProvider.value_or(QString()); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }

    // Asks the proxy which providers are connected and replaces the set with its answer (HTTP 200
    // only). Signed out: nothing is sent. A transport failure or an unreadable answer is logged
    // and keeps the set; any other status keeps it silently. Never throws.
    QCoro::Task<void> refreshStatus();

    // Starts connecting `provider`: asks the proxy's `startPath` ("/oauth/google/start", …) for
    // a sign-in link, has the desktop open it, then refreshes the status every 2.5 s (at most 12
    // times) until `provider` is listed. `connectingProvider` names it meanwhile; a failed start,
    // a link the desktop could not open and a wait that ran out each leave a line in
    // `errorMessage`. Only https links are opened. Never throws.
    QCoro::Task<void> connect(QString provider, QString startPath);
    // Asks the proxy to forget `provider`'s account; on HTTP 200 the id leaves the set at once
    // (no refresh follows). A transport failure is logged; any other status changes nothing.
    QCoro::Task<void> disconnect(QString provider);

    static constexpr double requestTimeout = 60.0;
    static constexpr double connectionPollSeconds = 2.5;
    static constexpr int maxConnectionAttempts = 12;

    static QString signInFirstMessage() { return QStringLiteral("Please sign in first."); }
    static QString startFailedPrefix() { return QStringLiteral("Couldn't start the connection: "); }
    static QString startRejectedMessage() { return QStringLiteral("Couldn't start the connection. Please try again."); }
    static QString invalidLinkMessage() { return QStringLiteral("Got an invalid sign-in link from the server."); }
    static QString browserFailedMessage()
    {
        return QStringLiteral("Couldn't open a web browser for the sign-in. Set a default browser and try again.");
    }
    static QString signInNotFinishedMessage()
    {
        return QStringLiteral("The sign-in wasn't finished. If you complete it in your browser, the account shows "
                              "here; otherwise press Connect to try again.");
    }
    // The sign-in link as the desktop may open it: an absolute https address with a host, or none.
    // Any other scheme (file:, javascript:, a desktop entry's, plain http) is refused, since the
    // desktop's opener would run or show it locally.
    static std::optional<QUrl> signInLink(const QString &authUrl);

signals:
    void connectedProvidersChanged();
    void isRefreshingChanged();
    void connectingProviderChanged();
    void errorMessageChanged();

private:
    void setRefreshing(bool refreshing);
    void setConnectedProviders(QSet<QString> providers);
    void setConnectingProvider(std::optional<QString> provider);
    void setErrorMessage(std::optional<QString> message);
    // True once `provider` is listed; false when every attempt passed without it.
    QCoro::Task<bool> waitForConnection(QString provider);
    // A POST to base + `path` with the bearer token; none when the address cannot carry HTTP.
    QCoro::Task<std::optional<HttpExchange::Response>> post(QString path, std::optional<QString> token, QByteArray body);
    void logError(const QString &message);

    QString m_workerBaseURL;
    QPointer<AuthManager> m_authManager;
    OltoDebugLog *m_debugLog = nullptr;
    QSet<QString> m_connectedProviders;
    bool m_isRefreshing = false;
    std::optional<QString> m_connectingProvider;
    std::optional<QString> m_errorMessage;
};

} // namespace olto
