#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/AgentParsedToolCall.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace olto {

class AgentActionToasts;
class MprisPlayer;

// Where playback goes and how long each wait may take; tests shorten or redirect them.
struct AgentServiceToolsOptions {
    QString playerBusName; // empty: "org.mpris.MediaPlayer2.spotify"
    QString playerProgram = QStringLiteral("spotify");
    double playerLaunchWaitSeconds = 10;
    double searchIdleTimeoutSeconds = 8;
    double requestIdleTimeoutSeconds = 60;
};

// The tools that reach outside services through the product proxy: `web_search`, `spotify_play`,
// the calendar tools and the GitHub tools. Requests go out on the process's one network access
// with the executor's token (asked anew for every request); time-outs are idle time-outs on the
// Scheduler's clock. Playback goes to the music player over MPRIS on the session bus.
//
// Only an address of the form "spotify:" + kind + ":" + letters and digits reaches the player:
// the address comes from the network, and anything else fails the search as "no matching track
// found". Starting playback is bounded in time (launch wait plus one bound per D-Bus call), so a
// hung player cannot stall the agent loop.
class AgentServiceTools : public QObject {
    Q_OBJECT
public:
    // A reply that keeps trickling in is cut here whatever its idle gaps.
    static constexpr double maxExchangeSeconds = 300;
    static constexpr int maxWebSearchResults = 4;
    static constexpr int maxSnippetCharacters = 300;

    using Options = AgentServiceToolsOptions;

    struct SpotifyTrack {
        QString uri;
        QString name;
        QString artist;
    };

    // `toasts` (not owned, may be null) shows the confirmations; the tools read the executor's
    // token and live as its child.
    AgentServiceTools(OltoAgentToolExecutor *executor, AgentActionToasts *toasts, Options options);
    AgentServiceTools(OltoAgentToolExecutor *executor, AgentActionToasts *toasts)
        : AgentServiceTools(executor, toasts, Options())
    {
    }

    // Makes the tools for `executor` and installs their handlers and its integration request.
    static AgentServiceTools *install(OltoAgentToolExecutor &executor, AgentActionToasts *toasts,
                                      Options options = Options());

    QCoro::Task<AgentToolExecutionResult> webSearch(AgentParsedToolCall toolCall);
    // The digest of a successful search answer for the model.
    static QString formatWebSearchResults(const QByteArray &body);

    QCoro::Task<AgentToolExecutionResult> spotifyPlay(AgentParsedToolCall toolCall);
    // The best track for `query`; throws OltoError "Spotify" -1 "bad worker URL", -2 "no matching
    // track found", or the status with the body as its description; transport and JSON errors
    // pass through.
    QCoro::Task<SpotifyTrack> searchSpotifyTrack(QString query);
    // "spotify:" + track, album, artist, playlist, episode or show + ":" + one or more ASCII
    // letters and digits.
    static bool isPlayableSpotifyUri(const QString &uri);

    // POSTs `body` to an integration path; never throws.
    QCoro::Task<OltoAgentToolExecutor::IntegrationOutcome> postIntegrationRequest(QString path, QJsonObject body);
    QCoro::Task<AgentToolExecutionResult> listCalendarEvents(AgentParsedToolCall toolCall);
    QCoro::Task<AgentToolExecutionResult> createCalendarEvent(AgentParsedToolCall toolCall);
    QCoro::Task<AgentToolExecutionResult> deleteCalendarEvent(AgentParsedToolCall toolCall);
    QCoro::Task<AgentToolExecutionResult> createGitHubIssue(AgentParsedToolCall toolCall);

    static QString notConnectedText();
    static QString searchFallbackText();

private:
    struct ProxyAnswer {
        int status = -1; // -1: not an HTTP answer
        QByteArray body;
    };
    // Sends `body` to the proxy path; throws what the exchange throws.
    QCoro::Task<ProxyAnswer> post(QString path, QByteArray body, double idleTimeoutSeconds);
    // Empty when the track started, else why not.
    QCoro::Task<std::optional<QString>> startPlayback(QString uri);
    std::optional<QString> authorizationToken() const;
    void showToast(const QString &symbolName, const QString &title, const QString &subtitle);

    QPointer<OltoAgentToolExecutor> m_executor;
    AgentActionToasts *m_toasts = nullptr;
    Options m_options;
    MprisPlayer *m_player = nullptr;
};

} // namespace olto
