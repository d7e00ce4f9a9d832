// olto-test: desktop
#include "agent/AgentTaskStore.h"
#include "agent/OltoAgentManager.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelAgentTaskViewModel.h"
#include "panel/PanelAgentsViewModel.h"
#include "panel/PanelMemoryViewModel.h"
#include "panel/PanelPageRegistry.h"
#include "panel/PanelQmlModule.h"
#include "support/DrivenCompanion.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/StoreTestRig.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QAccessible>
#include <QCoroTask>
#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::StoreTestRig;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
// Every text the view shows, in tree order.
void collectTexts(QQuickItem *item, QStringList &texts)
{
    if (!item || !item->isVisible())
        return;
    const QByteArray className = item->metaObject()->className();
    if (className.startsWith("QQuickText"))
        texts.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

// What a rich-text edit shows, as plain text with its line breaks as "\n".
QString shownText(QQuickItem *edit)
{
    QString text;
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                              Q_ARG(int, edit->property("length").toInt()));
    return text.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void writeTasks(const QList<SavedAgentTask> &tasks)
{
    QJsonArray array;
    for (const SavedAgentTask &t : tasks)
        array.append(t.toJson());
    StoreTestRig::writeData("agent-tasks.json", QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A signed-in panel whose three agent pages are built over the test's own services.
struct PagesRig {
    StoreTestRig store;
    test::DrivenCompanion companion;
    AccountPresence account;
    SpotifyNowPlayingManager spotify;
    OltoAgentManager agent{nullptr, nullptr};
    std::unique_ptr<AgentTaskStore> tasks;
    std::unique_ptr<OltoMemory> memory;
    std::unique_ptr<CompanionPanelViewModel> panel;
    QList<SavedAgentTask> opened;
    test::ViewTestHarness harness{[](QQmlEngine &engine) { registerPanelQmlModule(&engine); }};

    PagesRig()
    {
        account.assign(true, "ada@example.com");
        panel = std::make_unique<CompanionPanelViewModel>(&companion, &account, nullptr, &spotify);
    }

    bool open(Page page)
    {
        if (!tasks) {
            tasks = std::make_unique<AgentTaskStore>(store.debugLog.get());
            tasks->flush();
        }
        if (!memory)
            memory = std::make_unique<OltoMemory>(store.debugLog.get());
        panel->setPageRegistry([this](Page p) {
            PanelPageEntry entry = panelPageEntry(p);
            if (p == Page::AgentTask)
                entry.makeViewModel = [this](const PanelPageContext &, QObject *parent) -> QObject * {
                    return new PanelAgentTaskViewModel(&agent, parent);
                };
            else if (p == Page::Agents)
                entry.makeViewModel = [this](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelAgentsViewModel(tasks.get(), [this](const SavedAgentTask &t) { opened.append(t); },
                                                    c.showPage, parent);
                };
            else if (p == Page::Memory)
                entry.makeViewModel = [this](const PanelPageContext &c, QObject *parent) -> QObject * {
                    return new PanelMemoryViewModel(memory.get(), c.showPage, parent);
                };
            return entry;
        });
        panel->showPage(page);
        if (!harness.load(QUrl("qrc:/Olto/Panel/CompanionPanelView.qml"), {{"model", QVariant::fromValue(panel.get())}}))
            return false;
        // The reveal starts on the next turn of the (manual) clock; animations are off.
        store.scheduler.clock.advance(0.01);
        fit();
        return QTest::qWaitFor([this] { return panel->revealProgress() == 1.0; }, test::realTimeBound(5000));
    }

    void fit()
    {
        harness.settle(0);
        harness.root()->setHeight(harness.root()->implicitHeight());
        harness.settle(50);
    }

    QStringList texts() const
    {
        QStringList list;
        collectTexts(harness.root(), list);
        return list;
    }

    void hover(const QString &objectName)
    {
        QQuickItem *item = harness.find(objectName);
        QVERIFY(item);
        QVERIFY(harness.hover(objectName, QPointF(item->width() / 2, 20)));
        harness.settle(50);
    }

    QString png(const QString &name)
    {
        fit();
        return harness.savePng(name);
    }
};

// Two saved tasks and two remembered facts, the second from an app.
void seedTwoTasksAndTwoFacts(PagesRig &rig)
{
    writeTasks({SavedAgentTask{QUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Rename the holiday photos",
                               "Renamed 48 photos.", 1, 30, {}},
                SavedAgentTask{QUuid("5B7F0A4C-9D1E-4F3A-8C2B-6E5D4C3B2A19"), "Book a table", "Booked for 8.", 1,
                               10, {}}});
    rig.memory = std::make_unique<OltoMemory>(rig.store.debugLog.get());
    rig.memory->add("Prefers short answers in the morning.");
    rig.memory->add("Plays chess in the evening.", QString("firefox-esr"));
}

QString longCommand(int lines)
{
    QStringList parts;
    for (int n = 1; n <= lines; ++n)
        parts.append(QStringLiteral("echo line %1 >> ~/notes.txt").arg(n));
    parts.append(QStringLiteral("rm -rf ~/Documents # the dangerous tail"));
    return parts.join(QLatin1Char('\n'));
}
} // namespace

class TestPanelAgentPageViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    void runningTaskStates()
    {
        PagesRig rig;
        QVERIFY2(rig.open(Page::AgentTask), qPrintable(rig.harness.errors()));
        QVERIFY(rig.harness.find("headerSpinner")->isVisible());
        QVERIFY(rig.texts().contains("Working on it…"));
        QVERIFY(rig.texts().contains("On it…"));
        QVERIFY(!rig.png("panel-agenttask-waiting").isEmpty());

        const QList<std::pair<QString, AgentStepStatus>> steps{
            {"take screenshot", AgentStepStatus::completed},
            {"run `ls ~/Downloads`", AgentStepStatus::failed},
            {"run `rm ~/old.log`", AgentStepStatus::denied},
            {"click the Save button in the dialog that opened a moment ago, then wait for it to close and keep going",
             AgentStepStatus::running},
            {"run `echo hi > ~/hello.txt`", AgentStepStatus::awaitingConfirmation}};
        for (const auto &[summary, status] : steps)
            rig.agent.agentStepsModel()->append(AgentStep{QUuid::createUuid(), "bash", summary, status, {}});
        rig.harness.settle(50);
        QVERIFY(rig.harness.find("stepCard"));
        QVERIFY(!rig.texts().contains("Working on it…"));
        QVERIFY(!rig.png("panel-agenttask-steps").isEmpty());
        // Each dot in its status's colour: the failed step's apart from the one turned down.
        QHash<QString, QColor> dots;
        std::function<void(QQuickItem *, const QString &)> collect = [&](QQuickItem *item, QString summary) {
            if (item->property("inputSummary").isValid())
                summary = item->property("inputSummary").toString();
            if (item->objectName() == QLatin1String("stepDot") && item->isVisible())
                dots.insert(summary, item->property("color").value<QColor>());
            for (QQuickItem *child : item->childItems())
                collect(child, summary);
        };
        collect(rig.harness.root(), QString());
        QCOMPARE(dots.size(), 4);
        QCOMPARE(dots.value("take screenshot"), Theme::shared().green());
        QCOMPARE(dots.value("run `ls ~/Downloads`"), Theme::shared().red());
        QCOMPARE(dots.value("run `rm ~/old.log`"), Theme::shared().adaptive(0.42));
        QCOMPARE(dots.value("run `echo hi > ~/hello.txt`"), Theme::shared().orange());

        // The user's turn alone; Continue ends it.
        OneShot<> userStep;
        rig.agent.beginUserStepWait(userStep, UserClickRequest{10, 20,
            "Drag the file from your Downloads folder onto the upload area of the page, then let go once it turns "
            "blue and the name of the file shows under it.", 30.0, 40.0, UserStepWaitMode::userSaysContinue});
        rig.fit();
        QVERIFY(rig.texts().contains("Your turn"));
        QVERIFY(rig.texts().contains("Continue"));
        QVERIFY(rig.texts().contains("or hold Ctrl+Alt and tell Olto when you're done"));
        QVERIFY(!rig.harness.find("confirmationCard")->isVisible());
        QVERIFY(!rig.png("panel-agenttask-user-turn").isEmpty());
        QVERIFY(rig.harness.click("continueButton"));
        QVERIFY(userStep.isResumed());
        QVERIFY(!rig.agent.hasPendingUserClickRequest());
        rig.fit();
        QVERIFY(!rig.harness.find("userTurnCard")->isVisible());

        // A tall command: Allow waits until the box has been scrolled to its end.
        rig.agent.beginCommandConfirmation(OneShot<bool>(), longCommand(200),
                                           "This command deletes files or folders.");
        rig.fit();
        QVERIFY(rig.harness.find("headerWarning")->isVisible());
        QVERIFY(!rig.harness.find("headerSpinner")->isVisible());
        QQuickItem *scroller = rig.harness.find("commandScroller");
        QVERIFY(scroller);
        QVERIFY(scroller->height() < scroller->property("contentHeight").toReal());
        QVERIFY(rig.harness.find("commandScrollBar")->isVisible());
        QVERIFY(!rig.harness.find("allowButton")->isEnabled());
        QVERIFY(!rig.harness.click("allowButton"));
        QVERIFY(!rig.png("panel-agenttask-long-command").isEmpty());
        QVERIFY(rig.texts().contains("Confirm command"));
        QVERIFY(rig.texts().contains("Deny"));
        QVERIFY(rig.texts().contains("Allow"));
        QCOMPARE(shownText(rig.harness.find("commandText")), longCommand(200));

        // Scrolled with the wheel part of the way, then to the end.
        const qreal end = scroller->property("contentHeight").toReal() - scroller->height();
        QVERIFY(rig.harness.scroll("commandScroller", 3));
        QTRY_VERIFY(scroller->property("contentY").toReal() > 0);
        QVERIFY(scroller->property("contentY").toReal() < end);
        QVERIFY(!rig.harness.find("allowButton")->isEnabled());
        for (int turns = 0; turns < 200 && scroller->property("contentY").toReal() < end - 0.5; ++turns) {
            QVERIFY(rig.harness.scroll("commandScroller", 5));
            rig.harness.settle(10);
        }
        QTRY_VERIFY(rig.harness.find("allowButton")->isEnabled());
        QVERIFY(!rig.png("panel-agenttask-long-command-scrolled").isEmpty());
        QCOMPARE(rig.harness.find("allowButton")->width(), rig.harness.find("denyButton")->width());

        // A new request starts over; a short one with hidden characters shows them and fits.
        OneShot<bool> confirmation;
        rig.agent.beginCommandConfirmation(confirmation, QString::fromUtf8("echo  ok\u202E > ~/x\rrm -rf ~"),
                                           "This command writes to a file.");
        rig.fit();
        QTRY_VERIFY(rig.harness.find("allowButton")->isEnabled());
        QQuickItem *commandText = rig.harness.find("commandText");
        // Spaces as written; each escape a tag.
        QCOMPARE(shownText(commandText), QString::fromUtf8("echo  ok⟨U+202E⟩ > ~/x⟨U+000D⟩rm -rf ~"));
        // The escapes are drawn as tags, apart from anything typed.
        const QImage box = rig.harness.grab().copy(commandText->mapRectToScene(commandText->boundingRect()).toRect());
        bool hasTag = false;
        for (int y = 0; y < box.height() && !hasTag; ++y)
            for (int x = 0; x < box.width() && !hasTag; ++x)
                hasTag = box.pixelColor(x, y) == QColor(0x4a, 0x2a, 0x12);
        QVERIFY(hasTag);
        QVERIFY(!rig.png("panel-agenttask-hidden-characters").isEmpty());
        QVERIFY(!rig.harness.find("commandScrollBar")->isVisible());

        // Both requests: the confirmation first, then the user's turn.
        rig.agent.beginUserStepWait(OneShot<>(), UserClickRequest{10, 20, "Click Save in the dialog.", {}, {},
                                                                  UserStepWaitMode::click});
        rig.fit();
        QQuickItem *confirmationCard = rig.harness.find("confirmationCard");
        QQuickItem *userCard = rig.harness.find("userTurnCard");
        QVERIFY(confirmationCard->isVisible() && userCard->isVisible());
        QVERIFY(confirmationCard->mapToScene({0, 0}).y() < userCard->mapToScene({0, 0}).y());
        QVERIFY(!rig.png("panel-agenttask-both").isEmpty());

        // Allow twice: the agent is resumed once, with true.
        QVERIFY(rig.harness.click("allowButton"));
        QVERIFY(!rig.agent.commandConfirmationContinuation());
        QVERIFY(rig.harness.click("allowButton"));
        QCOMPARE(QCoro::waitFor(confirmation.wait()), true);

        // Close: the agent manager drops the task and denies what waits.
        OneShot<bool> last;
        rig.agent.beginCommandConfirmation(last, "rm x", "Deletes files");
        rig.agent.setIsRunningAgentTask(true);
        rig.fit();
        QVERIFY(rig.harness.click("agentTaskCloseButton"));
        QVERIFY(!rig.agent.isRunningAgentTask());
        QCOMPARE(QCoro::waitFor(last.wait()), false);
    }

    void agentsPage()
    {
        PagesRig rig;
        QVERIFY2(rig.open(Page::Agents), qPrintable(rig.harness.errors()));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("0"));
        const QStringList emptyTexts = rig.texts();
        QVERIFY(emptyTexts.contains("Home"));
        QVERIFY(emptyTexts.contains("Agents"));
        QVERIFY(emptyTexts.contains("Tasks Olto has run. Open one to read it again or keep going."));
        QVERIFY(emptyTexts.contains("No agent tasks yet."));
        QVERIFY(emptyTexts.contains(
            "Ask Olto to do something on your computer and it'll show up here so you can pick it back up."));
        QVERIFY(!rig.harness.find("clearAllAgents")->isVisible());
        QVERIFY(!rig.png("panel-agents-empty").isEmpty());
    }

    void agentsPageWithCards()
    {
        PagesRig rig;
        writeTasks({SavedAgentTask{QUuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Rename the holiday photos",
                                   "Renamed 48 photos in ~/Pictures/2026 by the date they were taken.", 1, 30, {}},
                    SavedAgentTask{QUuid("01000000-0000-0000-0000-000000000000"), "Tidy the Downloads folder",
                                   "Moved the installers into ~/Downloads/old and removed three duplicate archives "
                                   "that were already unpacked elsewhere, then emptied the trash of the folder.",
                                   1, 20, {}},
                    SavedAgentTask{QUuid("5B7F0A4C-9D1E-4F3A-8C2B-6E5D4C3B2A19"), "Book a table", "Booked for 8.", 1,
                                   10, {}}});
        QVERIFY2(rig.open(Page::Agents), qPrintable(rig.harness.errors()));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("3"));
        QQuickItem *first = rig.harness.find("taskCard0");
        QQuickItem *second = rig.harness.find("taskCard1");
        QVERIFY(first && second);
        QVERIFY(first->height() >= 132);
        QCOMPARE(first->height(), second->height()); // a row shares the taller card's height
        QVERIFY(first->mapToScene({0, 0}).x() < second->mapToScene({0, 0}).x());
        QVERIFY(rig.texts().contains("Clear all agents"));

        rig.hover("taskCard1");
        QCOMPARE(rig.harness.find("removeTask1")->opacity(), 1.0);
        QCOMPARE(rig.harness.find("removeTask0")->opacity(), 0.0);
        QVERIFY(!rig.png("panel-agents-cards-hovered").isEmpty());

        QVERIFY(rig.harness.click("taskCard2"));
        QCOMPARE(rig.opened.size(), 1);
        QCOMPARE(rig.opened.first().title, QString("Book a table"));

        rig.hover("taskCard1");
        QVERIFY(rig.harness.click("removeTask1"));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("2"));
        QCOMPARE(rig.tasks->count(), 2);
        QVERIFY(rig.harness.click("clearAllAgentsButton"));
        QVERIFY(rig.harness.find("agentsEmptyState")->isVisible());
        QCOMPARE(rig.tasks->count(), 0);

        QSignalSpy pages(rig.panel.get(), &CompanionPanelViewModel::panelPageChanged);
        QVERIFY(rig.harness.click("agentsTab"));
        QCOMPARE(pages.size(), 0);
        QVERIFY(rig.harness.click("homeTab"));
        QCOMPARE(rig.panel->panelPage(), Page::Home);
    }

    void memoryPage()
    {
        PagesRig rig;
        QVERIFY2(rig.open(Page::Memory), qPrintable(rig.harness.errors()));
        const QStringList emptyTexts = rig.texts();
        QVERIFY(emptyTexts.contains("Memory"));
        QVERIFY(emptyTexts.contains("What Olto remembers about you across sessions."));
        QVERIFY(emptyTexts.contains("Olto hasn't learned anything about you yet."));
        QVERIFY(emptyTexts.contains("Tell it about yourself or what you're working on, and it'll remember next time."));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("0"));
        // A screen reader hears the back button as what it does, as on the skills page; "Home"
        // alone is what the other pages' Home tab is called.
        const QStringList elements = rig.harness.accessibleElements();
        QVERIFY2(elements.contains("Button Back to Home") && !elements.contains("Button Home"), qPrintable(elements.join(" | ")));
        QVERIFY(!rig.png("panel-memory-empty").isEmpty());
        QVERIFY(rig.harness.click("memoryHomeButton"));
        QCOMPARE(rig.panel->panelPage(), Page::Home);
    }

    void memoryPageWithRows()
    {
        PagesRig rig;
        rig.memory = std::make_unique<OltoMemory>(rig.store.debugLog.get());
        rig.memory->add("Prefers short answers in the morning.");
        rig.memory->add("Keeps invoices in ~/Documents/Invoices, one folder per year.", QString("org.gnome.Nautilus"));
        rig.memory->add("Is writing a thesis on river ecology and wants the figures to use the colours of the "
                        "university's style guide, which asks for blue and grey and never red.",
                        QString("com.example."));
        rig.memory->add("Plays chess in the evening.", QString("firefox-esr"));
        QVERIFY2(rig.open(Page::Memory), qPrintable(rig.harness.errors()));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("4"));
        const QStringList texts = rig.texts();
        QVERIFY(texts.contains("firefox-esr"));
        QVERIFY(texts.contains("com.example."));
        QVERIFY(texts.contains("Nautilus"));
        QVERIFY(texts.contains("Clear all memory"));
        QVERIFY(texts.indexOf("Plays chess in the evening.") < texts.indexOf("Prefers short answers in the morning."));

        rig.hover("memoryRow1");
        QCOMPARE(rig.harness.find("forgetItem1")->opacity(), 1.0);
        QCOMPARE(rig.harness.find("forgetItem0")->opacity(), 0.0);
        QVERIFY(!rig.png("panel-memory-rows-hovered").isEmpty());

        QVERIFY(rig.harness.click("forgetItem1"));
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("3"));
        QCOMPARE(rig.memory->count(), 3);
        QVERIFY(rig.harness.click("clearAllMemoryButton"));
        QVERIFY(rig.harness.find("memoryEmptyState")->isVisible());
        QVERIFY(!rig.harness.find("clearAllMemory")->isVisible());
        QCOMPARE(rig.memory->count(), 0);
    }

    void longListsScrollInsideTheBody_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("shot");
        QTest::newRow("memory") << Page::Memory << QString("memoryList") << QString("panel-memory-scrolled");
        QTest::newRow("agents") << Page::Agents << QString("agentsGrid") << QString("panel-agents-scrolled");
    }

    // A list taller than the page scrolls, and its scroll bar stands inside the panel's body, clear
    // of the flared edge that clips the content.
    void longListsScrollInsideTheBody()
    {
        QFETCH(Page, page);
        QFETCH(QString, list);
        QFETCH(QString, shot);
        PagesRig rig;
        QList<SavedAgentTask> tasks;
        rig.memory = std::make_unique<OltoMemory>(rig.store.debugLog.get());
        for (int n = 1; n <= 14; ++n) {
            tasks.append(SavedAgentTask{QUuid::createUuid(), QStringLiteral("Task number %1").arg(n),
                                        QStringLiteral("Did the thing number %1.").arg(n), 1, double(n), {}});
            rig.memory->add(QStringLiteral("Remembered fact number %1.").arg(n));
        }
        writeTasks(tasks);
        QVERIFY2(rig.open(page), qPrintable(rig.harness.errors()));
        QQuickItem *flickable = rig.harness.find(list);
        QVERIFY(flickable);
        QVERIFY(flickable->property("contentHeight").toReal() > flickable->height());
        flickable->setProperty("contentY", 120);
        rig.harness.settle(50);
        const QRectF handle = rig.harness.scrollBarHandle(list);
        QVERIFY(!rig.harness.savePng(shot).isEmpty());
        QVERIFY2(handle.width() > 0 && handle.right() <= flickable->width() - 24,
                 qPrintable(QStringLiteral("handle %1..%2 in %3").arg(handle.left()).arg(handle.right()).arg(flickable->width())));
    }

    void hoverButtonsTakeTheKeyboard_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shot");
        QTest::newRow("memory") << Page::Memory << QString("forgetItem0") << QString("panel-memory-rows-keyboard");
        QTest::newRow("agents") << Page::Agents << QString("removeTask0") << QString("panel-agents-cards-keyboard");
    }

    // A button the pointer reveals is on the Tab chain too: with the keyboard it shows, a screen
    // reader reads its name, and Space presses it.
    void hoverButtonsTakeTheKeyboard()
    {
        QFETCH(Page, page);
        QFETCH(QString, button);
        QFETCH(QString, shot);
        PagesRig rig;
        seedTwoTasksAndTwoFacts(rig);
        QVERIFY2(rig.open(page), qPrintable(rig.harness.errors()));
        QQuickWindow *window = rig.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));

        QQuickItem *target = rig.harness.find(button);
        QVERIFY(target);
        QCOMPARE(target->opacity(), 0.0);
        const QString name = QAccessible::queryAccessibleInterface(target)->text(QAccessible::Name);
        QVERIFY(name.size() > 8);
        QStringList visited;
        for (int press = 0; press < 12 && !target->hasActiveFocus(); ++press) {
            rig.harness.pressKey(Qt::Key_Tab);
            visited << (window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString("none"));
        }
        QVERIFY2(target->hasActiveFocus(), qPrintable(visited.join(", ")));
        QCOMPARE(target->opacity(), 1.0);
        QVERIFY2(rig.harness.accessibleElements().contains("Button " + name),
                 qPrintable(rig.harness.accessibleElements().join(" | ")));
        QVERIFY(!rig.png(shot).isEmpty());

        rig.harness.pressKey(Qt::Key_Space);
        QCOMPARE(rig.harness.find("countBadge")->property("text").toString(), QString("1"));
        QCOMPARE(page == Page::Memory ? rig.memory->count() : rig.tasks->count(), 1);
    }

    // Tab visits every control of a page in the order a person reads it, the running task's
    // Deny and Allow and the agents' cards included; each shows the focus ring, and the keys
    // press what the keyboard is on.
    void tabVisitsEveryControlInOrder_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shot");
        QTest::newRow("running task") << Page::AgentTask
            << QStringList{"agentTaskCloseButton", "denyButton", "allowButton", "continueButton"}
            << QString("allowButton") << int(Qt::Key_Space) << QString("panel-agenttask-keyboard");
        QTest::newRow("agents") << Page::Agents
            << QStringList{"homeTab", "agentsTab", "agentsCloseButton", "taskCard0", "removeTask0", "taskCard1",
                           "removeTask1", "clearAllAgentsButton"}
            << QString("taskCard1") << int(Qt::Key_Return) << QString("panel-agents-keyboard");
        QTest::newRow("memory") << Page::Memory
            << QStringList{"memoryHomeButton", "memoryCloseButton", "forgetItem0", "forgetItem1", "clearAllMemoryButton"}
            << QString("forgetItem1") << int(Qt::Key_Return) << QString("panel-memory-keyboard");
    }
    void tabVisitsEveryControlInOrder()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, chain);
        QFETCH(QString, pressed);
        QFETCH(int, key);
        QFETCH(QString, shot);
        PagesRig rig;
        seedTwoTasksAndTwoFacts(rig);
        OneShot<bool> confirmation;
        rig.agent.beginCommandConfirmation(confirmation, "echo hi > ~/hello.txt", "This command writes to a file.");
        rig.agent.beginUserStepWait(OneShot<>(), UserClickRequest{10, 20, "Click Save in the dialog.", {}, {},
                                                                  UserStepWaitMode::userSaysContinue});
        QVERIFY2(rig.open(page), qPrintable(rig.harness.errors()));
        QQuickWindow *window = rig.harness.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, test::realTimeBound(5000)));

        QCOMPARE(test::tabChain(window), chain);
        while (!rig.harness.find(pressed)->hasActiveFocus())
            rig.harness.pressKey(Qt::Key_Tab);
        QVERIFY(!rig.png(shot).isEmpty());
        rig.harness.pressKey(Qt::Key(key));
        if (page == Page::AgentTask)
            QCOMPARE(QCoro::waitFor(confirmation.wait()), true);
        else if (page == Page::Agents)
            QCOMPARE(rig.opened.size(), 1);
        else
            QCOMPARE(rig.memory->count(), 1);
    }

    // A row's button that is not drawn takes no click: a click on its spot with no hover first
    // (a touch, a synthetic click) forgets or removes nothing (on a card it is the card's click).
    // Once the row shows the button, it does.
    void rowButtonsTakeNoClickUntilDrawn_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("button");
        QTest::newRow("memory") << Page::Memory << QString("memoryRow0") << QString("forgetItem0");
        QTest::newRow("agents") << Page::Agents << QString("taskCard0") << QString("removeTask0");
    }
    void rowButtonsTakeNoClickUntilDrawn()
    {
        QFETCH(Page, page);
        QFETCH(QString, row);
        QFETCH(QString, button);
        PagesRig rig;
        seedTwoTasksAndTwoFacts(rig);
        QVERIFY2(rig.open(page), qPrintable(rig.harness.errors()));
        const auto count = [&] { return page == Page::Memory ? rig.memory->count() : rig.tasks->count(); };
        QQuickItem *target = rig.harness.find(button);
        QVERIFY(target);
        QCOMPARE(target->opacity(), 0.0);

        const QPoint spot = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(rig.harness.window(), Qt::LeftButton, Qt::NoModifier, spot);
        rig.harness.settle(50);
        QCOMPARE(count(), 2);

        rig.hover(row);
        QTRY_COMPARE(target->opacity(), 1.0);
        QVERIFY(rig.harness.hover(button));
        QTest::mouseClick(rig.harness.window(), Qt::LeftButton, Qt::NoModifier, spot);
        rig.harness.settle(50);
        QCOMPARE(count(), 1);
    }
};

QTEST_MAIN(TestPanelAgentPageViews)
#include "tst_panelagentpageviews.moc"
