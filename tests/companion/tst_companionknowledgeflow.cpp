// What one request teaches the stores reaches the next request's prompt: typed requests through
// the whole pipeline, the local backend as the model and its web search, the stores on disk.

#include "SpeechRig.h"

#include "agent/AgentTaskStore.h"
#include "companion/CompanionPrompts.h"
#include "core/AppPaths.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {

QJsonDocument readData(const QString &name)
{
    QFile file(AppPaths::dataDir() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
}

QString systemText(const QJsonObject &body)
{
    return body.value("system").toArray().first().toObject().value("text").toString();
}

} // namespace

class TestCompanionKnowledgeFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void whatOneRequestLearnsTheNextOneIsTold()
    {
        SpeechRig rig;
        // The user's one skill, switched on before the companion starts.
        QVERIFY(QDir().mkpath(AppPaths::dataDir()));
        QFile skills(AppPaths::dataDir() + QStringLiteral("/skills.json"));
        QVERIFY(skills.open(QIODevice::WriteOnly));
        skills.write(R"([{"id":"6F1C3A52-0D6B-4E0A-9B8F-2B1D4C5E6F70","name":"Oslo guide","summary":"Local tips",)"
                     R"("whenToUse":"questions about Oslo","instructions":"Give temperatures in Celsius.",)"
                     R"("category":"General","iconSystemName":"sparkles","isActive":true,)"
                     R"("createdAt":700000000,"updatedAt":700000000}])");
        skills.close();
        rig.companion->start();
        CompanionRig::settle();
        QCOMPARE(rig.companion->skillStore()->activeSkills().size(), 1);

        // The first request: one web search, then a reply that remembers, resumes and names its task.
        localbackend::LocalBackend::ChatTurn search;
        search.text = QStringLiteral("Let me look that up.");
        search.toolCalls = {{QStringLiteral("toolu_01"), QStringLiteral("web_search"),
                             QJsonObject{{"query", "weather in Oslo today"}}}};
        search.stopReason = QStringLiteral("tool_use");
        localbackend::LocalBackend::ChatTurn answer;
        answer.text = QStringLiteral("It's sunny in Oslo. [REMEMBER: user lives in Oslo] "
                                     "[RESUME: checking the weather in Oslo] [MISSION: Check the Oslo weather]");
        rig.backend.queueChatTurn(search);
        rig.backend.queueChatTurn(answer);
        rig.companion->handleUserRequest(QStringLiteral("what's the weather in Oslo"));
        QVERIFY2(rig.runUntil([&] { return countContaining(rig.newLogLines(), QStringLiteral("■ END done")) == 1; }, 20),
                 qPrintable(rig.newLogLines().join('\n')));
        QCOMPARE(rig.chatBodies().size(), 2);
        QCOMPARE(rig.backend.http().requestsTo(QStringLiteral("/search")).size(), 1);
        QCOMPARE(rig.ttsTexts().last(), QStringLiteral("It's sunny in Oslo."));

        const QJsonArray memory = readData(QStringLiteral("memory.json")).array();
        QCOMPARE(memory.size(), 1);
        QCOMPARE(memory[0].toObject().value("text").toString(), QStringLiteral("user lives in Oslo"));
        QCOMPARE(readData(QStringLiteral("session.json")).object().value("summary").toString(),
                 QStringLiteral("checking the weather in Oslo"));
        rig.companion->agentTaskStore()->flush(); // written on the store's worker
        const QJsonArray tasks = readData(QStringLiteral("agent-tasks.json")).array();
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].toObject().value("title").toString(), QStringLiteral("Check the Oslo weather"));
        QCOMPARE(tasks[0].toObject().value("summary").toString(), QStringLiteral("It's sunny in Oslo."));

        // The second request is told all three, in that order, between the prompt and the date.
        localbackend::LocalBackend::ChatTurn again;
        again.text = QStringLiteral("Still sunny.");
        rig.backend.queueChatTurn(again);
        const qsizetype linesBefore = rig.newLogLines().size();
        rig.companion->handleUserRequest(QStringLiteral("and tomorrow?"));
        QTRY_COMPARE(rig.chatBodies().size(), 3);
        const QString resumeLine = rig.companion->sessionState()->promptLine();
        QVERIFY2(resumeLine.startsWith(QStringLiteral("last time, ")), qPrintable(resumeLine));
        QVERIFY(resumeLine.contains(QStringLiteral(" you were in the middle of: checking the weather in Oslo. ONLY bring")));
        const QString expected = CompanionPrompts::companionSystemPrompt() + QStringLiteral("\n\n")
                                 + OltoMemory::promptHeading() + QStringLiteral("- user lives in Oslo\n\n")
                                 + OltoSkillStore::promptPreamble()
                                 + QStringLiteral("\n## Oslo guide\nWhen to use: questions about Oslo\n"
                                                  "Give temperatures in Celsius.\n\n")
                                 + resumeLine + QStringLiteral("\n\nright now it is ");
        const QString system = systemText(rig.chatBodies().last());
        QVERIFY2(system.startsWith(expected), qPrintable(system.mid(CompanionPrompts::companionSystemPrompt().size())));
        QVERIFY(!system.mid(expected.size()).contains(QLatin1Char('\n')));
        const QStringList lines = rig.newLogLines().mid(linesBefore);
        QCOMPARE(countContaining(lines, QStringLiteral("[route] memory injected (1 facts)")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[route] skills injected (1 active)")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[route] resume context injected")), 1);
        QVERIFY(rig.runUntil([&] { return countContaining(rig.newLogLines(), QStringLiteral("■ END done")) == 2; }, 20));
    }
};

QTEST_MAIN(TestCompanionKnowledgeFlow)
#include "tst_companionknowledgeflow.moc"
