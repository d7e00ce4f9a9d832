#include "agent/AgentAccentColor.h"
#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "knowledge/OltoMemory.h"
#include "panel/PanelAgentTaskViewModel.h"
#include "panel/PanelAgentsViewModel.h"
#include "panel/PanelMemoryViewModel.h"
#include "support/StoreTestRig.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::StoreTestRig;
using Indicator = PanelAgentTaskViewModel::StepIndicator;

namespace {
// What a continuation was resumed with, once the event loop has delivered it.
std::optional<bool> deliveredValue(const OneShot<bool> &continuation)
{
    if (!continuation.isResumed())
        return std::nullopt;
    return QCoro::waitFor(continuation.wait());
}

SavedAgentTask task(const char *id, const QString &title, double updatedAt)
{
    return SavedAgentTask{QUuid(id), title, title + " done", 700000000.0, updatedAt, {}};
}

void writeTasks(const QList<SavedAgentTask> &tasks)
{
    QJsonArray array;
    for (const SavedAgentTask &t : tasks)
        array.append(t.toJson());
    StoreTestRig::writeData("agent-tasks.json", QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QStringList titles(const PanelAgentTaskListModel &list)
{
    QStringList result;
    for (const SavedAgentTask &t : list.tasks())
        result.append(t.title);
    return result;
}

QStringList texts(const PanelMemoryItemListModel &list)
{
    QStringList result;
    for (const OltoMemoryItem &item : list.items())
        result.append(item.text);
    return result;
}

const char *kA = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const char *kB = "01000000-0000-0000-0000-000000000000";
const char *kC = "5B7F0A4C-9D1E-4F3A-8C2B-6E5D4C3B2A19";
} // namespace

class TestPanelAgentPageModels : public QObject {
    Q_OBJECT
private slots:
    // ---- running task ----

    void stepRows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<Indicator>("indicator");
        QTest::addColumn<double>("textOpacity");
        QTest::newRow("running") << "running" << Indicator::Spinner << 0.65;
        QTest::newRow("awaiting") << "awaitingConfirmation" << Indicator::OrangeDot << 0.65;
        QTest::newRow("completed") << "completed" << Indicator::GreenDot << 0.42;
        QTest::newRow("denied") << "denied" << Indicator::TertiaryDot << 0.42;
        QTest::newRow("failed") << "failed" << Indicator::RedDot << 0.42;
    }
    void stepRows()
    {
        QFETCH(QString, status);
        QFETCH(Indicator, indicator);
        QFETCH(double, textOpacity);
        QCOMPARE(PanelAgentTaskViewModel::stepIndicator(status), indicator);
        QCOMPARE(PanelAgentTaskViewModel::stepTextOpacity(status), textOpacity);
    }

    void cardsFollowTheAgentState_data()
    {
        QTest::addColumn<bool>("withStep");
        QTest::addColumn<bool>("withConfirmation");
        QTest::addColumn<bool>("withUserTurn");
        QTest::addColumn<QString>("headerSymbol");
        QTest::newRow("nothing yet") << false << false << false << "";
        QTest::newRow("steps") << true << false << false << "";
        QTest::newRow("confirmation") << true << true << false << "exclamationmark.triangle.fill";
        QTest::newRow("user turn") << true << false << true << "";
        QTest::newRow("both") << true << true << true << "exclamationmark.triangle.fill";
    }
    void cardsFollowTheAgentState()
    {
        QFETCH(bool, withStep);
        QFETCH(bool, withConfirmation);
        QFETCH(bool, withUserTurn);
        QFETCH(QString, headerSymbol);
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        QSignalSpy steps(&page, &PanelAgentTaskViewModel::stepsChanged);
        if (withStep)
            manager.agentStepsModel()->append(AgentStep{QUuid::createUuid(), "bash", "run ls", AgentStepStatus::running, {}});
        if (withConfirmation)
            manager.beginCommandConfirmation(OneShot<bool>(), "rm -rf build", "Deletes files");
        if (withUserTurn)
            manager.beginUserStepWait(OneShot<>(), UserClickRequest{1, 2, "Click Save", {}, {}, UserStepWaitMode::click});
        QCOMPARE(page.hasSteps(), withStep);
        QCOMPARE(steps.size(), withStep ? 1 : 0);
        QCOMPARE(page.hasConfirmation(), withConfirmation);
        QCOMPARE(page.riskReason(), withConfirmation ? QString("Deletes files") : QString());
        QCOMPARE(page.hasUserTurn(), withUserTurn);
        QCOMPARE(page.userTurnLabel(), withUserTurn ? QString("Click Save") : QString());
        QCOMPARE(page.headerSymbol(), headerSymbol);
    }

    void answeringResumesTheAgentOnce_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allow") << true;
        QTest::newRow("deny") << false;
    }
    void answeringResumesTheAgentOnce()
    {
        QFETCH(bool, allowed);
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        OneShot<bool> continuation;
        manager.beginCommandConfirmation(continuation, "echo hi > ~/x", "Writes a file");
        page.setCommandScrolledToEnd(true);
        page.answerConfirmation(allowed);
        QVERIFY(!manager.commandConfirmationContinuation());
        // A second press finds nothing waiting: a later request's continuation stays untouched.
        page.answerConfirmation(!allowed);
        QCOMPARE(deliveredValue(continuation), std::optional(allowed));
    }

