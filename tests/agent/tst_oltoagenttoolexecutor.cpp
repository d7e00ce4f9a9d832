#include "agent/OltoAgentToolExecutor.h"
#include "app/OltoDebugLog.h"
#include "core/OltoError.h"
#include "support/CoroTest.h"

#include <QCoroTimer>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace olto;
using test::runSync;

Q_DECLARE_METATYPE(olto::OltoToolMode)

namespace {

const QStringList kAllTools = OltoAgentToolExecutor::dispatchOrder();

// Handlers that record what reached them and answer with a text naming themselves.
struct Recorder {
    QList<AgentParsedToolCall> calls;
    QList<QPair<QString, QJsonObject>> integrationRequests;

    void installAll(OltoAgentToolExecutor &executor)
    {
        for (const QString &name : kAllTools) {
            executor.setHandler(name, [this, name](AgentParsedToolCall call, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
                calls.append(call);
                co_return AgentToolExecutionResult{call.toolUseID, name + QStringLiteral(" ran"), std::nullopt, false};
            });
        }
        executor.setPostIntegrationRequest(
            [this](QString path, QJsonObject body) -> QCoro::Task<OltoAgentToolExecutor::IntegrationOutcome> {
                integrationRequests.append({path, body});
                co_return OltoAgentToolExecutor::IntegrationOutcome{QStringLiteral("[] from ") + path, false};
            });
    }
};

QCoro::Task<void> nextEventLoopTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer; // not qCoro(&timer, &QTimer::timeout): that signal is private
}

} // namespace

class TestOltoAgentToolExecutor : public QObject {
    Q_OBJECT

    QTemporaryDir m_logDir;
    std::unique_ptr<OltoDebugLog> m_log;

    QString logText()
    {
        m_log->waitForIdle();
        QFile file(m_log->filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void init()
    {
        m_log = std::make_unique<OltoDebugLog>(m_logDir.path() + QStringLiteral("/") + QTest::currentDataTag()
                                               + QTest::currentTestFunction());
    }
    void cleanup() { m_log.reset(); }

    void startsTeachingWithoutTokenAtScaleOne()
    {
        OltoAgentToolExecutor executor(m_log.get());
        QCOMPARE(executor.toolMode(), OltoToolMode::guidedWalkthrough);
        QCOMPARE(executor.authorizationToken(), std::nullopt);
        QCOMPARE(executor.lastScreenshotScaleX(), 1.0);
        QCOMPARE(executor.lastScreenshotScaleY(), 1.0);
    }

    void dispatchByNameAndMode_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<OltoToolMode>("mode");
        QTest::addColumn<bool>("refused");
        const QStringList refused{"computer", "ax_click", "ax_type", "bash", "write_file", "spotify_play",
                                  "google_calendar_create_event", "google_calendar_delete_event",
                                  "github_create_issue"};
        for (const QString &name : kAllTools) {
            QTest::addRow("%s, walkthrough", qPrintable(name))
                << name << OltoToolMode::guidedWalkthrough << refused.contains(name);
            QTest::addRow("%s, agent task", qPrintable(name)) << name << OltoToolMode::agentTask << false;
        }
    }

    void dispatchByNameAndMode()
    {
        QFETCH(QString, tool);
        QFETCH(OltoToolMode, mode);
        QFETCH(bool, refused);
        OltoAgentToolExecutor executor(m_log.get());
        Recorder recorder;
        recorder.installAll(executor);
        executor.setToolMode(mode);
        const QJsonObject input{{"command", "ls"}, {"owner", "o"}};

        const AgentToolExecutionResult result = runSync(executor.execute({"toolu_7", tool, input}));

        QCOMPARE(result.toolUseID, QStringLiteral("toolu_7"));
        QCOMPARE(result.screenshotImageData, std::nullopt);
        const QString routeLine = QStringLiteral("  [route] walkthrough: refused actuation tool '") + tool + "'";
        if (refused) {
            QCOMPARE(result.textContent, OltoAgentToolExecutor::walkthroughRefusalText());
            QVERIFY(result.isError);
            QVERIFY(recorder.calls.isEmpty());
            QVERIFY(recorder.integrationRequests.isEmpty());
            QVERIFY(logText().contains(routeLine + "\n"));
            return;
        }
        QVERIFY(!result.isError);
        QVERIFY(!logText().contains(QStringLiteral("[route]")));
        if (tool.startsWith(QLatin1String("github_list_"))) {
            // The input is ignored: the lists are asked for with an empty body.
            QCOMPARE(recorder.integrationRequests.size(), 1);
            QCOMPARE(recorder.integrationRequests[0].first, "/integrations/github/" + tool.mid(7));
            QCOMPARE(recorder.integrationRequests[0].second, QJsonObject());
            QCOMPARE(result.textContent, "[] from /integrations/github/" + tool.mid(7));
            QVERIFY(recorder.calls.isEmpty());
        } else {
            QCOMPARE(recorder.calls.size(), 1);
            QCOMPARE(recorder.calls[0], (AgentParsedToolCall{"toolu_7", tool, input}));
            QCOMPARE(result.textContent, tool + " ran");
        }
    }

    void refusalText()
    {
        QCOMPARE(OltoAgentToolExecutor::walkthroughRefusalText(),
                 QStringLiteral("Not available while teaching — the user performs every action themselves. Do not "
                                "click, type, or drag anything. Use request_user_step to point at the spot and tell "
                                "them what to do, then wait."));
    }

    void namesOutsideTheTableAreUnknown_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<OltoToolMode>("mode");
        QTest::newRow("other letter case") << "Bash" << OltoToolMode::agentTask;
        QTest::newRow("upper case while teaching") << "COMPUTER" << OltoToolMode::guidedWalkthrough;
        QTest::newRow("leading blank") << " read_file" << OltoToolMode::agentTask;
        QTest::newRow("trailing blank while teaching") << "bash " << OltoToolMode::guidedWalkthrough;
        QTest::newRow("request_user_step") << "request_user_step" << OltoToolMode::agentTask;
        QTest::newRow("empty") << "" << OltoToolMode::agentTask;
    }

