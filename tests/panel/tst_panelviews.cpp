// olto-test: desktop
#include "app/ShownFocusKeeper.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelQmlModule.h"
#include "support/DrivenCompanion.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "voice/OwnTextField.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
// The signed-in panel on `page`, in an active window that takes keys.
struct ActivePanel {
    test::TemporaryHome home;
    test::DrivenCompanion companion;
    AccountPresence account;
    SpotifyNowPlayingManager spotify;
    std::unique_ptr<CompanionPanelViewModel> panel;
    test::ViewTestHarness harness{[](QQmlEngine &engine) { registerPanelQmlModule(&engine); }};
    bool isActive = false;

    explicit ActivePanel(Page page)
    {
        account.assign(true, "ada@example.com");
        panel = std::make_unique<CompanionPanelViewModel>(&companion, &account, nullptr, &spotify);
        panel->showPage(page);
        if (!harness.load(QUrl("qrc:/Olto/Panel/CompanionPanelView.qml"), {{"model", QVariant::fromValue(panel.get())}}))
            return;
        harness.window()->resize(760, 600);
        harness.window()->requestActivate();
        isActive = QTest::qWaitForWindowActive(harness.window(), test::realTimeBound(5000));
    }
};
} // namespace

class TestPanelViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    // Tab visits every control of a page in reading order, then comes back to the first.
    void tabVisitsThePageInOrder_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("compact home") << Page::Home
            << QStringList{"homeTabButton", "panelCloseButton", "grantButton_microphone", "grantButton_accessibility",
                           "findAppButton", "grantButton_screenRecording", "signOutButton", "quitButton"};
        QTest::newRow("settings") << Page::Settings
            << QStringList{"settingsHomeTab", "settingsTab", "settingsCloseButton", "settingsSkillsRow",
                           "settingsCapabilitiesRow", "anthropicKeyField", "elevenlabsKeyField", "signOutButton",
                           "deleteAccountButton"};
        QTest::newRow("connections") << Page::Connections
            << QStringList{"connectionsHomeTab", "connectionsTab", "connectionsCloseButton", "connectButton_google",
                           "connectButton_github"};
        QTest::newRow("skills") << Page::Skills
            << QStringList{"skillsHomeButton", "skillsCloseButton", "mySkillsPill", "libraryPill", "openLibraryButton",
                           "createSkillButton"};
    }
    void tabVisitsThePageInOrder()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, chain);
        ActivePanel panel(page);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        QCOMPARE(test::tabChain(panel.harness.window()), chain);
        // The ring on a control in the page's middle.
        for (qsizetype press = 0; press < chain.size() / 2; ++press)
            panel.harness.pressKey(Qt::Key_Tab);
        panel.harness.settle(50);
        QVERIFY(!panel.harness.savePng(QString("panel-keyboard-") + QTest::currentDataTag()).isEmpty());
    }

    // What a screen reader gets: one Press per button, the chosen tab pill selected, a dimmed
    // button disabled, names on icon-only buttons and on each row's Save, and secret fields named
    // by their label.
    void screenReaderFacts_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("isSelectable");
        QTest::addColumn<bool>("isSelected");
        QTest::addColumn<bool>("isDisabled");
        QTest::newRow("compact home tab") << Page::Home << "homeTabButton" << "Home" << "" << true << true << false;
        QTest::newRow("settings home pill") << Page::Settings << "settingsHomeTab" << "Home" << "" << true << false << false;
        QTest::newRow("settings pill") << Page::Settings << "settingsTab" << "Settings" << "" << true << true << false;
        QTest::newRow("key field") << Page::Settings << "anthropicKeyField" << "Anthropic API key" << "sk-ant-…" << false << false << false;
        QTest::newRow("voice key field") << Page::Settings << "elevenlabsKeyField" << "ElevenLabs API key" << "your ElevenLabs key" << false << false << false;
        QTest::newRow("skills home") << Page::Skills << "skillsHomeButton" << "Back to Home" << "" << false << false << false;
        QTest::newRow("my skills") << Page::Skills << "mySkillsPill" << "My Skills" << "" << true << true << false;
        QTest::newRow("library") << Page::Skills << "libraryPill" << "Library" << "" << true << false << false;
        QTest::newRow("dimmed save") << Page::Settings << "anthropicSaveButton" << "Save Anthropic key" << "" << false << false << true;
        QTest::newRow("voice save") << Page::Settings << "elevenlabsSaveButton" << "Save ElevenLabs key" << "" << false << false << true;
        QTest::newRow("memory home") << Page::Memory << "memoryHomeButton" << "Back to Home" << "" << false << false << false;
    }
    void screenReaderFacts()
    {
        QFETCH(Page, page);
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, isSelectable);
        QFETCH(bool, isSelected);
        QFETCH(bool, isDisabled);
        ActivePanel panel(page);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        const test::AccessibleFacts fact = test::accessibleFactsOf(panel.harness.window(), objectName);
        QVERIFY2(!fact.role.isEmpty(), qPrintable(objectName));
        QCOMPARE(fact.name, name);
        QCOMPARE(fact.description, description);
        QCOMPARE(fact.isSelectable, isSelectable);
        QCOMPARE(fact.isSelected, isSelected);
        QCOMPARE(fact.isDisabled, isDisabled);
        for (const test::AccessibleFacts &each : test::accessibleFacts(panel.harness.window()))
            if (each.role == "Button")
                QVERIFY2(each.actions.count("Press") == 1, qPrintable(each.objectName + ": " + each.actions.join(", ")));
    }

    // The page switchers are tabs to a screen reader, in a list of pages, and the current page's
    // tab is the selected one.
    void pageSwitchersSayWhichPageIsCurrent_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("current");
        QTest::newRow("home") << Page::Home << QStringList{"homeTabButton"} << "homeTabButton";
        QTest::newRow("settings") << Page::Settings << QStringList{"settingsHomeTab", "settingsTab"} << "settingsTab";
        QTest::newRow("connections") << Page::Connections << QStringList{"connectionsHomeTab", "connectionsTab"}
                                     << "connectionsTab";
        QTest::newRow("agents") << Page::Agents << QStringList{"homeTab", "agentsTab"} << "agentsTab";
    }
    void pageSwitchersSayWhichPageIsCurrent()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, tabs);
        QFETCH(QString, current);
        ActivePanel panel(page);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        for (const QString &tab : tabs) {
            const test::AccessibleFacts fact = test::accessibleFactsOf(panel.harness.window(), tab);
            QCOMPARE(fact.role, QString("PageTab"));
            QCOMPARE(fact.parentRole, QString("PageTabList"));
            QVERIFY(fact.isSelectable);
            QCOMPARE(fact.isSelected, tab == current);
            QVERIFY(fact.actions.contains("Press"));
        }
    }

    // On every page a screen reader finds each control by a name of its own, reads a button's
    // label once (as its name), and stops only on controls, never on a text.
    void screenReaderFindsEveryControlOnce_data()
    {
        QTest::addColumn<Page>("page");
        QTest::newRow("home") << Page::Home;
        QTest::newRow("settings") << Page::Settings;
        QTest::newRow("connections") << Page::Connections;
        QTest::newRow("skills") << Page::Skills;
        QTest::newRow("memory") << Page::Memory;
        QTest::newRow("agents") << Page::Agents;
        QTest::newRow("agent task") << Page::AgentTask;
    }
    void screenReaderFindsEveryControlOnce()
    {
        QFETCH(Page, page);
        ActivePanel panel(page);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        const QStringList faults = test::screenReaderFaults(panel.harness.window());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        // The page's secret fields are said to be secret, and their text never reaches the reader.
        for (const test::AccessibleFacts &fact : test::accessibleFacts(panel.harness.window()))
            if (fact.objectName.endsWith("KeyField"))
                QVERIFY2(fact.isSecret, qPrintable(fact.objectName));
    }

    // Escape dismisses the panel through its view model, from any page.
    void escapeDismissesThePanel()
    {
        ActivePanel panel(Page::Settings);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        panel.harness.pressKey(Qt::Key_Escape);
        QTRY_COMPARE(dismissed.count(), 1);
    }

    // In the skill editor Escape closes only the editor, from a field too; with the category
    // list open it closes only the list. An Escape left over closes the panel.
    void escapeInTheSkillEditorClosesOnlyTheEditor()
    {
        ActivePanel panel(Page::Skills);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        test::ViewTestHarness &harness = panel.harness;
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        const auto editorShown = [&] {
            QQuickItem *editor = harness.find("skillEditor");
            return editor && editor->isVisible();
        };

        QVERIFY(harness.click("createSkillButton"));
        QTRY_VERIFY(editorShown());
        QVERIFY(harness.click("skillNameField"));
        QTRY_VERIFY(harness.find("skillNameField")->hasActiveFocus());
        harness.pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!editorShown());
        QCOMPARE(dismissed.count(), 0);

        QVERIFY(harness.click("createSkillButton"));
        QTRY_VERIFY(editorShown());
        QVERIFY(harness.click("skillCategoryPicker"));
        QObject *list = harness.find("skillCategoryPicker")->property("popup").value<QObject *>();
        QVERIFY(list);
        QTRY_VERIFY(list->property("opened").toBool());
        harness.pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!list->property("visible").toBool());
        QVERIFY(editorShown());
        QCOMPARE(dismissed.count(), 0);
        harness.pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!editorShown());
        QCOMPARE(dismissed.count(), 0);

        harness.pressKey(Qt::Key_Escape);
        QTRY_COMPARE(dismissed.count(), 1);
    }

    // However the skill form is left, the keyboard goes to what is shown: no hidden field keeps
    // it (it would take the keys and the dictated words unseen), and the field that had it is not
    // a place to dictate into any more.
    void leavingTheSkillFormHandsTheKeyboardToWhatIsShown_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Cancel") << "cancelSkillButton";
        QTest::newRow("Back to Home") << "skillsHomeButton";
    }
    void leavingTheSkillFormHandsTheKeyboardToWhatIsShown()
    {
        QFETCH(QString, way);
        ActivePanel panel(Page::Skills);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        test::ViewTestHarness &harness = panel.harness;
        QQuickWindow *window = harness.window();
        new ShownFocusKeeper(window);
        QVERIFY(harness.click("createSkillButton"));
        QTRY_VERIFY(harness.find("skillEditor") && harness.find("skillEditor")->isVisible());
        QVERIFY(harness.typeText("skillNameField", "Tone"));
        QPointer<QQuickItem> field = harness.find("skillNameField");
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(ownFocusedTextField().has_value());

        if (way == "Escape") {
            harness.pressKey(Qt::Key_Escape);
        } else {
            // Cancel sits under the form's fields: the wheel brings it into view.
            if (way == "cancelSkillButton")
                QVERIFY(harness.scrollToEnd("skillEditor"));
            QVERIFY(harness.click(way));
        }
        QTRY_VERIFY(!field || !field->isVisible());
        QTRY_VERIFY2(window->activeFocusItem() && window->activeFocusItem()->isVisible() && (!field || !field->hasActiveFocus()),
                     qPrintable(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString("nothing")));
        QVERIFY(!ownFocusedTextField().has_value());
        harness.settle(100);
        QVERIFY(!harness.savePng("panel-skills-form-left-" + QString(QTest::currentDataTag()).replace(' ', '-').toLower()).isEmpty());
    }

    // A field whose form is hidden is not a place for dictated words, even while it holds the
    // focus (a window that does not move the focus on, as every view once did).
    void aHiddenFocusedFieldIsNoDictationTarget()
    {
        ActivePanel panel(Page::Skills);
        QVERIFY2(panel.isActive, qPrintable(panel.harness.errors()));
        test::ViewTestHarness &harness = panel.harness;
        QVERIFY(harness.click("createSkillButton"));
        QVERIFY(harness.typeText("skillNameField", "Tone"));
        QQuickItem *field = harness.find("skillNameField");
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(ownFocusedTextField().has_value());
        harness.find("skillEditor")->setVisible(false);
        QVERIFY(field->hasActiveFocus());
        QVERIFY(!ownFocusedTextField().has_value());
    }

    // The frame of a page: transparent flares, the body at the surface colour, the glaze
    // brighter at the top, and the content reachable through the glaze.
    void pageFrames_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<int>("frameWidth");
        QTest::addColumn<int>("frameHeight");
        QTest::addColumn<QString>("closeButton");
        QTest::addColumn<QString>("png");
        QTest::newRow("settings page") << Page::Settings << 720 << 540 << "settingsCloseButton" << "panel-settings-in-root";
        QTest::newRow("compact home") << Page::Home << 460 << -1 << "panelCloseButton" << "panel-home-compact";
    }
    void pageFrames()
    {
        QFETCH(Page, page);
        QFETCH(int, frameWidth);
        QFETCH(int, frameHeight);
        QFETCH(QString, closeButton);
        QFETCH(QString, png);
        test::TemporaryHome home;
        test::DrivenCompanion companion;
        AccountPresence account;
        account.assign(true, "ada@example.com");
        SpotifyNowPlayingManager spotify;
        CompanionPanelViewModel panel(&companion, &account, nullptr, &spotify);
        panel.showPage(page);

        test::ViewTestHarness harness([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        QVERIFY2(harness.load(QUrl("qrc:/Olto/Panel/CompanionPanelView.qml"), {{"model", QVariant::fromValue(&panel)}}),
                 qPrintable(harness.errors()));
        harness.root()->setHeight(harness.root()->implicitHeight());
        QTRY_VERIFY(panel.isRevealed());
        QTRY_COMPARE(panel.revealProgress(), 1.0);
        harness.settle(100);
        const QImage image = harness.grab();
        QVERIFY(!harness.savePng(png).isEmpty());

        const int height = frameHeight > 0 ? frameHeight : int(harness.root()->implicitHeight());
        if (frameHeight > 0)
            QCOMPARE(int(harness.root()->implicitHeight()), frameHeight);
        const int left = (760 - frameWidth) / 2;
        const qreal dpr = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
        // The flares: the corners beside the top edge's ends, under it, show what is behind.
        QCOMPARE(at(left + 22, 20).alpha(), 0);
        QCOMPARE(at(left + frameWidth - 23, 20).alpha(), 0);
        // Below the rounded bottom corners nothing is drawn either.
        QCOMPARE(at(left + 26, height - 2).alpha(), 0);
        // The body at the surface colour, away from the top half's glaze.
        const QColor body = at(left + frameWidth / 2, height - 20);
        QCOMPARE(body.alpha(), 255);
        QVERIFY(qAbs(body.red() - 3) <= 1 && qAbs(body.blue() - 4) <= 1);
        // The glaze: brighter at the very top than in the lower half.
        const QColor top = at(left + 40, 1);
        QVERIFY2(top.red() > body.red() + 3, qPrintable(top.name()));

        // A click on the upper half lands on the content (the close control), not the glaze.
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(harness.find(closeButton));
        QVERIFY(harness.click(closeButton));
        QCOMPARE(dismiss.count(), 1);
    }
};

QTEST_MAIN(TestPanelViews)
#include "tst_panelviews.moc"
