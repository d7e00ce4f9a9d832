#include "agent/AgentServiceTools.h"

#include "agent/AgentActionToasts.h"
#include "agent/AgentToolInput.h"
#include "app/HttpExchange.h"
#include "app/TextGraphemes.h"
#include "clients/ProductProxy.h"
#include "core/OltoError.h"
#include "platform/MprisPlayer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>

namespace olto {

namespace {

const QString kSearchPath = QStringLiteral("/search");
const QString kSpotifySearchPath = QStringLiteral("/spotify/search");
const QString kListEventsPath = QStringLiteral("/integrations/google/calendar/list_events");
const QString kCreateEventPath = QStringLiteral("/integrations/google/calendar/create_event");
const QString kDeleteEventPath = QStringLiteral("/integrations/google/calendar/delete_event");
const QString kCreateIssuePath = QStringLiteral("/integrations/github/create_issue");

// The body as text; empty when it is not UTF-8.
QString utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString stringField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Built outside the coroutines: g++ 12 mishandles initializer lists inside them.
QByteArray queryBody(const QString &query)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("query"), query}}).toJson(QJsonDocument::Compact);
}

// Copies each of `keys` that is a JSON string in `input` into `body`.
void copyTexts(const QJsonObject &input, const QStringList &keys, QJsonObject &body)
{
    for (const QString &key : keys) {
        if (const auto value = AgentToolInput::text(input, key))
            body.insert(key, *value);
    }
}

AgentToolExecutionResult result(const QString &toolUseID, const QString &text, bool isError)
{
    return AgentToolExecutionResult{toolUseID, text, std::nullopt, isError};
}

AgentToolExecutionResult result(const QString &toolUseID, const OltoAgentToolExecutor::IntegrationOutcome &outcome)
{
    return result(toolUseID, outcome.text, outcome.isError);
}

} // namespace

AgentServiceTools::AgentServiceTools(OltoAgentToolExecutor *executor, AgentActionToasts *toasts, Options options)
    : QObject(executor), m_executor(executor), m_toasts(toasts), m_options(std::move(options))
{
    if (m_options.playerBusName.isEmpty())
        m_options.playerBusName = MprisPlayer::spotifyBusName();
    m_player = new MprisPlayer(m_options.playerBusName, this);
}

AgentServiceTools *AgentServiceTools::install(OltoAgentToolExecutor &executor, AgentActionToasts *toasts,
                                              Options options)
{
    auto *tools = new AgentServiceTools(&executor, toasts, std::move(options));
    const QPointer<AgentServiceTools> guarded(tools);
    const auto bind = [guarded](QCoro::Task<AgentToolExecutionResult> (AgentServiceTools::*handler)(AgentParsedToolCall)) {
        return [guarded, handler](AgentParsedToolCall toolCall, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
            // The tools die with the executor, so they are there whenever it calls.
            return (guarded.data()->*handler)(std::move(toolCall));
        };
    };
    executor.setHandler(QStringLiteral("web_search"), bind(&AgentServiceTools::webSearch));
    executor.setHandler(QStringLiteral("spotify_play"), bind(&AgentServiceTools::spotifyPlay));
    executor.setHandler(QStringLiteral("google_calendar_list_events"), bind(&AgentServiceTools::listCalendarEvents));
    executor.setHandler(QStringLiteral("google_calendar_create_event"), bind(&AgentServiceTools::createCalendarEvent));
    executor.setHandler(QStringLiteral("google_calendar_delete_event"), bind(&AgentServiceTools::deleteCalendarEvent));
    executor.setHandler(QStringLiteral("github_create_issue"), bind(&AgentServiceTools::createGitHubIssue));
    executor.setPostIntegrationRequest([guarded](QString path, QJsonObject body) {
        return guarded.data()->postIntegrationRequest(std::move(path), std::move(body));
    });
    return tools;
}

std::optional<QString> AgentServiceTools::authorizationToken() const
{
    return m_executor ? m_executor->authorizationToken() : std::nullopt;
}