    void namesOutsideTheTableAreUnknown()
    {
        QFETCH(QString, tool);
        QFETCH(OltoToolMode, mode);
        OltoAgentToolExecutor executor(m_log.get());
        Recorder recorder;
        recorder.installAll(executor);
        executor.setToolMode(mode);

        const AgentToolExecutionResult result = runSync(executor.execute({"toolu_9", tool, {}}));

        QCOMPARE(result, (AgentToolExecutionResult{
                             "toolu_9",
                             "Unknown tool: '" + tool
                                 + "'. Available tools: bash, read_file, write_file, computer, get_ui, ax_click, "
                                   "ax_type, spotify_play, google_calendar_list_events, google_calendar_create_event, "
                                   "google_calendar_delete_event, github_list_issues, github_list_pull_requests, "
                                   "github_create_issue.",
                             std::nullopt, true}));
        QVERIFY(recorder.calls.isEmpty());
        QVERIFY(!logText().contains(QStringLiteral("[route]")));
    }

    void toolWithoutHandlerYetIsUnknownButStillRefused()
    {
        // Handlers join the table as they are built; until then the name answers like an
        // unknown one, and the walkthrough refusal holds regardless.
        OltoAgentToolExecutor executor(m_log.get());
        executor.setToolMode(OltoToolMode::agentTask);
        for (const QString &name : kAllTools) {
            QVERIFY(!executor.hasHandler(name));
            const AgentToolExecutionResult result = runSync(executor.execute({"id", name, {}}));
            QCOMPARE(result.textContent, OltoAgentToolExecutor::unknownToolText(name));
            QVERIFY(result.isError);
        }
        executor.setToolMode(OltoToolMode::guidedWalkthrough);
        QCOMPARE(runSync(executor.execute({"id", "bash", {}})).textContent,
                 OltoAgentToolExecutor::walkthroughRefusalText());
    }

    void handlersOnlyForTableNames()
    {
        OltoAgentToolExecutor executor(m_log.get());
        const OltoAgentToolExecutor::Handler handler = [](AgentParsedToolCall call, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
            co_return AgentToolExecutionResult{call.toolUseID, "x", std::nullopt, false};
        };
        QVERIFY(!executor.setHandler("request_user_step", handler));
        QVERIFY(!executor.setHandler("Bash", handler));
        QVERIFY(!executor.setHandler("github_list_issues", handler));
        QVERIFY(!executor.hasHandler("github_list_issues"));
        QVERIFY(executor.setHandler("bash", handler));
        QVERIFY(executor.hasHandler("bash"));
        QVERIFY(executor.setHandler("bash", {}));
        QVERIFY(!executor.hasHandler("bash"));
    }

