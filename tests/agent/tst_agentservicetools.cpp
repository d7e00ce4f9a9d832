// olto-test: desktop
#include "agent/AgentMessages.h"
#include "agent/AgentServiceTools.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeMprisPlayer.h"
#include "support/LocalBackendSetup.h"
#include "support/RecordingActionToasts.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using test::RecordingActionToasts;
using test::runSync;
using test::Started;

namespace {

QString uniqueBusName()
{
    static int counter = 0;
    return QStringLiteral("org.mpris.MediaPlayer2.oltotools.p%1n%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// JSON written with single quotes, for readability.
QByteArray j(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QString fallback()
{
    return AgentServiceTools::searchFallbackText();
}

// The texts of the tool results in the last message of a "/chat" request.
QStringList toolResultTexts(const localbackend::HttpRequest &request)
{
    QStringList texts;
    const QJsonArray messages = request.json().object().value("messages").toArray();
    for (const QJsonValue &block : messages.last().toObject().value("content").toArray()) {
        if (block.toObject().value("type").toString() != QLatin1String("tool_result"))
            continue;
        for (const QJsonValue &part : block.toObject().value("content").toArray())
            texts.append(part.toObject().value("text").toString());
    }
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(QJsonObject)

class TestAgentServiceTools : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<OltoAgentToolExecutor> m_executor;
    RecordingActionToasts m_toasts;
    QString m_busName;

    AgentToolExecutionResult call(const QString &name, const QJsonObject &input = QJsonObject())
    {
        return runSync(m_executor->execute(AgentParsedToolCall{QStringLiteral("toolu_1"), name, input}));
    }
    QList<localbackend::HttpRequest> requestsTo(const QString &path) const
    {
        return m_backend->http().requestsTo(path);
    }
    QJsonObject lastBody(const QString &path) const
    {
        const auto requests = requestsTo(path);
        return requests.isEmpty() ? QJsonObject() : requests.last().json().object();
    }

private slots:
    void init()
    {
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend));
        m_executor = std::make_unique<OltoAgentToolExecutor>();
        m_executor->setToolMode(OltoToolMode::agentTask);
        m_executor->setAuthorizationToken(QStringLiteral("token-1"));
        m_toasts = RecordingActionToasts();
        m_busName = uniqueBusName();
        AgentServiceTools::Options options;
        options.playerBusName = m_busName;
        options.playerProgram = QStringLiteral("/bin/true");
        AgentServiceTools::install(*m_executor, &m_toasts, options);
    }

    void cleanup()
    {
        m_executor.reset();
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
    }

    // ---- web search

    void webSearchDigest_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("isError");

        QTest::newRow("blank answer, no results") << 200 << QByteArray(j("{'answer': ' ', 'results': []}"))
                                                  << "No results found." << false;
        QJsonArray six;
        for (int i = 1; i <= 6; ++i)
            six.append(QJsonObject{{"title", QString("T%1").arg(i)}, {"url", QString("https://e.org/%1").arg(i)},
                                   {"content", QString("S%1").arg(i)}});
        QTest::newRow("answer and six results")
            << 200 << QJsonDocument(QJsonObject{{"answer", "  It is sunny.\n"}, {"results", six}}).toJson()
            << "Summary: It is sunny.\n• T1 (https://e.org/1)\n  S1\n• T2 (https://e.org/2)\n  S2\n"
               "• T3 (https://e.org/3)\n  S3\n• T4 (https://e.org/4)\n  S4"
            << false;
        QTest::newRow("result without url") << 202 << QByteArray(j("{'results': [{'title': 'T', 'content': 'S'}]}"))
                                            << "• T ()\n  S" << false;
        const QString longSnippet = QString(299, u'a') + QStringLiteral("é") + QStringLiteral("tail");
        QTest::newRow("snippet cut at 300 characters")
            << 200 << QJsonDocument(QJsonObject{{"results", QJsonArray{QJsonObject{{"title", "T"}, {"url", "u"}, {"content", longSnippet}}}}}).toJson()
            << "• T (u)\n  " + QString(299, u'a') + QStringLiteral("é") << false;
        QTest::newRow("non-text fields count as empty")
            << 200 << QByteArray(j("{'answer': 7, 'results': [{'title': 1, 'url': null, 'content': ['x']}]}"))
            << "•  ()\n  " << false;
        QTest::newRow("a result that is not an object drops all sources")
            << 200 << QByteArray(j("{'answer': 'A', 'results': [{'title': 'T'}, 'x']}")) << "Summary: A" << false;
        QTest::newRow("results not a list") << 200 << QByteArray(j("{'results': {'title': 'T'}}")) << "No results found."
                                            << false;
        QTest::newRow("top-level array") << 200 << QByteArray(j("[{'answer': 'A'}]")) << "No results." << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "No results." << false;
        QTest::newRow("status 500") << 500 << QByteArray(j("{'answer': 'A'}")) << "Web search failed (HTTP 500)." << true;
    }

    void webSearchDigest()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, isError);
        m_backend->setServiceToolJson("/search", status, body);
        const AgentToolExecutionResult result = call("web_search", {{"query", "  weather in Oslo\n"}});
        QCOMPARE(result.textContent, expected);
        QCOMPARE(result.isError, isError);
        QCOMPARE(result.toolUseID, QStringLiteral("toolu_1"));
        QCOMPARE(result.screenshotImageData, std::nullopt);
        const auto requests = requestsTo("/search");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].json().object(), (QJsonObject{{"query", "weather in Oslo"}}));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer token-1"));
    }

    void webSearchRequestEdges()
    {
        for (const QJsonObject &input : {QJsonObject{{"query", " \n\t "}}, QJsonObject{{"query", 3}}, QJsonObject()}) {
            const AgentToolExecutionResult result = call("web_search", input);
            QCOMPARE(result.textContent, QStringLiteral("No search query provided."));
            QVERIFY(result.isError);
        }
        QVERIFY(requestsTo("/search").isEmpty());

        m_executor->setAuthorizationToken(std::nullopt);
        QVERIFY(!call("web_search", {{"query", "news"}}).isError);
        QVERIFY(!requestsTo("/search").last().hasHeader("Authorization"));
    }

    void webSearchThatNeverAnswersEndsAtTheIdleTimeout()
    {
        ScopedManualScheduler scheduler;
        m_backend->setServiceToolSilent("/search");
        Started<AgentToolExecutionResult> search(
            m_executor->execute(AgentParsedToolCall{"toolu_1", "web_search", QJsonObject{{"query", "news"}}}));
        QTRY_COMPARE(requestsTo("/search").size(), 1);
        scheduler.clock.advance(7.9);
        QTest::qWait(20);
        QVERIFY(!search.isDone());
        scheduler.clock.advance(0.2);
        QVERIFY(search.waitDone());
        QCOMPARE(search.value().textContent, QStringLiteral("Web search error: The request timed out."));
        QVERIFY(search.value().isError);
    }

    // ---- music

    void spotifyPlaysTheFoundTrack_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("only a uri") << QByteArray(j("{'uri': 'spotify:track:4uLU6hMCjMI75M1A2tKUQC'}"))
                                    << "Now playing \"track\" on Spotify." << "track";
        QTest::newRow("name and artist")
            << QByteArray(j("{'uri': 'spotify:track:4uLU6hMCjMI75M1A2tKUQC', 'name': 'Song', 'artist': 'Band'}"))
            << "Now playing \"Song\" by Band on Spotify." << "Song · Band";
        QTest::newRow("an album, artist not text")
            << QByteArray(j("{'uri': 'spotify:album:0sNOF9WDwhWunNAHPD3Baj', 'name': 'Record', 'artist': 3}"))
            << "Now playing \"Record\" on Spotify." << "Record";
    }

    void spotifyPlaysTheFoundTrack()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, subtitle);
        FakeMprisPlayer player(m_busName);
        m_backend->setServiceToolJson("/spotify/search", 200, body);
        const AgentToolExecutionResult result = call("spotify_play", {{"query", " wonderwall by oasis "}});
        QCOMPARE(result.textContent, expected);
        QVERIFY(!result.isError);
        QCOMPARE(lastBody("/spotify/search"), (QJsonObject{{"query", "wonderwall by oasis"}}));
        QCOMPARE(requestsTo("/spotify/search").last().header("Authorization"), QByteArray("Bearer token-1"));
        const QString uri = parse(body).value("uri").toString();
        QCOMPARE(player.calls(), (QList<FakeMprisPlayer::Call>{{"Raise", QString()}, {"OpenUri", uri}}));
        QCOMPARE(m_toasts.toasts, (QList<RecordingActionToasts::Toast>{{"music.note", "Now playing", subtitle}}));
    }

    void spotifySearchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("404 with a plain body") << 404 << QByteArray("No track for that") << "No track for that";
        QTest::newRow("500 with an empty body") << 500 << QByteArray() << "HTTP 500";
        QTest::newRow("500 with a body that is not UTF-8") << 500 << QByteArray("\xff\xfe") << "HTTP 500";
        QTest::newRow("201 counts as a failure") << 201 << QByteArray(j("{'uri': 'spotify:track:abc'}"))
                                                 << QString::fromUtf8(j("{'uri': 'spotify:track:abc'}"));
        QTest::newRow("no uri") << 200 << QByteArray(j("{'name': 'Song'}")) << "no matching track found";
        QTest::newRow("empty uri") << 200 << QByteArray(j("{'uri': ''}")) << "no matching track found";
        QTest::newRow("top-level array") << 200 << QByteArray(j("['spotify:track:abc']")) << "no matching track found";
        QTest::newRow("a quote in the uri")
            << 200 << QByteArray("{\"uri\": \"spotify:track:abc\\\" & do shell script \\\"x\"}") << "no matching track found";
        QTest::newRow("a file address") << 200 << QByteArray(j("{'uri': 'file:///x'}")) << "no matching track found";
        QTest::newRow("an empty id") << 200 << QByteArray(j("{'uri': 'spotify:track:'}")) << "no matching track found";
        QTest::newRow("an unknown kind") << 200 << QByteArray(j("{'uri': 'spotify:user:abc'}")) << "no matching track found";
        QTest::newRow("a trailing line break") << 200 << QByteArray("{\"uri\": \"spotify:track:abc\\n\"}")
                                               << "no matching track found";
    }

    void spotifySearchFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        FakeMprisPlayer player(m_busName);
        LocalBackend::ScriptedReply reply;
        reply.status = status;
        reply.contentType = "text/plain";
        reply.body = body;
        m_backend->setServiceToolReply("/spotify/search", reply);
        const AgentToolExecutionResult result = call("spotify_play", {{"query", "song"}});
        QCOMPARE(result.textContent, QStringLiteral("Spotify search failed: ") + description + fallback());
        QVERIFY(result.isError);
        QVERIFY(player.calls().isEmpty());
        QVERIFY(m_toasts.isEmpty());
    }

    void spotifyMissingQuerySendsNothing()
    {
        const AgentToolExecutionResult result = call("spotify_play", {{"query", "   "}});
        QCOMPARE(result.textContent, QStringLiteral("Missing 'query' parameter."));
        QVERIFY(result.isError);
        QVERIFY(requestsTo("/spotify/search").isEmpty());
    }

    void spotifyPlayerThatNeverAppears()
    {
        ScopedManualScheduler scheduler;
        m_backend->setServiceToolJson("/spotify/search", 200,
                                      j("{'uri': 'spotify:track:abc', 'name': 'Song', 'artist': 'Band'}"));
        Started<AgentToolExecutionResult> play(
            m_executor->execute(AgentParsedToolCall{"toolu_1", "spotify_play", QJsonObject{{"query", "song"}}}));
        QTRY_COMPARE(requestsTo("/spotify/search").size(), 1);
        // The wait starts once the bus has said the name is free; it ends 10 s after that.
        const double start = scheduler.clock.now();
        while (!play.isDone() && scheduler.clock.now() - start < 30) {
            scheduler.clock.advance(0.25);
            QTest::qWait(5);
        }
        QVERIFY(play.isDone());
        QVERIFY(scheduler.clock.now() - start >= 10);
        QCOMPARE(play.value().textContent,
                 QStringLiteral("Found \"Song\" but couldn't start playback in Spotify: Spotify is not running."));
        QVERIFY(play.value().isError);
        QVERIFY(m_toasts.isEmpty());
    }

    void spotifyPlayerThatRefusesTheTrack()
    {
        FakeMprisPlayer player(m_busName);
        player.setErrorReply("OpenUri", "org.mpris.MediaPlayer2.Error.Failed", "Premium required");
        m_backend->setServiceToolJson("/spotify/search", 200, j("{'uri': 'spotify:track:abc', 'name': 'Song'}"));
        const AgentToolExecutionResult result = call("spotify_play", {{"query", "song"}});
        QCOMPARE(result.textContent,
                 QStringLiteral("Found \"Song\" but couldn't start playback in Spotify: Premium required"));
        QVERIFY(result.isError);
        QCOMPARE(player.calledMethods(), (QStringList{"Raise", "OpenUri"}));
        QVERIFY(m_toasts.isEmpty());
    }

    // ---- calendar and GitHub

    void listEventsBody_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonObject>("sent");
        QTest::newRow("no input") << QJsonObject() << QJsonObject();
        QTest::newRow("all four")
            << QJsonObject{{"timeMin", "2026-06-21T00:00:00-07:00"}, {"timeMax", ""}, {"maxResults", 5}, {"query", "Sara"}}
            << QJsonObject{{"timeMin", "2026-06-21T00:00:00-07:00"}, {"timeMax", ""}, {"maxResults", 5}, {"query", "Sara"}};
        QTest::newRow("maxResults as text") << QJsonObject{{"maxResults", "5"}} << QJsonObject();
        QTest::newRow("maxResults 5.5") << QJsonObject{{"maxResults", 5.5}} << QJsonObject();
        QTest::newRow("maxResults true") << QJsonObject{{"maxResults", true}} << QJsonObject();
        QTest::newRow("wrong kinds") << QJsonObject{{"timeMin", 1}, {"query", QJsonArray{"x"}}, {"extra", "x"}}
                                     << QJsonObject();
    }

    void listEventsBody()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QJsonObject, sent);
        m_backend->setServiceToolJson("/integrations/google/calendar/list_events", 200, j("{'events':[{'id':'e1'}]}"));
        const AgentToolExecutionResult result = call("google_calendar_list_events", input);
        QCOMPARE(result.textContent, QString::fromUtf8(j("{'events':[{'id':'e1'}]}")));
        QVERIFY(!result.isError);
        const auto requests = requestsTo("/integrations/google/calendar/list_events");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].json().object(), sent);
        QCOMPARE(requests[0].body.trimmed().isEmpty(), false);
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer token-1"));
        QVERIFY(m_toasts.isEmpty());
    }

    void everyPathOutcome_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("input");
        const QJsonObject event{{"summary", "Lunch"}, {"startDateTime", "2026-06-21T12:00:00-07:00"},
                                {"endDateTime", "2026-06-21T13:00:00-07:00"}};
        const QJsonObject issue{{"owner", "o"}, {"repo", "r"}, {"title", "t"}};
        QTest::newRow("list events") << "google_calendar_list_events" << "/integrations/google/calendar/list_events"
                                     << QJsonObject();
        QTest::newRow("create event") << "google_calendar_create_event"
                                      << "/integrations/google/calendar/create_event" << event;
        QTest::newRow("delete event") << "google_calendar_delete_event"
                                      << "/integrations/google/calendar/delete_event" << QJsonObject{{"eventId", "e1"}};
        QTest::newRow("list issues") << "github_list_issues" << "/integrations/github/list_issues" << QJsonObject();
        QTest::newRow("list pull requests") << "github_list_pull_requests" << "/integrations/github/list_pull_requests"
                                            << QJsonObject();
        QTest::newRow("create issue") << "github_create_issue" << "/integrations/github/create_issue" << issue;
    }

    void everyPathOutcome()
    {
        QFETCH(QString, tool);
        QFETCH(QString, path);
        QFETCH(QJsonObject, input);

        m_backend->setServiceToolJson(path, 409, j("{'error':'not connected'}"));
        AgentToolExecutionResult result = call(tool, input);
        QCOMPARE(result.textContent, AgentServiceTools::notConnectedText());
        QCOMPARE(result.textContent,
                 QStringLiteral("That integration isn't connected yet. Tell the user to open Olto, tap \"Connect "
                                "apps\", and connect it — then they can ask again."));
        QVERIFY(result.isError);

        m_backend->setServiceToolJson(path, 201, j("{'created':true}"));
        result = call(tool, input);
        QCOMPARE(result.textContent, QString::fromUtf8(j("Calendar request failed (HTTP 201): {'created':true}")));
        QVERIFY(result.isError);
        QVERIFY(m_toasts.isEmpty());

        m_backend->setServiceToolJson(path, 200, "all good");
        result = call(tool, input);
        QCOMPARE(result.textContent, QStringLiteral("all good"));
        QVERIFY(!result.isError);
        QCOMPARE(requestsTo(path).size(), 3);
    }

    void transportFailureAndBadAddress()
    {
        m_backend->setServiceToolJson("/integrations/github/list_issues", 200, "[]");
        const QUrl base = m_backend->baseUrl();
        m_backend.reset();
        AgentToolExecutionResult result = call("github_list_issues");
        QVERIFY(result.textContent.startsWith(QStringLiteral("Calendar request error: ")));
        QVERIFY(result.isError);

        m_home->setInfo(QStringLiteral("OltoProxyBaseURL = http://exa mple\n"));
        result = call("github_create_issue", {{"owner", "o"}, {"repo", "r"}, {"title", "t"}});
        QCOMPARE(result.textContent, QStringLiteral("Bad worker URL."));
        QVERIFY(result.isError);
        result = call("web_search", {{"query", "q"}});
        QCOMPARE(result.textContent, QStringLiteral("Search endpoint unavailable."));
        result = call("spotify_play", {{"query", "q"}});
        QCOMPARE(result.textContent, QStringLiteral("Spotify search failed: bad worker URL") + fallback());
        QVERIFY(m_toasts.isEmpty());
    }

    void createEventBodyAndToast()
    {
        const QJsonObject input{{"summary", ""},
                                {"startDateTime", "2026-06-21T12:00:00-07:00"},
                                {"endDateTime", "2026-06-21T13:00:00-07:00"},
                                {"description", "notes"},
                                {"location", 5},
                                {"timeZone", "Europe/Oslo"},
                                {"other", "x"}};
        const AgentToolExecutionResult result = call("google_calendar_create_event", input);
        QVERIFY(!result.isError);
        QCOMPARE(lastBody("/integrations/google/calendar/create_event"),
                 (QJsonObject{{"summary", ""},
                              {"startDateTime", "2026-06-21T12:00:00-07:00"},
                              {"endDateTime", "2026-06-21T13:00:00-07:00"},
                              {"description", "notes"},
                              {"timeZone", "Europe/Oslo"}}));
        QCOMPARE(m_toasts.calendarToasts,
                 (QList<RecordingActionToasts::CalendarToast>{{"", "2026-06-21T12:00:00-07:00"}}));
        QVERIFY(m_toasts.toasts.isEmpty());
    }

    void deleteAndIssueToasts()
    {
        QVERIFY(!call("google_calendar_delete_event", {{"eventId", "  e1\n"}}).isError);
        QCOMPARE(lastBody("/integrations/google/calendar/delete_event"), (QJsonObject{{"eventId", "e1"}}));
        QVERIFY(!call("github_create_issue", {{"owner", " o "}, {"repo", "r"}, {"title", " t "}, {"body", " b "}})
                     .isError);
        QCOMPARE(lastBody("/integrations/github/create_issue"),
                 (QJsonObject{{"owner", "o"}, {"repo", "r"}, {"title", "t"}, {"body", " b "}}));
        QCOMPARE(m_toasts.toasts,
                 (QList<RecordingActionToasts::Toast>{
                     {"calendar", "Removed from your calendar", "The event was deleted"},
                     {"chevron.left.forwardslash.chevron.right", "Issue created", "t · o/r"}}));
    }

    void missingFieldsSendNothing_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("expected");
        const QString eventText =
            "Missing required fields: summary, startDateTime, endDateTime (ISO 8601 with timezone offset).";
        QTest::newRow("event without end") << "google_calendar_create_event"
                                           << QJsonObject{{"summary", "x"}, {"startDateTime", "s"}} << eventText;
        QTest::newRow("event with a number summary")
            << "google_calendar_create_event"
            << QJsonObject{{"summary", 1}, {"startDateTime", "s"}, {"endDateTime", "e"}} << eventText;
        QTest::newRow("delete with a blank id") << "google_calendar_delete_event" << QJsonObject{{"eventId", " \n"}}
                                                << "Missing required field: eventId (get it from google_calendar_list_events).";
        QTest::newRow("issue with a blank title") << "github_create_issue"
                                                  << QJsonObject{{"owner", "o"}, {"repo", "r"}, {"title", "   "}}
                                                  << "Missing required fields: owner, repo, title.";
    }

    void missingFieldsSendNothing()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, input);
        QFETCH(QString, expected);
        const AgentToolExecutionResult result = call(tool, input);
        QCOMPARE(result.textContent, expected);
        QVERIFY(result.isError);
        for (const QString &path : LocalBackend::serviceToolPaths())
            QVERIFY(requestsTo(path).isEmpty());
        QVERIFY(m_toasts.isEmpty());
    }

    void githubListsSendAnEmptyObject()
    {
        const QJsonObject input{{"state", "closed"}, {"owner", "o"}};
        QVERIFY(!call("github_list_issues", input).isError);
        QVERIFY(!call("github_list_pull_requests", input).isError);
        QCOMPARE(lastBody("/integrations/github/list_issues"), QJsonObject());
        QCOMPARE(lastBody("/integrations/github/list_pull_requests"), QJsonObject());
        QCOMPARE(requestsTo("/integrations/github/list_issues").last().body, QByteArray("{}"));
    }

    void walkthroughRefusesTheActingTools()
    {
        m_executor->setToolMode(OltoToolMode::guidedWalkthrough);
        QCOMPARE(call("spotify_play", {{"query", "song"}}).textContent, OltoAgentToolExecutor::walkthroughRefusalText());
        QVERIFY(requestsTo("/spotify/search").isEmpty());
        QVERIFY(!call("web_search", {{"query", "news"}}).isError);
    }

    // ---- end to end

    void agentTaskSearchesThenPlays()
    {
        FakeMprisPlayer player(m_busName);
        ClaudeAPI claude(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        OltoAgentManager manager(&claude, nullptr);
        AgentServiceTools::Options options;
        options.playerBusName = m_busName;
        options.playerProgram = QStringLiteral("/bin/true");
        AgentServiceTools::install(*manager.toolExecutor(), &m_toasts, options);

        m_backend->setServiceToolJson("/search", 200,
                                      j("{'answer':'Oasis released it in 1995.','results':[{'title':'Wonderwall','url':'https://e.org/w','content':'A song.'}]}"));
        m_backend->setServiceToolJson("/spotify/search", 200,
                                      j("{'uri':'spotify:track:5qqabIl2vWzo9ApSC317sa','name':'Wonderwall','artist':'Oasis'}"));
        using Turn = LocalBackend::ChatTurn;
        Turn first;
        first.toolCalls = {{"toolu_search", "web_search", QJsonObject{{"query", "wonderwall release year"}}}};
        first.stopReason = QStringLiteral("tool_use");
        Turn second;
        second.toolCalls = {{"toolu_play", "spotify_play", QJsonObject{{"query", "wonderwall by oasis"}}}};
        second.stopReason = QStringLiteral("tool_use");
        Turn third;
        third.text = QStringLiteral("Playing it now.");
        m_backend->queueChatTurn(first);
        m_backend->queueChatTurn(second);
        m_backend->queueChatTurn(third);

        const NormalInteractionResult result = runSync(manager.runNormalInteraction(
            {}, "system", {}, "play wonderwall", QStringLiteral("token-1"), [](const QString &) {},
            [](const QString &) {}, [] {}, OltoToolMode::agentTask));
        QCOMPARE(result.text, QStringLiteral("Playing it now."));

        const auto chats = requestsTo("/chat");
        QCOMPARE(chats.size(), 3);
        QCOMPARE(toolResultTexts(chats[1]),
                 QStringList{"Summary: Oasis released it in 1995.\n• Wonderwall (https://e.org/w)\n  A song."});
        QCOMPARE(toolResultTexts(chats[2]), QStringList{"Now playing \"Wonderwall\" by Oasis on Spotify."});
        QCOMPARE(player.calls().last(),
                 (FakeMprisPlayer::Call{"OpenUri", "spotify:track:5qqabIl2vWzo9ApSC317sa"}));
        QCOMPARE(m_toasts.toasts,
                 (QList<RecordingActionToasts::Toast>{{"music.note", "Now playing", "Wonderwall · Oasis"}}));
    }
};

QTEST_GUILESS_MAIN(TestAgentServiceTools)
#include "tst_agentservicetools.moc"