    void continueEndsOnlyAWaitingStep()
    {
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        QSignalSpy userTurn(&page, &PanelAgentTaskViewModel::userTurnChanged);
        page.continueUserStep();
        QCOMPARE(manager.pendingStepResumeOutcome(), std::nullopt);
        QCOMPARE(userTurn.size(), 0);

        OneShot<> step;
        manager.beginUserStepWait(step, UserClickRequest{1, 2, "Open the menu", {}, {}, UserStepWaitMode::userSaysContinue});
        page.continueUserStep();
        QVERIFY(step.isResumed());
        QVERIFY(!page.hasUserTurn());
        QCOMPARE(manager.pendingStepResumeOutcome(), std::optional(UserStepResumeOutcome::spoke("continue")));
    }

    void closeResetsAndDeniesAWaitingCommand()
    {
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        manager.setIsRunningAgentTask(true);
        manager.agentStepsModel()->append(AgentStep{QUuid::createUuid(), "bash", "run", AgentStepStatus::awaitingConfirmation, {}});
        OneShot<bool> continuation;
        manager.beginCommandConfirmation(continuation, "rm x", "Deletes files");
        page.close();
        QVERIFY(!manager.isRunningAgentTask());
        QVERIFY(!page.hasSteps());
        QVERIFY(!page.hasConfirmation());
        QCOMPARE(deliveredValue(continuation), std::optional(false));
    }

    // The whole command is in view before Allow: a tall one must be scrolled to its end, and
    // every new request starts over.
    void allowWaitsForTheCommandsEnd()
    {
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        QSignalSpy allowChanges(&page, &PanelAgentTaskViewModel::allowEnabledChanged);
        OneShot<bool> first;
        manager.beginCommandConfirmation(first, "long", "Risky");
        QVERIFY(!page.isAllowEnabled());
        page.setCommandScrolledToEnd(false);
        page.answerConfirmation(true); // not reachable yet: nothing happens
        QVERIFY(manager.commandConfirmationContinuation());
        page.setCommandScrolledToEnd(true);
        QVERIFY(page.isAllowEnabled());
        QCOMPARE(allowChanges.size(), 1);
        page.setCommandScrolledToEnd(false); // scrolling back up keeps it
        QVERIFY(page.isAllowEnabled());

        manager.beginCommandConfirmation(OneShot<bool>(), "another", "Risky");
        QVERIFY(!page.isAllowEnabled());
        QCOMPARE(allowChanges.size(), 2);
        // Deny never waits.
        page.answerConfirmation(false);
        QVERIFY(!manager.commandConfirmationContinuation());
    }