    void integrationOutcomePassesThrough()
    {
        OltoAgentToolExecutor executor(m_log.get());
        executor.setPostIntegrationRequest(
            [](QString, QJsonObject) -> QCoro::Task<OltoAgentToolExecutor::IntegrationOutcome> {
                co_await nextEventLoopTurn();
                co_return OltoAgentToolExecutor::IntegrationOutcome{"not connected", true};
            });
        const AgentToolExecutionResult result =
            runSync(executor.execute({"toolu_p", "github_list_pull_requests", {{"state", "all"}}}));
        QCOMPARE(result, (AgentToolExecutionResult{"toolu_p", "not connected", std::nullopt, true}));
    }

    void failingHandlerStillAnswers_data()
    {
        QTest::addColumn<bool>("afterSuspending");
        QTest::newRow("at once") << false;
        QTest::newRow("after suspending") << true;
    }

    void failingHandlerStillAnswers()
    {
        QFETCH(bool, afterSuspending);
        OltoAgentToolExecutor executor(m_log.get());
        executor.setToolMode(OltoToolMode::agentTask);
        executor.setHandler("read_file", [afterSuspending](AgentParsedToolCall, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
            if (afterSuspending)
                co_await nextEventLoopTurn();
            throw OltoError("Files", 2, "disk went away");
        });
        executor.setPostIntegrationRequest([](QString, QJsonObject) -> QCoro::Task<OltoAgentToolExecutor::IntegrationOutcome> {
            co_await nextEventLoopTurn();
            throw std::runtime_error("socket closed");
        });

        AgentToolExecutionResult result;
        try {
            result = runSync(executor.execute({"toolu_r", "read_file", {}}));
        } catch (...) {
            QFAIL("execute threw");
        }
        QCOMPARE(result, (AgentToolExecutionResult{"toolu_r", "Tool 'read_file' failed: disk went away", std::nullopt, true}));
        result = runSync(executor.execute({"toolu_g", "github_list_issues", {}}));
        QCOMPARE(result, (AgentToolExecutionResult{"toolu_g", "Tool 'github_list_issues' failed: socket closed",
                                                   std::nullopt, true}));
    }

    // The handler gets the caller's token. Only that token's cancel passes through as Cancelled
    // (the interaction is torn down); a Cancelled from anywhere else is a failure like any other.
    void cancelledTokenEndsTheCall()
    {
        OltoAgentToolExecutor executor(m_log.get());
        executor.setToolMode(OltoToolMode::agentTask);
        CancelToken handed;
        executor.setHandler("bash", [&handed](AgentParsedToolCall, CancelToken token) -> QCoro::Task<AgentToolExecutionResult> {
            handed = token;
            co_await nextEventLoopTurn();
            throw Cancelled();
        });
        CancelToken token;
        test::Started<AgentToolExecutionResult> call(executor.execute({"toolu_b", "bash", {{"command", "make"}}}, token));
        QVERIFY(handed == token);
        token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());

        const AgentToolExecutionResult result = runSync(executor.execute({"toolu_c", "bash", {{"command", "make"}}}));
        QVERIFY(result.isError);
        QVERIFY(result.textContent.startsWith(u"Tool 'bash' failed: "_qs));
    }

    void dispatchOrderIsFixed()
    {
        QCOMPARE(OltoAgentToolExecutor::dispatchOrder(),
                 (QStringList{"take_screenshot", "bash", "read_file", "write_file", "computer", "get_ui", "ax_click",
                              "ax_type", "web_search", "spotify_play", "google_calendar_list_events",
                              "google_calendar_create_event", "google_calendar_delete_event", "github_list_issues",
                              "github_list_pull_requests", "github_create_issue"}));
    }
};

QTEST_GUILESS_MAIN(TestOltoAgentToolExecutor)
#include "tst_oltoagenttoolexecutor.moc"
