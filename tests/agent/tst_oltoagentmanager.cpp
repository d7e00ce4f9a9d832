#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolDefinitions.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ProductProxy.h"
#include "core/AppBus.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/LocalBackendSetup.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;
using test::Started;

namespace {

QByteArray event(const QByteArray &name, const QJsonObject &data)
{
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// A model stream whose only block is `text`, stopping with "end_turn".
QByteArray textStream(const QString &text)
{
    return event("message_start", QJsonObject{{"type", "message_start"},
                                              {"message", QJsonObject{{"id", "msg_1"}, {"role", "assistant"}}}})
        + event("content_block_start", QJsonObject{{"type", "content_block_start"},
                                                  {"index", 0},
                                                  {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}})
        + event("content_block_delta", QJsonObject{{"type", "content_block_delta"},
                                                  {"index", 0},
                                                  {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}})
        + event("content_block_stop", QJsonObject{{"type", "content_block_stop"}, {"index", 0}})
        + event("message_delta", QJsonObject{{"type", "message_delta"},
                                            {"delta", QJsonObject{{"stop_reason", "end_turn"}}}})
        + event("message_stop", QJsonObject{{"type", "message_stop"}});
}

QJsonArray asArray(const QList<QJsonObject> &objects)
{
    QJsonArray array;
    for (const QJsonObject &object : objects)
        array.append(object);
    return array;
}

// Counts how often a waiter on `continuation` wakes.
QCoro::Task<void> countWakeUps(OneShot<> continuation, std::shared_ptr<int> count)
{
    co_await continuation.wait();
    ++*count;
}

} // namespace

class TestOltoAgentManager : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TemporaryHome> m_home;
    std::unique_ptr<test::FakeSecretStore> m_secrets;
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<ClaudeAPI> m_claude;

    void setChatText(const QString &text)
    {
        LocalBackend::ScriptedReply reply;
        reply.body = textStream(text);
        m_backend->setChatReply(reply);
    }

    QCoro::Task<NormalInteractionResult> run(OltoAgentManager &manager, const QString &transcript,
                                             CancelToken token = CancelToken::none(), int *thinking = nullptr,
                                             QStringList *chunks = nullptr)
    {
        return manager.runNormalInteraction(
            {}, "system", {}, transcript, QStringLiteral("token-1"),
            [chunks](const QString &chunk) {
                if (chunks)
                    chunks->append(chunk);
            },
            [](const QString &) { QFAIL("nothing is spoken in parallel for a single turn"); },
            [thinking] {
                if (thinking)
                    ++*thinking;
            },
            OltoToolMode::agentTask, token);
    }

private slots:
    void init()
    {
        QVERIFY(test::startLocalBackend(m_home, m_secrets, m_backend));
        m_claude = std::make_unique<ClaudeAPI>(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
    }

    void cleanup()
    {
        m_claude.reset();
        m_backend.reset();
        m_secrets.reset();
        m_home.reset();
    }

    void freshManagerPublishesNothing()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        QCOMPARE(manager.claudeAPI(), m_claude.get());
        QVERIFY(!manager.isRunningAgentTask());
        QCOMPARE(manager.missionText(), std::nullopt);
        QVERIFY(!manager.taskContinuesPrevious());
        QCOMPARE(manager.pendingUserClickRequest(), std::nullopt);
        QVERIFY(!manager.userClickContinuation());
        QCOMPARE(manager.pendingStepResumeOutcome(), std::nullopt);
        OltoAgentToolExecutor *executor = manager.toolExecutor();
        QVERIFY(executor);
        QCOMPARE(executor->toolMode(), OltoToolMode::guidedWalkthrough);
        QCOMPARE(executor->authorizationToken(), std::nullopt);
        QCOMPARE(executor->lastScreenshotScaleX(), 1.0);
        QCOMPARE(executor->lastScreenshotScaleY(), 1.0);
    }