void AgentServiceTools::showToast(const QString &symbolName, const QString &title, const QString &subtitle)
{
    if (m_toasts)
        m_toasts->show(symbolName, title, subtitle);
}

QString AgentServiceTools::notConnectedText()
{
    return QStringLiteral("That integration isn't connected yet. Tell the user to open Olto, tap \"Connect apps\", "
                          "and connect it — then they can ask again.");
}

QString AgentServiceTools::searchFallbackText()
{
    return QStringLiteral(". As a fallback you can drive the Spotify app via keyboard — focus its search, type the "
                          "query, and press Return.");
}

QCoro::Task<AgentServiceTools::ProxyAnswer> AgentServiceTools::post(QString path, QByteArray body,
                                                                   double idleTimeoutSeconds)
{
    const QUrl url = ProductProxy::endpointURL(path);
    // Only HTTP can answer with a status; any other scheme is never fetched (it could read a file).
    if (!ProductProxy::isHttpURL(url))
        co_return ProxyAnswer{};
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    ProductProxy::applyAuthorization(request, authorizationToken());
    HttpExchange::Limits limits;
    limits.idleTimeoutSeconds = idleTimeoutSeconds;
    limits.timeoutSeconds = maxExchangeSeconds;
    const HttpExchange::Response response =
        co_await HttpExchange::send(HttpExchange::network(), request, "POST", body, limits);
    co_return ProxyAnswer{response.status, response.body};
}

// ---- web search

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::webSearch(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> query = AgentToolInput::trimmedText(toolCall.inputJSON, u"query");
    if (!query)
        co_return result(toolUseID, AgentToolInput::missingParameterText(u"web_search"), true);
    if (!ProductProxy::endpointURL(kSearchPath).isValid())
        co_return result(toolUseID, QStringLiteral("Search endpoint unavailable."), true);
    const QByteArray body = queryBody(*query);
    ProxyAnswer answer;
    try {
        answer = co_await post(kSearchPath, body, m_options.searchIdleTimeoutSeconds);
    } catch (...) {
        co_return result(toolUseID, QStringLiteral("Web search error: ") + describeException(std::current_exception()),
                         true);
    }
    if (answer.status < 200 || answer.status > 299)
        co_return result(toolUseID,
                         QStringLiteral("Web search failed (HTTP ") + QString::number(answer.status) + QStringLiteral(")."),
                         true);
    co_return result(toolUseID, formatWebSearchResults(answer.body), false);
}

QString AgentServiceTools::formatWebSearchResults(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QStringLiteral("No results.");
    const QJsonObject object = document.object();
    QStringList lines;
    const QString answer = stringField(object, QStringLiteral("answer")).trimmed();
    if (!answer.isEmpty())
        lines.append(QStringLiteral("Summary: ") + answer);
    const QJsonValue results = object.value(QStringLiteral("results"));
    if (results.isArray()) {
        const QJsonArray list = results.toArray();
        const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue &item) { return item.isObject(); });
        if (allObjects) {
            for (qsizetype i = 0; i < list.size() && i < maxWebSearchResults; ++i) {
                const QJsonObject source = list.at(i).toObject();
                lines.append(QStringLiteral("• ") + stringField(source, QStringLiteral("title")) + QStringLiteral(" (")
                             + stringField(source, QStringLiteral("url")) + QStringLiteral(")\n  ")
                             + TextGraphemes::prefix(stringField(source, QStringLiteral("content")),
                                                     maxSnippetCharacters));
            }
        }
    }
    if (lines.isEmpty())
        return QStringLiteral("No results found.");
    return lines.join(QLatin1Char('\n'));
}

// ---- music

bool AgentServiceTools::isPlayableSpotifyUri(const QString &uri)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\Aspotify:(track|album|artist|playlist|episode|show):[A-Za-z0-9]+\\z"));
    return pattern.match(uri).hasMatch();
}

