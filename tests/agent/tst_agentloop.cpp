#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/CommandWall.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolDefinitions.h"
#include "agent/OltoAgentToolExecutor.h"
#include "agent/OutputSecrets.h"
#include "agent/riskcheck/SecretStores.h"
#include "app/OltoDebugLog.h"
#include "core/AppBus.h"
#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "support/CoroTest.h"
#include "support/FakeCommandContainment.h"
#include "support/FakeScreenCaptureSource.h"
#include "support/HungMount.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStallMeter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <memory>

using namespace olto;
using test::runSync;
using test::Started;

Q_DECLARE_METATYPE(QList<AgentTurnResult>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(olto::OltoToolMode)
Q_DECLARE_METATYPE(olto::AgentStepStatus)
Q_DECLARE_METATYPE(olto::UserStepWaitMode)

namespace {

AgentParsedToolCall toolCall(const QString &id, const QString &name, const QJsonObject &input = {})
{
    return AgentParsedToolCall{id, name, input};
}

AgentTurnResult turn(const QString &text, const QList<AgentParsedToolCall> &calls = {},
                     const QString &stopReason = QString())
{
    AgentTurnResult result;
    result.text = text;
    result.toolCalls = calls;
    result.stopReason = stopReason.isEmpty() ? (calls.isEmpty() ? QStringLiteral("end_turn") : QStringLiteral("tool_use"))
                                             : stopReason;
    return result;
}

AgentTurnResult screenshotTurn(const QString &text = QString(), int n = 0)
{
    return turn(text, {toolCall(QStringLiteral("toolu_shot_%1").arg(n), "take_screenshot")});
}

AgentTurnResult userStepTurn(const QString &text, const QJsonObject &input = {{"x", 10}, {"y", 20}, {"label", "here"}})
{
    return turn(text, {toolCall("toolu_step", "request_user_step", input)});
}

QList<AgentTurnResult> repeated(int count, const std::function<AgentTurnResult(int)> &make)
{
    QList<AgentTurnResult> turns;
    for (int i = 0; i < count; ++i)
        turns.append(make(i));
    return turns;
}

// Before any thread exists: the hung folders are mounted in this process's own namespace.
const bool privateMounts = test::HungMount::usePrivateMounts();

const QString kCapLine = QStringLiteral(
    "that's as far as I can take this one in a single go — tell me where you want to pick it up and we'll keep going.");
const QString kLostLine = QStringLiteral("sorry, I lost my train of thought there — could you say that again?");

// A model that answers each turn from a script and records what every turn was sent.
struct ScriptedModel {
    struct Request {
        QString systemPrompt;
        QList<QJsonObject> messages;
        QList<QJsonObject> tools;
        std::optional<QString> token;
    };
    QList<AgentTurnResult> turns;
    int failAt = -1; // this turn (0-based) throws
    QList<Request> requests;

    OltoAgentManager::TurnClient client()
    {
        return [this](QString systemPrompt, QList<QJsonObject> messages, QList<QJsonObject> tools,
                      std::optional<QString> token, std::function<void(const QString &)> onTextChunk,
                      CancelToken cancel) -> QCoro::Task<AgentTurnResult> {
            cancel.throwIfCancelled();
            const int at = int(requests.size());
            requests.append(Request{systemPrompt, messages, tools, token});
            if (at == failAt)
                throw OltoError(QStringLiteral("ClaudeAPI"), 529, QStringLiteral("API Error (529): overloaded"));
            if (at >= turns.size())
                throw OltoError(QStringLiteral("ScriptedModel"), -1, QStringLiteral("script ran out"));
            if (onTextChunk && !turns.at(at).text.isEmpty())
                onTextChunk(turns.at(at).text);
            co_return turns.at(at);
        };
    }
};

// Answers the user's waits the way a test asks: words or a click for guided steps, Allow or
// Deny for commands, in the order given; records what was published.
struct User : QObject {
    OltoAgentManager *manager = nullptr;
    QStringList stepAnswers;        // "click" or words
    QList<bool> confirmationAnswers;
    QList<UserClickRequest> seenSteps;
    QList<AgentConfirmationRequest> seenConfirmations;
    bool answers = true;

    explicit User(OltoAgentManager *agent) : manager(agent)
    {
        connect(manager, &OltoAgentManager::pendingUserClickRequestChanged, this, [this] {
            if (!manager->pendingUserClickRequest())
                return;
            seenSteps.append(*manager->pendingUserClickRequest());
            if (!answers)
                return;
            const QString answer = stepAnswers.isEmpty() ? QStringLiteral("continue") : stepAnswers.takeFirst();
            if (answer == QLatin1String("click"))
                manager->resumeUserStepAfterClick();
            else
                manager->resumeUserStep(answer);
        });
        connect(manager, &OltoAgentManager::pendingConfirmationRequestChanged, this, [this] {
            if (!manager->pendingConfirmationRequest())
                return;
            seenConfirmations.append(*manager->pendingConfirmationRequest());
            if (answers && !confirmationAnswers.isEmpty())
                manager->answerCommandConfirmation(confirmationAnswers.takeFirst());
        });
    }
};

// The contents of the "tool_result" blocks of the user message that answered `message`.
QJsonArray toolResults(const QJsonObject &message)
{
    return message.value("content").toArray();
}

} // namespace

class TestAgentLoop : public QObject {
    Q_OBJECT

    QTemporaryDir m_logDir;
    std::unique_ptr<OltoDebugLog> m_log;
    std::unique_ptr<ScopedManualScheduler> m_clock;
    std::unique_ptr<OltoAgentManager> m_manager;
    std::unique_ptr<User> m_user;
    ScriptedModel m_model;
    QStringList m_spoken;
    int m_thinking = 0;
    QList<AgentParsedToolCall> m_executed;
    bool m_toolsFail = false;
    // The wall, standing unless a test says otherwise.
    test::FakeCommandContainment m_containment;

    QStringList logLines(const QString &category)
    {
        m_log->waitForIdle();
        QFile file(m_log->filePath());
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        const QString marker = QStringLiteral("  [") + category + QStringLiteral("] ");
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const auto at = line.indexOf(marker);
            if (at >= 0)
                lines.append(line.mid(at + marker.size()));
        }
        return lines;
    }

    QCoro::Task<NormalInteractionResult> run(OltoToolMode mode = OltoToolMode::agentTask,
                                             CancelToken token = CancelToken::none())
    {
        return m_manager->runNormalInteraction(
            {}, "system", {}, "do it", QStringLiteral("token-1"), [](const QString &) {},
            [this](const QString &text) { m_spoken.append(text); }, [this] { ++m_thinking; }, mode, token);
    }

    void installTools()
    {
        for (const QString &name : {"take_screenshot", "bash", "read_file", "get_ui"}) {
            m_manager->toolExecutor()->setHandler(name, [this](AgentParsedToolCall call, CancelToken)
                                                            -> QCoro::Task<AgentToolExecutionResult> {
                m_executed.append(call);
                co_return AgentToolExecutionResult{call.toolUseID, call.toolName + QStringLiteral(" ran"),
                                                   std::nullopt, m_toolsFail};
            });
        }
    }

    // A manager with its own tools in place of the recording ones.
    void useRealTools()
    {
        m_user.reset();
        m_manager = std::make_unique<OltoAgentManager>(nullptr, nullptr);
        m_manager->setDebugLog(m_log.get());
        m_manager->setCommandContainment(&m_containment);
        m_manager->setTurnClient(m_model.client());
        m_user = std::make_unique<User>(m_manager.get());
    }

private slots:
    void init()
    {
        m_log = std::make_unique<OltoDebugLog>(m_logDir.path() + QStringLiteral("/") + QTest::currentTestFunction()
                                               + QTest::currentDataTag());
        m_clock = std::make_unique<ScopedManualScheduler>();
        m_manager = std::make_unique<OltoAgentManager>(nullptr, nullptr);
        m_manager->setDebugLog(m_log.get());
        m_containment.reason.reset();
        m_containment.launcher = nullptr;
        m_manager->setCommandContainment(&m_containment);
        m_model = ScriptedModel();
        m_manager->setTurnClient(m_model.client());
        m_user = std::make_unique<User>(m_manager.get());
        m_spoken.clear();
        m_thinking = 0;
        m_executed.clear();
        m_toolsFail = false;
        installTools();
    }

    void cleanup()
    {
        m_user.reset();
        m_manager.reset();
        m_clock.reset();
        m_log.reset();
    }

    void endTurnFirstEndsAtOnce()
    {
        m_model.turns = {turn("All done.")};
        const NormalInteractionResult result = runSync(run());
        QCOMPARE(result.text, QStringLiteral("All done."));
        QVERIFY(result.elapsedSeconds >= 0);
        QCOMPARE(m_model.requests.size(), 1);
        QCOMPARE(m_thinking, 1);
        QVERIFY(m_spoken.isEmpty());
        QVERIFY(!m_manager->isRunningAgentTask());
        // Nothing is left to happen later (the freed memory goes back first, then nothing).
        m_clock->clock.advance(freedMemoryReleaseDelay);
        QCOMPARE(m_clock->clock.pendingCount(), 0);
        QCOMPARE(logLines("turn"), (QStringList{"#1 text=\"All done.\" tools=[] stop=end_turn"}));
        // The request carries the system prompt, the token and the agent-task tools.
        QCOMPARE(m_model.requests[0].systemPrompt, QStringLiteral("system"));
        QCOMPARE(m_model.requests[0].token, std::optional<QString>("token-1"));
        QCOMPARE(m_model.requests[0].tools, OltoAgentToolDefinitions::agentTaskToolDefinitions());
    }

    void interactionEnds_data()
    {
        QTest::addColumn<QList<AgentTurnResult>>("turns");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modelCalls");
        QTest::addColumn<int>("toolRuns");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QStringList>("infoLines");

        QTest::newRow("end_turn with calls runs none")
            << QList<AgentTurnResult>{turn("Bye.", {toolCall("t1", "take_screenshot")}, "end_turn")} << "Bye." << 1
            << 0 << QStringList() << QStringList();
        QTest::newRow("max_tokens without calls") << QList<AgentTurnResult>{turn("Cut sho", {}, "max_tokens")}
                                                  << "Cut sho" << 1 << 0 << QStringList() << QStringList();
        QTest::newRow("one tool turn then the answer")
            << QList<AgentTurnResult>{screenshotTurn("Let me look."), turn("It's open.")} << "It's open." << 2 << 1
            << QStringList{"Let me look."} << QStringList();
        QTest::newRow("speech once over two tool turns")
            << QList<AgentTurnResult>{screenshotTurn("First.", 1), screenshotTurn("Second.", 2), turn("Done.")}
            << "Done." << 3 << 2 << QStringList{"First."} << QStringList();
        QTest::newRow("every user step turn speaks")
            << QList<AgentTurnResult>{screenshotTurn("Looking."), userStepTurn("Click File."),
                                      userStepTurn("Now Save."), turn("Done.")}
            << "Done." << 4 << 1 << QStringList{"Looking.", "Click File.", "Now Save."} << QStringList();
        QTest::newRow("empty last text returns the earlier one")
            << QList<AgentTurnResult>{screenshotTurn("Earlier words."), turn("")} << "Earlier words." << 2 << 1
            << QStringList{"Earlier words."} << QStringList();
        QTest::newRow("blank text gives the fallback")
            << QList<AgentTurnResult>{turn(" \n\t ")} << kLostLine << 1 << 0 << QStringList()
            << QStringList{"loop ended with no final text (iterations=0) — using fallback line"};
        QTest::newRow("fifteen tool turns reach the cap")
            << repeated(16, [](int i) { return screenshotTurn(QString(), i); }) << kCapLine << 15 << 15
            << QStringList() << QStringList{"loop ended with no final text (iterations=15) — using fallback line"};
        QTest::newRow("cap with text keeps the text")
            << repeated(15, [](int i) { return screenshotTurn(QStringLiteral("turn %1").arg(i), i); }) << "turn 14"
            << 15 << 15 << QStringList{"turn 0"} << QStringList();
        QList<AgentTurnResult> stepAfterFourteen = repeated(14, [](int i) { return screenshotTurn(QString(), i); });
        stepAfterFourteen.append(userStepTurn(QString()));
        stepAfterFourteen.append(repeated(20, [](int i) { return screenshotTurn(QString(), 100 + i); }));
        QTest::newRow("a guided step restarts the count")
            << stepAfterFourteen << kCapLine << 29 << 28 << QStringList()
            << QStringList{"loop ended with no final text (iterations=15) — using fallback line"};
    }

    void interactionEnds()
    {
        QFETCH(QList<AgentTurnResult>, turns);
        QFETCH(QString, text);
        QFETCH(int, modelCalls);
        QFETCH(int, toolRuns);
        QFETCH(QStringList, spoken);
        QFETCH(QStringList, infoLines);
        m_model.turns = turns;

        const NormalInteractionResult result = runSync(run());
        QCOMPARE(result.text, text);
        QCOMPARE(m_model.requests.size(), modelCalls);
        QCOMPARE(m_executed.size(), toolRuns);
        QCOMPARE(m_spoken, spoken);
        QCOMPARE(m_thinking, modelCalls);
        QCOMPARE(logLines("info"), infoLines);
        QCOMPARE(logLines("turn").size(), modelCalls);
        // Every step of a tool-using task ends completed; a task without tools shows nothing.
        QCOMPARE(m_manager->isRunningAgentTask(), !m_manager->agentSteps().isEmpty());
        for (const AgentStep &step : m_manager->agentSteps())
            QCOMPARE(step.status, AgentStepStatus::completed);
    }

    void threeCallsKeepTheirOrder()
    {
        m_model.turns = {turn("Three things.", {toolCall("a", "take_screenshot"), toolCall("b", "get_ui"),
                                                toolCall("c", "read_file", {{"path", "/tmp/x"}})}),
                         turn("Done.")};
        runSync(run());
        QCOMPARE(m_model.requests.size(), 2);
        const QList<QJsonObject> &first = m_model.requests[0].messages;
        const QList<QJsonObject> &second = m_model.requests[1].messages;
        // One assistant and one user message were added, and nothing else changed.
        QCOMPARE(second.size(), first.size() + 2);
        QCOMPARE(second.mid(0, first.size()), first);
        const QJsonObject assistant = second.at(first.size());
        QCOMPARE(assistant, AgentMessages::buildAssistantMessage("Three things.", m_model.turns[0].toolCalls, {}));
        const QJsonArray results = toolResults(second.at(first.size() + 1));
        QCOMPARE(second.at(first.size() + 1).value("role").toString(), QStringLiteral("user"));
        QCOMPARE(results.size(), 3);
        QStringList ids;
        for (const QJsonValue &block : results) {
            QCOMPARE(block.toObject().value("type").toString(), QStringLiteral("tool_result"));
            ids.append(block.toObject().value("tool_use_id").toString());
        }
        QCOMPARE(ids, (QStringList{"a", "b", "c"}));
        QStringList stepNames;
        for (const AgentStep &step : m_manager->agentSteps())
            stepNames.append(step.toolName);
        QCOMPARE(stepNames, (QStringList{"take_screenshot", "get_ui", "read_file"}));
        QCOMPARE(m_manager->agentSteps().at(2).inputSummary, AgentMessages::stepSummary("read_file", {{"path", "/tmp/x"}}));
        QCOMPARE(m_manager->agentSteps().at(2).resultSummary, std::optional<QString>("read_file ran"));
    }

    void failedToolMarksItsStep()
    {
        m_toolsFail = true;
        m_model.turns = {screenshotTurn(), turn("Could not.")};
        QCOMPARE(runSync(run()).text, QStringLiteral("Could not."));
        QCOMPARE(m_manager->agentSteps().size(), 1);
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::failed);
        QCOMPARE(logLines("tool"), (QStringList{"take_screenshot(take_screenshot) → ERROR: take_screenshot ran"}));
        const QJsonObject block = toolResults(m_model.requests[1].messages.last()).at(0).toObject();
        QCOMPARE(block.value("is_error").toBool(), true);
    }

    void modelErrorKeepsTheSteps()
    {
        m_model.turns = {screenshotTurn("Looking.")};
        m_model.failAt = 1;
        Started<NormalInteractionResult> call(run());
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<OltoError>());
        try {
            call.value();
        } catch (const OltoError &error) {
            QCOMPARE(error.code(), 529);
        }
        QVERIFY(m_manager->isRunningAgentTask());
        QCOMPARE(m_manager->agentSteps().size(), 1);
        // Nothing is left to happen later (the freed memory goes back first, then nothing).
        m_clock->clock.advance(freedMemoryReleaseDelay);
        QCOMPARE(m_clock->clock.pendingCount(), 0);
        QVERIFY(logLines("info").isEmpty());
    }

    void turnNumbersRestartAfterAGuidedStep()
    {
        m_model.turns = {screenshotTurn("Look."), screenshotTurn(), userStepTurn("Click it."), screenshotTurn(),
                         turn("Done.")};
        runSync(run());
        QCOMPARE(logLines("turn"), (QStringList{"#1 text=\"Look.\" tools=[take_screenshot] stop=tool_use",
                                                 "#2 text=\"\" tools=[take_screenshot] stop=tool_use",
                                                 "#3 text=\"Click it.\" tools=[request_user_step] stop=tool_use",
                                                 "#2 text=\"\" tools=[take_screenshot] stop=tool_use",
                                                 "#3 text=\"Done.\" tools=[] stop=end_turn"}));
    }

    // Where the wall cannot stand, a command the check lets run quietly asks instead, saying why.
    void quietCommandAsksWithoutTheWall()
    {
        m_containment.reason = u"bubblewrap is not installed"_qs;
        m_user->confirmationAnswers = {false};
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", "ls"}})}), turn("Done.")};
        runSync(run());
        QCOMPARE(m_user->seenConfirmations,
                 (QList<AgentConfirmationRequest>{{"ls", CommandWall::containmentOffReason(u"bubblewrap is not installed"_qs)}}));
        QVERIFY(m_executed.isEmpty());
    }

    // A contained command that meets the wall tells the model what was refused; the same command
    // again in the task asks first, and on Allow runs outside the wall.
    void meetingTheWallAsksBeforeLeavingIt()
    {
        // The wall walks the home for secrets before it runs a command: a home of the test's
        // own, not the machine's, whose size would set how long the test takes.
        test::TemporaryHome home;
        useRealTools();
        // Inside, the write is refused as a read-only file system refuses it.
        m_containment.launcher = [](const ContainmentRequest &) {
            return ContainedLaunch{u"/bin/sh"_qs, {u"-c"_qs, u"echo 'touch: cannot touch x: Read-only file system' >&2; exit 1"_qs}, {}};
        };
        m_user->confirmationAnswers = {true};
        const QString command = u"echo outside"_qs;
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", command}})}),
                         turn("", {toolCall("b", "bash", {{"command", command}})}), turn("Done.")};
        runSync(run(), 60000);
        QCOMPARE(m_containment.requests().size(), 1);
        const auto textOf = [](const QJsonObject &message) {
            return toolResults(message).at(0).toObject().value("content").toArray().at(0).toObject().value("text").toString();
        };
        const QString refused = textOf(m_model.requests[1].messages.last());
        QVERIFY2(refused.endsWith(u"Olto's contained shell refused this command a write outside its project, the task's "
                                  "temporary folder and the files its plan names; running the same command again asks "
                                  "the user to let it run outside."_qs),
                 qPrintable(refused));
        QCOMPARE(m_user->seenConfirmations,
                 (QList<AgentConfirmationRequest>{{command, CommandWall::needsMoreAccessReason()}}));
        const QString outside = textOf(m_model.requests[2].messages.last());
        QCOMPARE(outside, u"Exit code: 0\noutside\n"_qs);
    }

    // What a command prints or a file holds is checked before the model sees it: a secret in it
    // asks with the reason for reading stored passwords or keys; Allow sends it as it was, Deny
    // the withheld form. A call the user just allowed for that reason is not asked about again.
    void outputHoldingASecretAsks_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("isSent"); // the output reaches the model as it was

        const QJsonObject printed{{"command", "cat ~/notes/wifi.txt"}};
        QTest::newRow("printed secret, allowed") << "bash" << printed << QList<bool>{true} << 1 << true;
        QTest::newRow("printed secret, denied") << "bash" << printed << QList<bool>{false} << 1 << false;
        QTest::newRow("harmless output") << "bash" << QJsonObject{{"command", "printf 'password accepted\\n'"}}
                                         << QList<bool>{} << 0 << true;
        QTest::newRow("store read, allowed once") << "bash" << QJsonObject{{"command", "cat ~/.netrc"}}
                                                  << QList<bool>{true} << 1 << true;
        QTest::newRow("file read, denied") << "read_file" << QJsonObject{{"path", "~/notes/wifi.txt"}}
                                           << QList<bool>{false} << 1 << false;
    }

    void outputHoldingASecretAsks()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, input);
        QFETCH(QList<bool>, answers);
        QFETCH(int, asks);
        QFETCH(bool, isSent);
        test::TemporaryHome home;
        const QString homePath = QDir::homePath();
        QVERIFY(QDir().mkpath(homePath + u"/notes"_qs));
        for (const auto &[name, text] : {std::pair{u".netrc"_qs, u"machine h login ann password Wint3r!Sun\n"_qs},
                                         std::pair{u"notes/wifi.txt"_qs, u"Home wifi: Tiefgarage / pw Wint3r!Sun\n"_qs}}) {
            QFile file(homePath + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        }
        // The real tools: the command runs and prints. What the wall would hide is not this
        // test's matter, what the model is told of a printed secret is: it runs uncontained.
        useRealTools();
        m_containment.launcher = test::uncontainedLaunch;
        m_user->confirmationAnswers = answers;
        connect(m_manager.get(), &OltoAgentManager::pendingConfirmationRequestChanged, m_user.get(), [&] {
            // Nothing has gone to the model while the question waits.
            if (m_manager->pendingConfirmationRequest())
                QCOMPARE(m_model.requests.size(), 1);
        });
        m_model.turns = {turn("", {toolCall("a", tool, input)}), turn("Done.")};
        runSync(run(), 60000);

        const QString command = tool == u"bash" ? input.value("command").toString() : u"read_file "_qs + input.value("path").toString();
        QCOMPARE(m_user->seenConfirmations.size(), asks);
        for (const AgentConfirmationRequest &seen : std::as_const(m_user->seenConfirmations))
            QCOMPARE(seen, (AgentConfirmationRequest{command, CommandRiskReasons::readsSecrets()}));
        const QString sent = toolResults(m_model.requests[1].messages.last())
                                 .at(0).toObject().value("content").toArray().at(0).toObject().value("text").toString();
        QCOMPARE(sent.contains(u"Wint3r!Sun"_qs), isSent && asks > 0);
        QCOMPARE(sent.contains(OutputSecrets::withheldNote()), !isSent);
        if (!isSent)
            QVERIFY2(sent.contains(u"[withheld]"_qs), qPrintable(sent));
        // The step and the log never show the secret.
        QVERIFY(!m_manager->agentSteps().at(0).resultSummary.value_or(QString()).contains(u"Wint3r!Sun"_qs));
        QVERIFY(!logLines("tool").join(u'\n').contains(u"Wint3r!Sun"_qs));
        QVERIFY(!logLines("tool").isEmpty());
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::completed);
    }

    void onlyExecutedCallsWriteAToolLine()
    {
        m_user->confirmationAnswers = {false, true};
        m_model.turns = {turn("Working.", {toolCall("a", "take_screenshot"), toolCall("b", "request_user_step"),
                                           toolCall("c", "bash", {{"command", "rm -rf build"}}),
                                           toolCall("d", "bash", {{"command", "sudo ls"}}),
                                           toolCall("e", "bash", {{"command", "ls"}})}),
                         turn("Done.")};
        runSync(run());
        QCOMPARE(logLines("tool"), (QStringList{"take_screenshot(take_screenshot) → take_screenshot ran",
                                                 "bash(sudo ls) → bash ran", "bash(ls) → bash ran"}));
        QCOMPARE(logLines("mission"), QStringList());
    }

    void missionTagsOfEveryTurn()
    {
        m_model.turns = {screenshotTurn("[MISSION: Tidy desktop] Looking."),
                         turn("[MISSION: Tidy files] Done. [MISSION-CONTINUE]")};
        runSync(run());
        QCOMPARE(m_manager->missionText(), std::optional<QString>("Tidy files"));
        QVERIFY(m_manager->taskContinuesPrevious());
        QCOMPARE(logLines("mission"),
                 (QStringList{"\"Tidy desktop\"", "\"Tidy files\"", "continues previous task"}));
    }

    void waitModes_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<double>>("toX");
        QTest::addColumn<std::optional<double>>("toY");
        QTest::addColumn<UserStepWaitMode>("mode");

        QTest::newRow("drag with click waits for words")
            << QJsonObject{{"x", 1}, {"y", 2}, {"label", "drag"}, {"to_x", 30.5}, {"to_y", 40}, {"wait_for", "click"}}
            << 1.0 << 2.0 << "drag" << std::optional<double>(30.5) << std::optional<double>(40)
            << UserStepWaitMode::userSaysContinue;
        QTest::newRow("to_x only waits for a click")
            << QJsonObject{{"x", 1}, {"y", 2}, {"label", "here"}, {"to_x", 30}} << 1.0 << 2.0 << "here"
            << std::optional<double>(30) << std::optional<double>() << UserStepWaitMode::click;
        QTest::newRow("CONTINUE in capitals")
            << QJsonObject{{"x", 1}, {"y", 2}, {"label", "type"}, {"wait_for", "CONTINUE"}} << 1.0 << 2.0 << "type"
            << std::optional<double>() << std::optional<double>() << UserStepWaitMode::userSaysContinue;
        QTest::newRow("unknown wait_for") << QJsonObject{{"x", 1}, {"y", 2}, {"label", "a"}, {"wait_for", "hover"}}
                                          << 1.0 << 2.0 << "a" << std::optional<double>() << std::optional<double>()
                                          << UserStepWaitMode::click;
        QTest::newRow("no label") << QJsonObject{{"x", 5}, {"y", 6}} << 5.0 << 6.0 << "click here"
                                  << std::optional<double>() << std::optional<double>() << UserStepWaitMode::click;
        QTest::newRow("no x, y; mistyped ones") << QJsonObject{{"label", "top"}, {"to_x", "9"}, {"wait_for", true}}
                                                << 0.0 << 0.0 << "top" << std::optional<double>()
                                                << std::optional<double>() << UserStepWaitMode::click;
    }

    void waitModes()
    {
        QFETCH(QJsonObject, input);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, label);
        QFETCH(std::optional<double>, toX);
        QFETCH(std::optional<double>, toY);
        QFETCH(UserStepWaitMode, mode);
        m_model.turns = {userStepTurn("Your turn.", input), turn("Done.")};
        runSync(run(OltoToolMode::guidedWalkthrough));
        QCOMPARE(m_user->seenSteps.size(), 1);
        QCOMPARE(m_user->seenSteps[0], (UserClickRequest{x, y, label, toX, toY, mode}));
        QCOMPARE(m_manager->agentSteps().at(0).inputSummary, QStringLiteral("waiting for you to ") + label);
        QCOMPARE(m_model.requests[0].tools, OltoAgentToolDefinitions::walkthroughToolDefinitions());
    }

    void guidedStepResults_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("resultText");
        QTest::addColumn<QString>("summary");
        const QString clicked = QStringLiteral("The user clicked the requested location. The screen state may have "
                                               "changed — take a screenshot to see the result, then give the next step.");
        const auto words = [](const QString &said) {
            return QStringLiteral("The user said: \"") + said
                + QStringLiteral("\". If they indicate they are done, take a fresh screenshot and give the next step. "
                                 "If they are confused, stuck, or asking a question, answer it and re-explain THIS "
                                 "step differently — do not advance.");
        };
        QTest::newRow("click") << "click" << clicked << "user clicked";
        QTest::newRow("Continue button") << "continue" << words("continue") << "user said: continue";
        const QString long_ = QStringLiteral("I can't find the button, where is it exactly? The menu looks different");
        QTest::newRow("long words") << long_ << words(long_) << QStringLiteral("user said: ") + long_.left(40);
    }

    void guidedStepResults()
    {
        QFETCH(QString, answer);
        QFETCH(QString, resultText);
        QFETCH(QString, summary);
        m_user->stepAnswers = {answer};
        m_model.turns = {userStepTurn("Click Save."), turn("Done.")};
        runSync(run(OltoToolMode::guidedWalkthrough));
        const QJsonObject block = toolResults(m_model.requests[1].messages.last()).at(0).toObject();
        QCOMPARE(block, AgentMessages::guidedStepResultBlock("toolu_step", resultText));
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::completed);
        QCOMPARE(m_manager->agentSteps().at(0).resultSummary, std::optional<QString>(summary));
        QCOMPARE(m_manager->pendingStepResumeOutcome(), std::nullopt);
        QCOMPARE(m_manager->pendingUserClickRequest(), std::nullopt);
        QVERIFY(logLines("tool").isEmpty());
    }

    void secondResumeIsIgnored()
    {
        m_user->answers = false;
        m_model.turns = {userStepTurn("Click Save."), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->userClickContinuation().has_value(); }, test::realTimeBound(5000)));
        m_manager->resumeUserStep("first");
        m_manager->resumeUserStep("second");
        m_manager->resumeUserStepAfterClick();
        QVERIFY(call.waitDone());
        QCOMPARE(call.value().text, QStringLiteral("Done."));
        QCOMPARE(m_manager->agentSteps().at(0).resultSummary, std::optional<QString>("user said: first"));
    }

    void staleClickIsClearedByTheNextStep()
    {
        m_manager->resumeUserStepAfterClick();
        QCOMPARE(m_manager->pendingStepResumeOutcome(), std::optional(UserStepResumeOutcome::clicked()));
        m_user->answers = false;
        m_model.turns = {userStepTurn("Click Save."), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->userClickContinuation().has_value(); }, test::realTimeBound(5000)));
        QCOMPARE(m_manager->pendingStepResumeOutcome(), std::nullopt);
        m_manager->resumeUserStep("ok");
        QVERIFY(call.waitDone());
        QCOMPARE(m_manager->agentSteps().at(0).resultSummary, std::optional<QString>("user said: ok"));
    }

    void confirmation_data()
    {
        QTest::addColumn<OltoToolMode>("mode");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("toolFails");
        QTest::addColumn<AgentStepStatus>("status");
        QTest::addColumn<QJsonObject>("firstResult");

        QTest::newRow("deny") << OltoToolMode::agentTask << false << false << AgentStepStatus::denied
                              << AgentMessages::deniedCommandResultBlock("risky");
        QTest::newRow("allow") << OltoToolMode::agentTask << true << false << AgentStepStatus::completed
                               << AgentMessages::toolResultBlock({"risky", "bash ran", std::nullopt, false});
        QTest::newRow("allow, command fails") << OltoToolMode::agentTask << true << true << AgentStepStatus::failed
                                              << AgentMessages::toolResultBlock({"risky", "bash ran", std::nullopt, true});
    }

    void confirmation()
    {
        QFETCH(OltoToolMode, mode);
        QFETCH(bool, allow);
        QFETCH(bool, toolFails);
        QFETCH(AgentStepStatus, status);
        QFETCH(QJsonObject, firstResult);
        m_toolsFail = toolFails;
        m_user->confirmationAnswers = {allow};
        QSignalSpy showPanel(&AppBus::shared(), &AppBus::pindleShowPanel);
        QList<AgentStepStatus> statusWhenShown;
        connect(&AppBus::shared(), &AppBus::pindleShowPanel, m_user.get(), [&] {
            statusWhenShown.append(m_manager->agentSteps().at(0).status);
            // The panel opens before the card appears.
            QCOMPARE(m_manager->pendingConfirmationRequest(), std::nullopt);
        });
        m_model.turns = {turn("Cleaning.", {toolCall("risky", "bash", {{"command", "rm -rf build"}}),
                                            toolCall("next", "get_ui")}),
                         turn("Done.")};

        QCOMPARE(runSync(run(mode)).text, QStringLiteral("Done."));
        QCOMPARE(showPanel.count(), 1);
        QCOMPARE(statusWhenShown, QList<AgentStepStatus>{AgentStepStatus::awaitingConfirmation});
        QCOMPARE(m_user->seenConfirmations,
                 (QList<AgentConfirmationRequest>{{"rm -rf build", "This command will permanently delete files."}}));
        QCOMPARE(m_manager->pendingConfirmationRequest(), std::nullopt);
        QVERIFY(!m_manager->commandConfirmationContinuation());
        const AgentStep &step = m_manager->agentSteps().at(0);
        QCOMPARE(step.status, status);
        if (!allow)
            QCOMPARE(step.resultSummary, std::nullopt);
        const QJsonArray results = toolResults(m_model.requests[1].messages.last());
        QCOMPARE(results.at(0).toObject(), firstResult);
        // The next call of the same turn runs either way.
        QCOMPARE(results.size(), 2);
        QCOMPARE(m_manager->agentSteps().at(1).toolName, QStringLiteral("get_ui"));
    }

    // While teaching, a call that would ask is refused before it is put to the user: no Allow or
    // Deny for what could not run anyway, and the model gets the teaching refusal.
    void teachingRefusesBeforeAsking_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("input");
        QTest::newRow("a risky command") << "bash" << QJsonObject{{"command", "rm -rf build"}};
        QTest::newRow("a write to a start-up file") << "write_file" << QJsonObject{{"path", "~/.bashrc"}, {"content", "x"}};
    }
    void teachingRefusesBeforeAsking()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, input);
        m_user->confirmationAnswers = {true};
        QSignalSpy showPanel(&AppBus::shared(), &AppBus::pindleShowPanel);
        m_model.turns = {turn("Cleaning.", {toolCall("risky", tool, input), toolCall("next", "get_ui")}), turn("Done.")};

        QCOMPARE(runSync(run(OltoToolMode::guidedWalkthrough)).text, QStringLiteral("Done."));
        QCOMPARE(showPanel.count(), 0);
        QVERIFY(m_user->seenConfirmations.isEmpty());
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::failed);
        const QJsonArray results = toolResults(m_model.requests[1].messages.last());
        QCOMPARE(results.at(0).toObject(),
                 AgentMessages::toolResultBlock({"risky", OltoAgentToolExecutor::walkthroughRefusalText(), std::nullopt, true}));
        QCOMPARE(results.size(), 2);
    }

    // A write that can let harm in later asks like a risky command and happens only after Allow;
    // an ordinary file in the home folder is written at once.
    void writeFileAsksWhereItCanLetHarmIn_data()
    {
        QTest::addColumn<QString>("path");   // as the model sends it; "OUT" stands for a folder outside home
        QTest::addColumn<QString>("link");   // made first in home: "name>target" (home-relative)
        QTest::addColumn<QString>("written"); // the file the write lands in, home-relative or under OUT
        QTest::addColumn<QString>("reason"); // empty: no question
        QTest::addColumn<bool>("allow");

        const QString runLater = CommandRiskReasons::writesRunLaterFile();
        QTest::newRow("start-up file, allowed") << "~/.bashrc" << "" << ".bashrc" << runLater << true;
        QTest::newRow("start-up file, denied") << "~/.bashrc" << "" << ".bashrc" << runLater << false;
        QTest::newRow("authorized_keys") << "~/.ssh/authorized_keys" << "" << ".ssh/authorized_keys" << runLater << false;
        QTest::newRow("autostart entry") << "~/.config/autostart/x.desktop" << "" << ".config/autostart/x.desktop"
                                         << runLater << true;
        QTest::newRow("link to authorized_keys") << "~/notes/keys.txt" << "notes/keys.txt>.ssh/authorized_keys"
                                                 << ".ssh/authorized_keys" << runLater << false;
        QTest::newRow("linked folder") << "~/docs/rc" << "docs>.config/systemd/user" << ".config/systemd/user/rc"
                                       << runLater << true;
        // The link an earlier command made, followed by "..": the write lands beside its target.
        QTest::newRow("link into autostart, then .., allowed")
            << "~/up/../evil.desktop" << "up>.config/autostart/sub" << ".config/autostart/evil.desktop" << runLater << true;
        QTest::newRow("link into autostart, then .., denied")
            << "~/up/../evil.desktop" << "up>.config/autostart/sub" << ".config/autostart/evil.desktop" << runLater
            << false;
        QTest::newRow("outside home, allowed") << "OUT/x" << "" << "OUT/x" << CommandRiskReasons::writesOutsideHome()
                                               << true;
        QTest::newRow("outside home, denied") << "OUT/x" << "" << "OUT/x" << CommandRiskReasons::writesOutsideHome()
                                              << false;
        QTest::newRow("ordinary file") << "~/notes/a.txt" << "" << "notes/a.txt" << "" << false;
        QTest::newRow("relative ordinary file") << "notes/b.txt" << "" << "notes/b.txt" << "" << false;
    }

    void writeFileAsksWhereItCanLetHarmIn()
    {
        QFETCH(QString, path);
        QFETCH(QString, link);
        QFETCH(QString, written);
        QFETCH(QString, reason);
        QFETCH(bool, allow);
        test::TemporaryHome home;
        QTemporaryDir outside;
        const QString homePath = QDir::homePath();
        auto located = [&](QString relative) {
            return relative.startsWith(u"OUT/") ? outside.path() + relative.mid(3) : homePath + u'/' + relative;
        };
        path.replace(QStringLiteral("OUT"), outside.path());
        const QString target = located(written);
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QFile original(target);
        QVERIFY(original.open(QIODevice::WriteOnly));
        original.write("original");
        original.close();
        if (!link.isEmpty()) {
            const QString name = located(link.section(u'>', 0, 0));
            const QString linkTarget = located(link.section(u'>', 1));
            QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
            if (!QFileInfo::exists(linkTarget))
                QVERIFY(QDir().mkpath(linkTarget));
            QVERIFY(QFile::link(linkTarget, name));
        }
        m_user->confirmationAnswers = {allow};
        m_model.turns = {turn("", {toolCall("w", "write_file", {{"path", path}, {"content", "new"}})}), turn("Done.")};
        runSync(run());

        auto contents = [&] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QJsonObject result = toolResults(m_model.requests[1].messages.last()).at(0).toObject();
        if (reason.isEmpty()) {
            QVERIFY(m_user->seenConfirmations.isEmpty());
            QCOMPARE(contents(), QStringLiteral("new"));
            QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::completed);
            return;
        }
        QCOMPARE(m_user->seenConfirmations,
                 (QList<AgentConfirmationRequest>{{QStringLiteral("write_file ") + path, reason}}));
        if (allow) {
            QCOMPARE(contents(), QStringLiteral("new"));
            QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::completed);
        } else {
            QCOMPARE(contents(), QStringLiteral("original"));
            QCOMPARE(result, AgentMessages::deniedCommandResultBlock("w"));
            QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::denied);
        }
    }

    // Reading a store of passwords or keys asks first, since the text goes to the model; links on
    // the way are followed as a write follows them, and the card shows the model's path.
    void readFileAsksForSecrets_data()
    {
        QTest::addColumn<QString>("path");   // as the model sends it
        QTest::addColumn<QString>("link");   // made first in home: "name>target" (home-relative)
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("allow");

        QTest::newRow("private key, allowed") << "~/.ssh/id_ed25519" << "" << true << true;
        QTest::newRow("private key, denied") << "~/.ssh/id_ed25519" << "" << true << false;
        QTest::newRow("credentials") << "~/.aws/credentials" << "" << true << false;
        QTest::newRow("browser logins") << "~/.mozilla/firefox/p.default/logins.json" << "" << true << false;
        QTest::newRow("link to a key") << "~/notes/k.txt" << "notes/k.txt>.ssh/id_ed25519" << true << false;
        QTest::newRow("linked folder") << "~/keys/id_ed25519" << "keys>.ssh" << true << false;
        QTest::newRow("relative") << ".netrc" << "" << true << false;
        QTest::newRow("public key") << "~/.ssh/id_ed25519.pub" << "" << false << false;
        QTest::newRow("ssh config") << "~/.ssh/config" << "" << false << false;
        QTest::newRow("ordinary file") << "~/notes/a.txt" << "" << false << false;
    }

    void readFileAsksForSecrets()
    {
        QFETCH(QString, path);
        QFETCH(QString, link);
        QFETCH(bool, asks);
        QFETCH(bool, allow);
        test::TemporaryHome home;
        const QString homePath = QDir::homePath();
        for (const char *name : {".ssh/id_ed25519", ".ssh/id_ed25519.pub", ".ssh/config", ".aws/credentials", ".netrc",
                                 ".mozilla/firefox/p.default/logins.json", "notes/a.txt"}) {
            const QString file = homePath + u'/' + QLatin1String(name);
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile created(file);
            QVERIFY(created.open(QIODevice::WriteOnly));
        }
        if (!link.isEmpty()) {
            const QString name = homePath + u'/' + link.section(u'>', 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
            QVERIFY(QFile::link(homePath + u'/' + link.section(u'>', 1), name));
        }
        m_user->confirmationAnswers = {allow};
        m_model.turns = {turn("", {toolCall("r", "read_file", {{"path", path}})}), turn("Done.")};
        runSync(run());

        if (!asks) {
            QVERIFY(m_user->seenConfirmations.isEmpty());
            QCOMPARE(m_executed.size(), 1);
            return;
        }
        QCOMPARE(m_user->seenConfirmations, (QList<AgentConfirmationRequest>{
                                                 {QStringLiteral("read_file ") + path, CommandRiskReasons::readsSecrets()}}));
        QCOMPARE(m_executed.size(), allow ? 1 : 0);
        QCOMPARE(m_manager->agentSteps().at(0).status, allow ? AgentStepStatus::completed : AgentStepStatus::denied);
    }

    // The check runs off the GUI thread against a time bound: a check that outlasts it asks as
    // one that could not be checked, and Stop during the check ends the turn at once.
    void checkOutlastingItsBound_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("the bound is reached") << false;
        QTest::newRow("stopped while checking") << true;
    }

    void checkOutlastingItsBound()
    {
        QFETCH(bool, stop);
        // A check that holds until the test lets it go, as one stuck on a hung mount would.
        auto release = std::make_shared<QSemaphore>();
        auto started = std::make_shared<std::atomic<bool>>(false);
        m_manager->setCallCheck([release, started](const AgentParsedToolCall &) -> std::optional<AgentConfirmationRequest> {
            *started = true;
            release->acquire();
            return std::nullopt;
        });
        const auto letGo = qScopeGuard([release] { release->release(); });
        m_user->confirmationAnswers = {false};
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", "ls ~/mnt/share"}})}), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return started->load(); }, test::realTimeBound(5000)));
        m_clock->clock.advance(OltoAgentManager::callCheckTimeLimit * 0.9);
        QVERIFY(!call.isDone());
        QVERIFY(m_user->seenConfirmations.isEmpty());
        QVERIFY(m_executed.isEmpty());
        if (stop) {
            m_manager->reset();
            QVERIFY(call.waitDone());
            QVERIFY(call.failedWith<Cancelled>());
            QVERIFY(m_user->seenConfirmations.isEmpty());
            QCOMPARE(m_model.requests.size(), 1);
        } else {
            m_clock->clock.advance(OltoAgentManager::callCheckTimeLimit * 0.2);
            QVERIFY(call.waitDone());
            QVERIFY(!call.failedWith<Cancelled>());
            QCOMPARE(m_user->seenConfirmations,
                     (QList<AgentConfirmationRequest>{{"ls ~/mnt/share", CommandRiskReasons::uncheckable()}}));
            QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::denied);
        }
        QVERIFY(m_executed.isEmpty());
    }

    // Checks stuck on a network folder whose server has stopped answering, more of them than the
    // shared pool has workers: each asks as one that could not be checked, and a screenshot taken
    // then is still encoded at once, as the stuck checks hold none of the shared workers.
    void checksStuckOnAFolderThatNeverAnswersLeaveScreenshotsAlone()
    {
        test::TemporaryHome home;
        test::HungMount hung(QDir::homePath() + QStringLiteral("/share"));
        if (!hung.isEffective())
            QSKIP("a folder that never answers is mounted with root's rights and /dev/fuse");
        const int stuck = QThreadPool::globalInstance()->maxThreadCount() + 1;
        QList<AgentParsedToolCall> calls;
        for (int i = 0; i < stuck; ++i)
            calls.append(toolCall(QStringLiteral("r%1").arg(i), "read_file",
                                  {{"path", QStringLiteral("~/share/notes%1.txt").arg(i)}}));
        m_user->confirmationAnswers = QList<bool>(stuck, false);
        m_model.turns = {turn("", calls), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        // Each check in turn reaches its time limit.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_clock->clock.advance(OltoAgentManager::callCheckTimeLimit);
                return call.isDone();
            },
            test::realTimeBound(20000)));
        QCOMPARE(m_user->seenConfirmations.size(), stuck);
        for (const AgentConfirmationRequest &asked : std::as_const(m_user->seenConfirmations))
            QCOMPARE(asked.riskReason, CommandRiskReasons::uncheckable());
        QVERIFY(m_executed.isEmpty());

        test::FakeScreenCaptureSource screens;
        screens.addDisplay({0, 0, 800, 600});
        Started<QList<CompanionScreenCapture>> capture(ScreenCapture::captureAllScreens(true, 768, &screens));
        QVERIFY(capture.waitDone(5000));
        QCOMPARE(capture.value().size(), 1);
    }

    // A glob over 100,000 files is looked at off the GUI thread: the GUI thread's timer keeps
    // ticking while the command is checked, and the command gets its answer. Between two ticks the
    // GUI thread spends no more than 50 ms of its processor time, and it is not held for long
    // either, running or waiting: the time a loaded machine gives other programs is not counted.
    void globOverManyFilesLeavesTheGuiThreadFree()
    {
        test::TemporaryHome home;
        const QString folder = QDir::homePath() + QStringLiteral("/big");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 100000; ++i) {
            QFile file(folder + QStringLiteral("/f%1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_user->confirmationAnswers = {false};
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", "mv ~/big/*.txt ~/old/"}})}), turn("Done.")};

        const auto threadMilliseconds = [] { return test::ThreadStallMeter::processorNs() / 1'000'000; };
        qint64 threadTimeAtTick = threadMilliseconds();
        qint64 longestBusyGap = 0;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 threadTime = threadMilliseconds();
            longestBusyGap = std::max(longestBusyGap, threadTime - threadTimeAtTick);
            threadTimeAtTick = threadTime;
            ++ticks;
        });
        test::ThreadStallMeter stalls;
        stalls.start();
        ticker.start();
        Started<NormalInteractionResult> call(run());
        const auto isAnswered = [&] { return !m_user->seenConfirmations.isEmpty() || !m_executed.isEmpty(); };
        // However long the check itself takes, the bound answers for it.
        if (!QTest::qWaitFor(isAnswered, test::realTimeBound(2000)))
            m_clock->clock.advance(OltoAgentManager::callCheckTimeLimit);
        QVERIFY(call.waitDone(test::realTimeBound(10000)));
        // The check may answer within a few ticks (its disk reads are bounded); the panel must
        // keep ticking either way.
        QVERIFY(QTest::qWaitFor([&] { return ticks > 10; }, test::realTimeBound(10000)));
        ticker.stop();
        stalls.stop();
        QVERIFY(isAnswered());
        QVERIFY2(longestBusyGap <= test::realTimeBound(50), qPrintable(QString::number(longestBusyGap)));
        QVERIFY2(stalls.longestOwnStallMs() <= test::realTimeBound(1000), qPrintable(QString::number(stalls.longestOwnStallMs())));
    }

    void harmlessOrMalformedBashRunsAtOnce()
    {
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", "ls -la"}}),
                                   toolCall("b", "bash", {{"command", QJsonArray{"rm -rf /"}}})}),
                         turn("Done.")};
        runSync(run());
        QVERIFY(m_user->seenConfirmations.isEmpty());
        QCOMPARE(m_executed.size(), 2);
    }

    void resetDuringConfirmationCancels()
    {
        m_user->answers = false;
        m_model.turns = {turn("", {toolCall("risky", "bash", {{"command", "sudo rm -rf /"}})}), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->pendingConfirmationRequest().has_value(); }, test::realTimeBound(5000)));
        QVERIFY(m_manager->commandConfirmationContinuation());
        m_manager->reset();
        QCOMPARE(m_manager->pendingConfirmationRequest(), std::nullopt);
        QVERIFY(!m_manager->commandConfirmationContinuation());
        QVERIFY(!call.isDone()); // the wake-up waits for the event loop
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(m_model.requests.size(), 1); // no denial reached the model
        QVERIFY(m_executed.isEmpty());
        QVERIFY(logLines("info").isEmpty());
        QVERIFY(logLines("tool").isEmpty());
        m_manager->answerCommandConfirmation(true); // nothing waits: harmless
    }

    void resetDuringGuidedStepCancels()
    {
        m_user->answers = false;
        m_model.turns = {userStepTurn("Click it."), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->userClickContinuation().has_value(); }, test::realTimeBound(5000)));
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::awaitingConfirmation);
        m_manager->reset();
        m_manager->reset();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(m_model.requests.size(), 1);
        QCOMPARE(logLines("info"), QStringList{"click resume aborted — task torn down while paused"});
        QVERIFY(m_manager->agentSteps().isEmpty());
    }

    void cancelledTokenAfterAToolRun()
    {
        CancelToken token;
        m_manager->toolExecutor()->setHandler("take_screenshot", [token](AgentParsedToolCall call, CancelToken)
                                                                     -> QCoro::Task<AgentToolExecutionResult> {
            token.cancel();
            co_return AgentToolExecutionResult{call.toolUseID, "shot", std::nullopt, false};
        });
        m_model.turns = {screenshotTurn("Look."), turn("Done.")};
        Started<NormalInteractionResult> call(run(OltoToolMode::agentTask, token));
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(m_model.requests.size(), 1);
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::running);
    }

    void resetWhileThinkingEndsTheInteraction_data()
    {
        QTest::addColumn<bool>("modelNoticesTheCancel");
        QTest::newRow("the turn is stopped") << true;
        QTest::newRow("the turn still comes back") << false;
    }

    // Closing the task while the model thinks ends the interaction: whatever the turn brings,
    // no tool runs and the task does not show again.
    void resetWhileThinkingEndsTheInteraction()
    {
        QFETCH(bool, modelNoticesTheCancel);
        OneShot<> answer;
        int turns = 0;
        m_manager->setTurnClient([&, modelNoticesTheCancel](QString, QList<QJsonObject>, QList<QJsonObject>,
                                                            std::optional<QString>, std::function<void(const QString &)>,
                                                            CancelToken token) -> QCoro::Task<AgentTurnResult> {
            ++turns;
            if (modelNoticesTheCancel)
                co_await Scheduler::shared().sleep(600, token);
            else
                co_await answer.wait();
            co_return screenshotTurn("Looking.");
        });
        Started<NormalInteractionResult> call(run());
        QTRY_COMPARE(turns, 1);
        m_manager->reset();
        answer.resume();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(turns, 1);
        QVERIFY(m_executed.isEmpty());
        QVERIFY(m_spoken.isEmpty());
        QVERIFY(!m_manager->isRunningAgentTask());
        QVERIFY(m_manager->agentSteps().isEmpty());
        QVERIFY(logLines("turn").isEmpty());
    }

    // The interaction's token reaches the tool: closing the task stops a tool that runs, and no
    // turn follows.
    void resetWhileAToolRunsStopsIt()
    {
        bool wasStopped = false;
        bool hasStarted = false;
        m_manager->toolExecutor()->setHandler("bash", [&](AgentParsedToolCall call, CancelToken token)
                                                          -> QCoro::Task<AgentToolExecutionResult> {
            hasStarted = true;
            try {
                co_await Scheduler::shared().sleep(600, token);
            } catch (const Cancelled &) {
                wasStopped = true;
                throw;
            }
            co_return AgentToolExecutionResult{call.toolUseID, "ran", std::nullopt, false};
        });
        m_model.turns = {turn("", {toolCall("a", "bash", {{"command", "make"}})}), turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QTRY_VERIFY(hasStarted); // the command was checked first, off the GUI thread
        m_manager->reset();
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QVERIFY(wasStopped);
        QCOMPARE(m_model.requests.size(), 1);
        QVERIFY(!m_manager->isRunningAgentTask());
        QVERIFY(logLines("tool").isEmpty());
    }

    void cancelledTokenAfterAWaitWritesTheLine()
    {
        CancelToken token;
        m_user->answers = false;
        m_model.turns = {userStepTurn("Click it."), turn("Done.")};
        Started<NormalInteractionResult> call(run(OltoToolMode::agentTask, token));
        QVERIFY(QTest::qWaitFor([&] { return m_manager->userClickContinuation().has_value(); }, test::realTimeBound(5000)));
        token.cancel();
        QCoreApplication::processEvents();
        QVERIFY(!call.isDone()); // cancelling alone does not end a wait
        m_manager->resumeUserStep("done");
        QVERIFY(call.waitDone());
        QVERIFY(call.failedWith<Cancelled>());
        QCOMPARE(logLines("info"), QStringList{"click resume aborted — task torn down while paused"});
    }

    void finishedTaskIsClearedAfterItsDelay()
    {
        m_model.turns = {screenshotTurn("[MISSION: Inbox zero] Looking."), turn("Done.")};
        QSignalSpy running(m_manager.get(), &OltoAgentManager::isRunningAgentTaskChanged);
        runSync(run());
        QVERIFY(m_manager->isRunningAgentTask());
        QCOMPARE(m_manager->agentSteps().size(), 1);
        m_clock->clock.advance(2.4);
        QVERIFY(m_manager->isRunningAgentTask());
        QCOMPARE(m_manager->agentStepsModel()->rowCount(), 1);
        m_clock->clock.advance(0.1);
        QVERIFY(!m_manager->isRunningAgentTask());
        QVERIFY(m_manager->agentSteps().isEmpty());
        QCOMPARE(m_manager->missionText(), std::optional<QString>("Inbox zero"));
        QCOMPARE(running.count(), 2);
    }

    void cleanupSparesANewerInteraction()
    {
        m_model.turns = {screenshotTurn("Looking."), turn("Done.")};
        runSync(run());
        m_clock->clock.advance(1.0);

        // The next interaction waits on a risky command when the first one's clean-up falls due.
        m_user->answers = false;
        m_model = ScriptedModel();
        m_model.turns = {turn("", {toolCall("risky", "bash", {{"command", "rm -rf build"}})}), turn("Cleaned.")};
        m_manager->setTurnClient(m_model.client());
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->pendingConfirmationRequest().has_value(); }, test::realTimeBound(5000)));
        m_clock->clock.advance(2.0);
        QVERIFY(m_manager->isRunningAgentTask());
        // The newer task shows only its own steps.
        QCOMPARE(m_manager->agentSteps().size(), 1);
        QCOMPARE(m_manager->agentSteps().at(0).toolName, QStringLiteral("bash"));
        QVERIFY(m_manager->pendingConfirmationRequest());

        m_manager->answerCommandConfirmation(true);
        QVERIFY(call.waitDone());
        QCOMPARE(call.value().text, QStringLiteral("Cleaned."));
        QCOMPARE(m_manager->agentSteps().at(0).status, AgentStepStatus::completed);
        m_clock->clock.advance(2.5);
        QVERIFY(!m_manager->isRunningAgentTask());
    }

    void stepsUpdateInPlace()
    {
        m_model.turns = {screenshotTurn("Looking."), turn("Done.")};
        AgentStepListModel *model = m_manager->agentStepsModel();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        runSync(run());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(changed.count(), 1);
        const QModelIndex row = model->index(0);
        QCOMPARE(model->data(row, AgentStepListModel::InputSummaryRole).toString(), QStringLiteral("take_screenshot"));
        QCOMPARE(model->data(row, AgentStepListModel::StatusRole).toString(), QStringLiteral("completed"));
        QCOMPARE(model->data(row, AgentStepListModel::ResultSummaryRole).toString(), QStringLiteral("take_screenshot ran"));
    }

    void publishedRequestsForViews()
    {
        m_user->answers = false;
        m_model.turns = {userStepTurn("Drag it.", {{"x", 1}, {"y", 2}, {"label", "drag"}, {"to_x", 3}, {"to_y", 4}}),
                         turn("Done.")};
        Started<NormalInteractionResult> call(run());
        QVERIFY(QTest::qWaitFor([&] { return m_manager->userClickContinuation().has_value(); }, test::realTimeBound(5000)));
        const QVariantMap step = m_manager->property("pendingUserClickRequest").toMap();
        QCOMPARE(step.value("label").toString(), QStringLiteral("drag"));
        QCOMPARE(step.value("toX").toDouble(), 3.0);
        QCOMPARE(step.value("waitFor").toString(), QStringLiteral("userSaysContinue"));
        QVERIFY(m_manager->property("pendingConfirmationRequest").isNull());
        m_manager->resumeUserStep("done");
        QVERIFY(call.waitDone());
        QVERIFY(m_manager->property("pendingUserClickRequest").isNull());
    }
};

QTEST_GUILESS_MAIN(TestAgentLoop)
#include "tst_agentloop.moc"