    void oneTurnAgainstTheBackend()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        int thinking = 0;
        QStringList chunks;
        const QList<ConversationTurn> history{{"hi", "hello", std::nullopt}};
        const QList<ClaudeImage> images{{QByteArray("\xFF\xD8\xFF\xE0jpeg"), "screen 1"}};

        const NormalInteractionResult result = runSync(manager.runNormalInteraction(
            images, "be brief", history, "what's open?", QStringLiteral("token-1"),
            [&chunks](const QString &chunk) { chunks.append(chunk); }, [](const QString &) {},
            [&thinking] { ++thinking; }, OltoToolMode::agentTask));

        // The backend's default stream says "Hello" and "!".
        QCOMPARE(result.text, QStringLiteral("Hello!"));
        QVERIFY(result.elapsedSeconds >= 0);
        QCOMPARE(thinking, 1);
        QCOMPARE(chunks, (QStringList{"Hello", "Hello!"}));
        QCOMPARE(manager.toolExecutor()->toolMode(), OltoToolMode::agentTask);
        QCOMPARE(manager.toolExecutor()->authorizationToken(), std::optional<QString>("token-1"));

        const QList<localbackend::HttpRequest> requests = m_backend->http().requestsTo("/chat");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer token-1"));
        const QJsonObject body = requests[0].json().object();
        QCOMPARE(body.value("tools").toArray(), asArray(OltoAgentToolDefinitions::agentTaskToolDefinitions()));
        QCOMPARE(body.value("messages").toArray(),
                 ClaudeAPI::withCacheMarker(AgentMessages::buildInitialMessages(history, images, "what's open?")));
        QCOMPARE(body.value("system").toArray().first().toObject().value("text").toString(), QStringLiteral("be brief"));
    }

    void missionTagsOfTheReply()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        QSignalSpy missionSpy(&manager, &OltoAgentManager::missionTextChanged);
        QSignalSpy continuesSpy(&manager, &OltoAgentManager::taskContinuesPreviousChanged);

        setChatText("[MISSION:  Expense report ] Filing it. [MISSION-CONTINUE]");
        QCOMPARE(runSync(run(manager, "file it")).text,
                 QStringLiteral("[MISSION:  Expense report ] Filing it. [MISSION-CONTINUE]"));
        QCOMPARE(manager.missionText(), std::optional<QString>("Expense report"));
        QVERIFY(manager.taskContinuesPrevious());

        // The next interaction starts as a new task and keeps the mission it does not replace.
        setChatText("Done.");
        QCOMPARE(runSync(run(manager, "thanks")).text, QStringLiteral("Done."));
        QVERIFY(!manager.taskContinuesPrevious());
        QCOMPARE(manager.missionText(), std::optional<QString>("Expense report"));
        QCOMPARE(missionSpy.count(), 1);
        QCOMPARE(continuesSpy.count(), 2);
    }

    void replyOfOnlyBlanksGivesTheFallbackLine()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        setChatText(" \n ");
        QCOMPARE(runSync(run(manager, "hm")).text,
                 QStringLiteral("sorry, I lost my train of thought there — could you say that again?"));
    }

    void modelErrorPassesThrough()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        LocalBackend::ScriptedReply reply;
        reply.status = 529;
        reply.contentType = "application/json";
        reply.body = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
        m_backend->setChatReply(reply);
        try {
            runSync(run(manager, "hi"));
            QFAIL("no error");
        } catch (const OltoError &error) {
            QCOMPARE(error.domain(), QStringLiteral("ClaudeAPI"));
            QCOMPARE(error.code(), 529);
        }
    }

    void stopWhileThinkingAbortsTheTurn_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("the caller's token") << false;
        QTest::newRow("the task closed") << true;
    }

    // Stopped while the model streams its turn, by the caller or by the task's Close: the request
    // is aborted at once and the interaction ends.
    void stopWhileThinkingAbortsTheTurn()
    {
        QFETCH(bool, byClose);
        OltoAgentManager manager(m_claude.get(), nullptr);
        // A stream that never ends.
        LocalBackend::ScriptedReply reply = LocalBackend::chatStreamReply("text");
        reply.body = reply.body.left(reply.body.indexOf("content_block_stop"));
        reply.keepsOpen = true;
        m_backend->setChatReply(reply);
        CancelToken token;
        QStringList chunks;
        Started<NormalInteractionResult> call(run(manager, "hi", token, nullptr, &chunks));
        QVERIFY(QTest::qWaitFor([&] { return !chunks.isEmpty(); }, test::realTimeBound(10000)));
        QVERIFY(!call.isDone());
        const std::shared_ptr<localbackend::HttpResponder> stream = m_backend->lastChatResponder();
        QVERIFY(stream && stream->isConnected());
        if (byClose)
            manager.reset();
        else
            token.cancel();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        // The request was aborted, not left streaming.
        QVERIFY(QTest::qWaitFor([&] { return !stream->isConnected(); }, test::realTimeBound(5000)));
        QCOMPARE(m_backend->http().requestsTo("/chat").size(), 1);
        if (byClose)
            return;

        // Already cancelled: nothing is sent.
        m_backend->http().clearRequests();
        Started<NormalInteractionResult> late(run(manager, "again", token));
        QVERIFY(late.waitDone());
        QVERIFY(late.failedWith<Cancelled>());
        QVERIFY(m_backend->http().requestsTo("/chat").isEmpty());
    }

    // The task closed while its command runs: the command's whole process group ends at once,
    // and so does the interaction.
    void resetEndsARunningCommand()
    {
        // The clock stands still: the reset, not the command's time limit, ends the interaction.
        ScopedManualScheduler clock;
        OltoAgentManager manager(m_claude.get(), nullptr);
        int turns = 0;
        manager.setTurnClient([&turns](QString, QList<QJsonObject>, QList<QJsonObject>, std::optional<QString>,
                                       std::function<void(const QString &)>, CancelToken) -> QCoro::Task<AgentTurnResult> {
            ++turns;
            AgentTurnResult turn;
            turn.toolCalls = {AgentParsedToolCall{
                "toolu_1", "bash",
                QJsonObject{{"command", "echo $$ > ~/pids; sleep 300 & echo $! >> ~/pids; sleep 300; touch ~/marker"}}}};
            turn.stopReason = QStringLiteral("tool_use");
            co_return turn;
        });
        // The user allows the command (it writes files).
        connect(&manager, &OltoAgentManager::pendingConfirmationRequestChanged, &manager, [&manager] {
            if (manager.pendingConfirmationRequest())
                manager.answerCommandConfirmation(true);
        });
        Started<NormalInteractionResult> call(run(manager, "take your time"));
        const QString pidFile = m_home->path() + QStringLiteral("/pids");
        QTRY_COMPARE_WITH_TIMEOUT(test::readPidFile(pidFile).size(), 2, test::realTimeBound(10000));
        const QList<pid_t> pids = test::readPidFile(pidFile);

        manager.reset();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(turns, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!test::isAnyProcessRunning(pids), test::realTimeBound(10000));
        QVERIFY(!QFile::exists(m_home->path() + QStringLiteral("/marker")));
        QVERIFY(!manager.isRunningAgentTask());
    }

    void walkthroughAgainstTheBackend()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        using Turn = LocalBackend::ChatTurn;
        Turn first;
        first.text = QStringLiteral("Open the File menu.");
        first.toolCalls = {{"toolu_step", "request_user_step",
                            QJsonObject{{"x", 120}, {"y", 14.5}, {"label", "open File"}, {"wait_for", "continue"}}}};
        first.stopReason = QStringLiteral("tool_use");
        Turn second;
        second.thinking = Turn::Thinking{QStringLiteral("The build folder is stale."), QStringLiteral("sig-42")};
        second.toolCalls = {{"toolu_bash", "bash", QJsonObject{{"command", "rm -rf build"}}}};
        second.stopReason = QStringLiteral("tool_use");
        Turn third;
        third.text = QStringLiteral("All set — the menu is open.");
        m_backend->queueChatTurn(first);
        m_backend->queueChatTurn(second);
        m_backend->queueChatTurn(third);

        connect(&manager, &OltoAgentManager::pendingUserClickRequestChanged, &manager, [&manager] {
            if (manager.pendingUserClickRequest())
                manager.resumeUserStep("done");
        });
        int panelShown = 0;
        std::optional<AgentConfirmationRequest> card;
        const QMetaObject::Connection shown =
            connect(&AppBus::shared(), &AppBus::pindleShowPanel, &manager, [&panelShown] { ++panelShown; });
        connect(&manager, &OltoAgentManager::pendingConfirmationRequestChanged, &manager, [&] {
            if (!manager.pendingConfirmationRequest())
                return;
            card = manager.pendingConfirmationRequest();
            QCOMPARE(panelShown, 1);
            manager.answerCommandConfirmation(true);
        });
        QStringList spoken;
        const NormalInteractionResult result = runSync(manager.runNormalInteraction(
            {}, "teach", {}, "show me how to open a file", QStringLiteral("token-1"), [](const QString &) {},
            [&spoken](const QString &text) { spoken.append(text); }, [] {}, OltoToolMode::guidedWalkthrough));
        disconnect(shown);

        QCOMPARE(result.text, QStringLiteral("All set — the menu is open."));
        QCOMPARE(spoken, QStringList{"Open the File menu."});
        // Teaching refuses the command before anyone is asked about it.
        QCOMPARE(panelShown, 0);
        QCOMPARE(card, std::nullopt);
        QCOMPARE(manager.agentSteps().size(), 2);
        QCOMPARE(manager.agentSteps().at(0).resultSummary, std::optional<QString>("user said: done"));
        QCOMPARE(manager.agentSteps().at(1).status, AgentStepStatus::failed);

        // What the model was sent, turn by turn.
        const QList<localbackend::HttpRequest> requests = m_backend->http().requestsTo("/chat");
        QCOMPARE(requests.size(), 3);
        QList<QJsonObject> expected = AgentMessages::buildInitialMessages({}, {}, "show me how to open a file");
        const QList<AgentParsedToolCall> stepCall{
            {"toolu_step", "request_user_step",
             QJsonObject{{"x", 120}, {"y", 14.5}, {"label", "open File"}, {"wait_for", "continue"}}}};
        const QList<AgentParsedToolCall> bashCall{{"toolu_bash", "bash", QJsonObject{{"command", "rm -rf build"}}}};
        const QJsonObject thinking{{"type", "thinking"}, {"thinking", "The build folder is stale."}, {"signature", "sig-42"}};
        QList<QList<QJsonObject>> sent{expected};
        expected.append(AgentMessages::buildAssistantMessage("Open the File menu.", stepCall, {}));
        expected.append(AgentMessages::toolResultsMessage({AgentMessages::guidedStepResultBlock(
            "toolu_step",
            "The user said: \"done\". If they indicate they are done, take a fresh screenshot and give the next "
            "step. If they are confused, stuck, or asking a question, answer it and re-explain THIS step "
            "differently — do not advance.")}));
        sent.append(expected);
        expected.append(AgentMessages::buildAssistantMessage("", bashCall, {thinking}));
        expected.append(AgentMessages::toolResultsMessage({AgentMessages::toolResultBlock(
            {"toolu_bash", OltoAgentToolExecutor::walkthroughRefusalText(), std::nullopt, true})}));
        sent.append(expected);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject body = requests[i].json().object();
            QCOMPARE(requests[i].header("Authorization"), QByteArray("Bearer token-1"));
            QCOMPARE(body.value("tools").toArray(), asArray(OltoAgentToolDefinitions::walkthroughToolDefinitions()));
            QCOMPARE(body.value("messages").toArray(), ClaudeAPI::withCacheMarker(sent[i]));
        }
        // The thinking block is replayed first in its assistant message.
        const QJsonArray replayed = requests[2].json().object().value("messages").toArray().at(sent[2].size() - 2)
                                        .toObject().value("content").toArray();
        QCOMPARE(replayed.first().toObject(), thinking);
    }

    void withoutModelClientNothingRuns()
    {
        OltoAgentManager manager(nullptr, nullptr);
        Started<NormalInteractionResult> call(run(manager, "hi"));
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<OltoError>());
    }

    void resetResumesAWaitingStepOnce()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        manager.setIsRunningAgentTask(true);
        manager.setMissionText(QStringLiteral("Tour"));
        QSignalSpy pendingSpy(&manager, &OltoAgentManager::pendingUserClickRequestChanged);
        OneShot<> continuation;
        auto wakeUps = std::make_shared<int>(0);
        countWakeUps(continuation, wakeUps);
        const UserClickRequest request{10, 20, "click Save", std::nullopt, std::nullopt, UserStepWaitMode::click};
        manager.beginUserStepWait(continuation, request);
        QVERIFY(manager.userClickContinuation());
        QCOMPARE(manager.pendingUserClickRequest(), std::optional(request));
        QVERIFY(manager.hasPendingUserClickRequest());
        QCOMPARE(manager.pendingUserClickLabel(), QStringLiteral("click Save"));

        manager.reset();
        QVERIFY(!manager.isRunningAgentTask());
        QCOMPARE(manager.missionText(), std::nullopt);
        QCOMPARE(manager.pendingUserClickRequest(), std::nullopt);
        QVERIFY(!manager.userClickContinuation());
        QVERIFY(continuation.isResumed());
        // A reset records no outcome: the woken loop finds its step gone instead.
        QCOMPARE(manager.pendingStepResumeOutcome(), std::nullopt);
        manager.reset();
        manager.resumeUserStep("continue");
        QVERIFY(QTest::qWaitFor([&] { return *wakeUps > 0; }, test::realTimeBound(5000)));
        QCoreApplication::processEvents();
        QCOMPARE(*wakeUps, 1);
        QCOMPARE(pendingSpy.count(), 2);
        QCOMPARE(manager.pendingStepResumeOutcome(), std::nullopt);
    }

    void resumingAStep()
    {
        OltoAgentManager manager(m_claude.get(), nullptr);
        // Nothing waits: words do nothing, a click is still recorded.
        manager.resumeUserStep("hello");
        QCOMPARE(manager.pendingStepResumeOutcome(), std::nullopt);
        manager.resumeUserStepAfterClick();
        QCOMPARE(manager.pendingStepResumeOutcome(), std::optional(UserStepResumeOutcome::clicked()));

        OneShot<> spoken;
        manager.beginUserStepWait(spoken, UserClickRequest{});
        manager.resumeUserStep("I'm done");
        QVERIFY(spoken.isResumed());
        QVERIFY(!manager.userClickContinuation());
        QCOMPARE(manager.pendingUserClickRequest(), std::nullopt);
        QCOMPARE(manager.pendingStepResumeOutcome(), std::optional(UserStepResumeOutcome::spoke("I'm done")));

        OneShot<> clicked;
        manager.beginUserStepWait(clicked, UserClickRequest{1, 2, "here", 3.0, 4.0, UserStepWaitMode::userSaysContinue});
        manager.resumeUserStepAfterClick();
        QVERIFY(clicked.isResumed());
        QVERIFY(!manager.userClickContinuation());
        QCOMPARE(manager.pendingUserClickRequest(), std::nullopt);
        QCOMPARE(manager.pendingStepResumeOutcome(), std::optional(UserStepResumeOutcome::clicked()));
    }
};

QTEST_GUILESS_MAIN(TestOltoAgentManager)
#include "tst_oltoagentmanager.moc"