QCoro::Task<AgentServiceTools::SpotifyTrack> AgentServiceTools::searchSpotifyTrack(QString query)
{
    if (!ProductProxy::endpointURL(kSpotifySearchPath).isValid())
        throw OltoError(QStringLiteral("Spotify"), -1, QStringLiteral("bad worker URL"));
    const QByteArray body = queryBody(query);
    const ProxyAnswer answer = co_await post(kSpotifySearchPath, body, m_options.requestIdleTimeoutSeconds);
    if (answer.status != 200) {
        QString description = TextGraphemes::messageExcerpt(utf8Text(answer.body));
        if (description.isEmpty())
            description = QStringLiteral("HTTP ") + QString::number(answer.status);
        throw OltoError(QStringLiteral("Spotify"), answer.status, description);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw OltoError(QStringLiteral("JSON"), int(parseError.error), parseError.errorString());
    const QJsonObject object = document.object();
    const QString uri = stringField(object, QStringLiteral("uri"));
    if (!document.isObject() || !isPlayableSpotifyUri(uri))
        throw OltoError(QStringLiteral("Spotify"), -2, QStringLiteral("no matching track found"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    co_return SpotifyTrack{uri, name.isString() ? name.toString() : QStringLiteral("track"),
                           stringField(object, QStringLiteral("artist"))};
}

QCoro::Task<std::optional<QString>> AgentServiceTools::startPlayback(QString uri)
{
    QPointer<AgentServiceTools> self(this);
    QPointer<MprisPlayer> player = m_player;
    const bool isRunning =
        co_await player->launch(m_options.playerProgram, QStringList(), m_options.playerLaunchWaitSeconds);
    if (!isRunning)
        co_return QStringLiteral("Spotify is not running.");
    try {
        if (!player)
            throw Cancelled();
        co_await player->raise();
        if (!player)
            throw Cancelled();
        co_await player->openUri(uri);
    } catch (...) {
        co_return describeException(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::spotifyPlay(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const std::optional<QString> query = AgentToolInput::trimmedText(toolCall.inputJSON, u"query");
    if (!query)
        co_return result(toolUseID, AgentToolInput::missingParameterText(u"spotify_play"), true);
    QPointer<AgentServiceTools> self(this);
    SpotifyTrack track;
    try {
        track = co_await searchSpotifyTrack(*query);
    } catch (...) {
        co_return result(toolUseID,
                         QStringLiteral("Spotify search failed: ") + describeException(std::current_exception())
                             + searchFallbackText(),
                         true);
    }
    if (!self)
        throw Cancelled();
    const std::optional<QString> failure = co_await startPlayback(track.uri);
    if (!self)
        throw Cancelled();
    if (failure)
        co_return result(toolUseID,
                         QStringLiteral("Found \"") + track.name + QStringLiteral("\" but couldn't start playback in Spotify: ")
                             + *failure,
                         true);
    showToast(QStringLiteral("music.note"), QStringLiteral("Now playing"),
              track.artist.isEmpty() ? track.name : track.name + QStringLiteral(" · ") + track.artist);
    co_return result(toolUseID,
                     QStringLiteral("Now playing \"") + track.name + u'"'
                         + (track.artist.isEmpty() ? QString() : QStringLiteral(" by ") + track.artist)
                         + QStringLiteral(" on Spotify."),
                     false);
}

// ---- calendar and source hosting

QCoro::Task<OltoAgentToolExecutor::IntegrationOutcome> AgentServiceTools::postIntegrationRequest(QString path,
                                                                                                QJsonObject body)
{
    if (!ProductProxy::endpointURL(path).isValid())
        co_return OltoAgentToolExecutor::IntegrationOutcome{QStringLiteral("Bad worker URL."), true};
    ProxyAnswer answer;
    try {
        answer = co_await post(path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                               m_options.requestIdleTimeoutSeconds);
    } catch (...) {
        co_return OltoAgentToolExecutor::IntegrationOutcome{
            QStringLiteral("Calendar request error: ") + describeException(std::current_exception()), true};
    }
    const QString text = utf8Text(answer.body);
    if (answer.status == 409)
        co_return OltoAgentToolExecutor::IntegrationOutcome{notConnectedText(), true};
    if (answer.status == 200)
        co_return OltoAgentToolExecutor::IntegrationOutcome{text, false};
    co_return OltoAgentToolExecutor::IntegrationOutcome{
        QStringLiteral("Calendar request failed (HTTP ") + QString::number(answer.status) + QStringLiteral("): ")
            + TextGraphemes::messageExcerpt(text),
        true};
}

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::listCalendarEvents(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const QJsonObject &input = toolCall.inputJSON;
    QJsonObject body;
    copyTexts(input, QStringList() << QStringLiteral("timeMin") << QStringLiteral("timeMax"), body);
    if (const auto maxResults = AgentToolInput::wholeNumber(input, u"maxResults"))
        body.insert(QStringLiteral("maxResults"), *maxResults);
    if (const auto query = AgentToolInput::text(input, u"query"))
        body.insert(QStringLiteral("query"), *query);
    const OltoAgentToolExecutor::IntegrationOutcome outcome = co_await postIntegrationRequest(kListEventsPath, body);
    co_return result(toolUseID, outcome);
}

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::createCalendarEvent(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const QJsonObject &input = toolCall.inputJSON;
    const auto summary = AgentToolInput::text(input, u"summary");
    const auto start = AgentToolInput::text(input, u"startDateTime");
    const auto end = AgentToolInput::text(input, u"endDateTime");
    if (!summary || !start || !end)
        co_return result(toolUseID, AgentToolInput::missingParameterText(u"google_calendar_create_event"), true);
    QJsonObject body;
    copyTexts(input,
              QStringList() << QStringLiteral("summary") << QStringLiteral("startDateTime") << QStringLiteral("endDateTime")
                            << QStringLiteral("description") << QStringLiteral("location") << QStringLiteral("timeZone"),
              body);
    QPointer<AgentServiceTools> self(this);
    const OltoAgentToolExecutor::IntegrationOutcome outcome = co_await postIntegrationRequest(kCreateEventPath, body);
    if (self && !outcome.isError && m_toasts)
        m_toasts->showCalendarEvent(*summary, *start);
    co_return result(toolUseID, outcome);
}

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::deleteCalendarEvent(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const auto eventId = AgentToolInput::trimmedText(toolCall.inputJSON, u"eventId");
    if (!eventId)
        co_return result(toolUseID, AgentToolInput::missingParameterText(u"google_calendar_delete_event"), true);
    QPointer<AgentServiceTools> self(this);
    QJsonObject body;
    body.insert(QStringLiteral("eventId"), *eventId);
    const OltoAgentToolExecutor::IntegrationOutcome outcome = co_await postIntegrationRequest(kDeleteEventPath, body);
    if (self && !outcome.isError)
        showToast(QStringLiteral("calendar"), QStringLiteral("Removed from your calendar"),
                  QStringLiteral("The event was deleted"));
    co_return result(toolUseID, outcome);
}

QCoro::Task<AgentToolExecutionResult> AgentServiceTools::createGitHubIssue(AgentParsedToolCall toolCall)
{
    const QString toolUseID = toolCall.toolUseID;
    const QJsonObject &input = toolCall.inputJSON;
    const auto owner = AgentToolInput::trimmedText(input, u"owner");
    const auto repo = AgentToolInput::trimmedText(input, u"repo");
    const auto title = AgentToolInput::trimmedText(input, u"title");
    if (!owner || !repo || !title)
        co_return result(toolUseID, AgentToolInput::missingParameterText(u"github_create_issue"), true);
    QJsonObject body;
    body.insert(QStringLiteral("owner"), *owner);
    body.insert(QStringLiteral("repo"), *repo);
    body.insert(QStringLiteral("title"), *title);
    if (const auto issueBody = AgentToolInput::text(input, u"body"))
        body.insert(QStringLiteral("body"), *issueBody);
    QPointer<AgentServiceTools> self(this);
    const OltoAgentToolExecutor::IntegrationOutcome outcome = co_await postIntegrationRequest(kCreateIssuePath, body);
    if (self && !outcome.isError)
        showToast(QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("Issue created"),
                  *title + QStringLiteral(" · ") + *owner + u'/' + *repo);
    co_return result(toolUseID, outcome);
}

} // namespace olto