    void commandShowsHiddenCharacters_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "ls -la ~/Documents" << "ls -la ~/Documents";
        QTest::newRow("tab and newline kept") << "a\tb\nc" << "a\tb\nc";
        QTest::newRow("bidi override and carriage return")
            << QString::fromUtf8("echo safe\u202E# txt.exe\rrm -rf ~")
            << QString::fromUtf8("echo safe⟨U+202E⟩# txt.exe⟨U+000D⟩rm -rf ~");
        QTest::newRow("zero width and isolates")
            << QString::fromUtf8("r\u200Bm \u2066x\u2069") << QString::fromUtf8("r⟨U+200B⟩m ⟨U+2066⟩x⟨U+2069⟩");
        QTest::newRow("escape and delete") << QString("a\x1b[2Jb\x7f") << QString::fromUtf8("a⟨U+001B⟩[2Jb⟨U+007F⟩");
        QTest::newRow("byte order mark and line separator")
            << QString(QChar(0xFEFF)) + QString::fromUtf8("a\u2028b") << QString::fromUtf8("⟨U+FEFF⟩a⟨U+2028⟩b");
        QTest::newRow("astral tag character") << QString::fromUcs4(U"x\U000E0041y") << QString::fromUtf8("x⟨U+E0041⟩y");
        QTest::newRow("accented text stays") << QString::fromUtf8("touch café.txt") << QString::fromUtf8("touch café.txt");
    }
    void commandShowsHiddenCharacters()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QCOMPARE(PanelAgentTaskViewModel::visibleCommandText(command), shown);
        OltoAgentManager manager(nullptr, nullptr);
        PanelAgentTaskViewModel page(&manager);
        manager.beginCommandConfirmation(OneShot<bool>(), command, "Risky");
        QCOMPARE(page.commandText(), shown);
    }

    void commandMarkupSetsEscapesApartFromTypedText()
    {
        // A real bidi override, then the same escape typed out, markup and a line break.
        const QString command = QString::fromUtf8("a<img src=x>&\u202E⟨U+202E⟩\nc");
        QCOMPARE(PanelAgentTaskViewModel::visibleCommandMarkup(command),
                 QString::fromUtf8("<span style=\"white-space: pre-wrap\">a&lt;img src=x&gt;&amp;"
                                   "<span style=\"color: #ffb27a; background-color: #4a2a12\">⟨U+202E⟩</span>"
                                   "⟨U+202E⟩<br>c</span>"));
    }

    // ---- agents ----

    void agentsListNewestFirst()
    {
        StoreTestRig rig;
        // Saving order: A, B, C; B and C were last touched at the same moment.
        writeTasks({task(kA, "A", 700000010), task(kB, "B", 700000030), task(kC, "C", 700000030)});
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        PanelAgentsViewModel page(&store, {}, {});
        QCOMPARE(page.count(), 0);
        QVERIFY(page.isEmpty());
        page.reloadTasks();
        QCOMPARE(titles(*page.taskList()), (QStringList{"B", "C", "A"}));
        QCOMPARE(page.count(), 3);
        const QModelIndex first = page.taskList()->index(0);
        QCOMPARE(first.data(PanelAgentTaskListModel::AccentColorRole).value<QColor>(), agentAccentColor(QUuid(kB)));
    }

    void accentIndex()
    {
        QCOMPARE(agentAccentIndex(QUuid(kA)), 3);
        QCOMPARE(agentAccentIndex(QUuid(kB)), 7);
    }

    void removingATask()
    {
        StoreTestRig rig;
        writeTasks({task(kA, "A", 700000010), task(kB, "B", 700000030), task(kC, "C", 700000020)});
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        PanelAgentsViewModel page(&store, {}, {});
        page.reloadTasks();
        QSignalSpy count(&page, &PanelAgentsViewModel::countChanged);
        page.removeTask(QUuid(kB).toString(QUuid::WithoutBraces));
        QCOMPARE(titles(*page.taskList()), (QStringList{"C", "A"}));
        QCOMPARE(count.size(), 1);
        store.flush();
        // The file holds the rest in the store's own order, in its own format.
        const QJsonArray written = rig.readJson("agent-tasks.json").array();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).toObject().value("id").toString(), QString(kA));
        QCOMPARE(written.at(1).toObject().value("id").toString(), QString(kC));
        QCOMPARE(written.at(0).toObject().value("updatedAt").toDouble(), 700000010.0);
        QCOMPARE(rig.infoLines(), QStringList{QString::fromUtf8("agent task − removed 1")});

        // Gone from the store already (removed elsewhere): no write, no line, the card leaves.
        store.remove(QUuid(kC));
        store.flush();
        const QByteArray before = rig.readData("agent-tasks.json");
        const int lines = rig.infoLines().size();
        page.removeTask(QUuid(kC).toString(QUuid::WithoutBraces));
        store.flush();
        QCOMPARE(titles(*page.taskList()), QStringList{"A"});
        QCOMPARE(rig.readData("agent-tasks.json"), before);
        QCOMPARE(rig.infoLines().size(), lines);
    }

    void clearingAllTasks()
    {
        StoreTestRig rig;
        writeTasks({task(kA, "A", 700000010), task(kB, "B", 700000030)});
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        PanelAgentsViewModel page(&store, {}, {});
        page.reloadTasks();
        page.clearAllTasks();
        QVERIFY(page.isEmpty());
        QCOMPARE(store.count(), 0);
        store.flush();
        QCOMPARE(rig.readJson("agent-tasks.json").array().size(), 0);
        QCOMPARE(rig.infoLines(), QStringList{QString::fromUtf8("agent task − cleared all")});

        // The store is empty but the page still lists tasks: no write, no line, the page empties.
        writeTasks({task(kC, "C", 1)});
        AgentTaskStore emptied(rig.debugLog.get());
        emptied.flush();
        PanelAgentsViewModel second(&emptied, {}, {});
        second.reloadTasks();
        emptied.remove(QUuid(kC));
        emptied.flush();
        const QByteArray before = rig.readData("agent-tasks.json");
        const QStringList linesBefore = rig.infoLines();
        second.clearAllTasks();
        emptied.flush();
        QVERIFY(second.isEmpty());
        QCOMPARE(rig.readData("agent-tasks.json"), before);
        QCOMPARE(rig.infoLines(), linesBefore);
    }

    void hoverKeepsTheLateExitRule()
    {
        StoreTestRig rig;
        writeTasks({task(kA, "A", 2), task(kB, "B", 1)});
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        PanelAgentsViewModel page(&store, {}, {});
        page.reloadTasks();
        const QString a = QUuid(kA).toString(QUuid::WithoutBraces);
        const QString b = QUuid(kB).toString(QUuid::WithoutBraces);
        page.hoverTaskCard(a, true);
        page.hoverTaskCard(b, true);
        page.hoverTaskCard(a, false); // late exit from A
        QCOMPARE(page.hoveredTaskIDText(), b);
        QVERIFY(page.taskList()->index(1).data(PanelAgentTaskListModel::HoveredRole).toBool());
        QVERIFY(!page.taskList()->index(0).data(PanelAgentTaskListModel::HoveredRole).toBool());
        page.hoverTaskCard(b, false);
        QCOMPARE(page.hoveredTaskIDText(), QString());
    }

    void tapOpensTheTaskAndHomeNavigates()
    {
        StoreTestRig rig;
        writeTasks({task(kA, "A", 2)});
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        QList<SavedAgentTask> opened;
        QList<CompanionPanelViewModel::PanelPage> pages;
        PanelAgentsViewModel page(&store, [&](const SavedAgentTask &t) { opened.append(t); },
                                  [&](CompanionPanelViewModel::PanelPage p) { pages.append(p); });
        page.reloadTasks();
        page.openTask(QUuid(kA).toString(QUuid::WithoutBraces));
        QCOMPARE(opened, QList<SavedAgentTask>{store.tasks().first()});
        page.back();
        QCOMPARE(pages, QList<CompanionPanelViewModel::PanelPage>{CompanionPanelViewModel::PanelPage::Home});
    }

    // ---- memory ----

    void sourceAppName_data()
    {
        QTest::addColumn<QString>("appID");
        QTest::addColumn<QString>("name");
        QTest::newRow("reverse domain") << "org.gnome.Nautilus" << "Nautilus";
        QTest::newRow("no dot") << "firefox-esr" << "firefox-esr";
        QTest::newRow("trailing dot") << "com.example." << "com.example.";
        QTest::newRow("desktop id") << "org.kde.dolphin.desktop" << "desktop";
        QTest::newRow("empty") << "" << "";
    }
    void sourceAppName()
    {
        QFETCH(QString, appID);
        QFETCH(QString, name);
        QCOMPARE(PanelMemoryViewModel::sourceAppName(appID), name);
    }

    void memoryNewestFirstAndForgetting()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        memory.add("likes tea");
        memory.add("works on Olto", QString("org.gnome.TextEditor"));
        memory.add("lives in Lyon");
        PanelMemoryViewModel page(&memory, {});
        page.reloadItems();
        QCOMPARE(texts(*page.itemList()), (QStringList{"lives in Lyon", "works on Olto", "likes tea"}));
        const QModelIndex app = page.itemList()->index(1);
        QCOMPARE(app.data(PanelMemoryItemListModel::SymbolRole).toString(), QString("app.dashed"));
        QCOMPARE(app.data(PanelMemoryItemListModel::SourceAppNameRole).toString(), QString("TextEditor"));
        QCOMPARE(page.itemList()->index(0).data(PanelMemoryItemListModel::SymbolRole).toString(), QString("globe"));
        QVERIFY(!page.itemList()->index(0).data(PanelMemoryItemListModel::HasAppRole).toBool());

        const QStringList linesBefore = rig.infoLines();
        page.forgetItem(app.data(PanelMemoryItemListModel::IdRole).toString());
        QCOMPARE(texts(*page.itemList()), (QStringList{"lives in Lyon", "likes tea"}));
        const QJsonArray written = rig.readJson("memory.json").array();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).toObject().value("text").toString(), QString("likes tea")); // store order
        QCOMPARE(rig.infoLines().mid(linesBefore.size()), QStringList{QString::fromUtf8("memory − removed 1 (id)")});

        // Forgotten elsewhere already: nothing written or logged, the row still leaves.
        const QString lyon = page.itemList()->index(0).data(PanelMemoryItemListModel::IdRole).toString();
        memory.remove(QUuid(lyon));
        const QByteArray before = rig.readData("memory.json");
        const int lines = rig.infoLines().size();
        page.forgetItem(lyon);
        QCOMPARE(texts(*page.itemList()), QStringList{"likes tea"});
        QCOMPARE(rig.readData("memory.json"), before);
        QCOMPARE(rig.infoLines().size(), lines);

        page.clearAllMemory();
        QVERIFY(page.isEmpty());
        QCOMPARE(rig.readJson("memory.json").array().size(), 0);
        QCOMPARE(rig.infoLines().last(), QString::fromUtf8("memory − cleared all"));
        // Cleared again with nothing stored: no write, no line.
        const int linesAfter = rig.infoLines().size();
        page.clearAllMemory();
        QCOMPARE(rig.infoLines().size(), linesAfter);
        // The page's own lines never carry a fact.
        for (const QString &line : rig.infoLines().mid(linesBefore.size()))
            QVERIFY2(!line.contains("Lyon") && !line.contains("tea") && !line.contains("Olto"), qPrintable(line));
    }

    void memoryHoverKeepsTheLateExitRule()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        memory.add("one");
        memory.add("two");
        PanelMemoryViewModel page(&memory, {});
        page.reloadItems();
        const QString first = page.itemList()->index(0).data(PanelMemoryItemListModel::IdRole).toString();
        const QString second = page.itemList()->index(1).data(PanelMemoryItemListModel::IdRole).toString();
        page.hoverRow(first, true);
        page.hoverRow(second, true);
        page.hoverRow(first, false);
        QCOMPARE(page.hoveredRowIDText(), second);
        page.hoverRow(second, false);
        QCOMPARE(page.hoveredRowIDText(), QString());
    }
};

QTEST_MAIN(TestPanelAgentPageModels)
#include "tst_panelagentpagemodels.moc"
