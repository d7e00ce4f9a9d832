// olto-test: desktop
// The compact home, the permissions checklist and the improved-text banner as a person sees
// them: the texts byte for byte, the rows, the controls' actions, and a PNG of each state.
#include "app/Theme.h"
#include "companion/CompanionRig.h"
#include "core/AppBus.h"
#include "core/UserDefaults.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelQmlModule.h"
#include "panel/PermissionsChecklistViewModel.h"
#include "support/FakeDesktopIntegration.h"
#include "support/KeyboardAndReaderFacts.h"
#include "support/ViewTestHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace olto;

namespace {
class ViewCompanion : public test::ExposedCompanion {
public:
    using ExposedCompanion::ExposedCompanion;
    using CompanionManager::setCurrentImprovedText;
};

struct Rig {
    test::CompanionRig companionRig;
    test::FakeDesktopIntegration desktop;
    std::unique_ptr<ViewCompanion> companion;
    AccountPresence account;
    SpotifyNowPlayingManager spotify;
    std::unique_ptr<CompanionPanelViewModel> panel;
    std::unique_ptr<test::ViewTestHarness> harness;

    explicit Rig(const QString &email = QStringLiteral("ada@example.com"))
    {
        Theme::shared().setAnimationsEnabled(false);
        PermissionsChecklistViewModel::resetPromptFlagsForTesting();
        CompanionEnvironment environment;
        environment.dictation.provider = companionRig.provider;
        environment.dictation.capture = std::make_unique<test::FakeMicrophoneCapture>();
        environment.dictation.activateApplication = [] {};
        environment.relaunchApplication = [] {};
        companion = std::make_unique<ViewCompanion>(nullptr, std::move(environment));
        account.assign(true, email);
        panel = std::make_unique<CompanionPanelViewModel>(companion.get(), &account, nullptr, &spotify);
    }
    ~Rig()
    {
        harness.reset();
        panel.reset();
        companion.reset();
    }

    void grant(bool microphone, bool accessibility, bool screenRecording, bool screenContent = false)
    {
        companionRig.probe.grant(accessibility, screenRecording, microphone);
        if (screenContent)
            UserDefaults::standard().setValue("hasScreenContentPermission", true);
        companion->refreshAllPermissions();
    }

    bool load()
    {
        harness = std::make_unique<test::ViewTestHarness>([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        if (!harness->load(QUrl("qrc:/Olto/Panel/CompanionPanelView.qml"), {{"model", QVariant::fromValue(panel.get())}})) {
            qWarning().noquote() << harness->errors();
            return false;
        }
        fit();
        return true;
    }
    // The window as tall as the content (the panel window follows its content's height).
    void fit(qreal maximumHeight = 100000)
    {
        // The reveal's deferred step runs on the manual clock.
        companionRig.clock.clock.advance(0);
        harness->settle(50);
        const qreal height = std::min(harness->root()->implicitHeight(), maximumHeight);
        harness->root()->setHeight(height);
        harness->window()->resize(760, int(height));
        harness->settle(100);
    }

    QStringList shownTexts() const { return harness->shownTexts(); }
};
} // namespace

class TestPanelHomeViews : public QObject {
    Q_OBJECT
private slots:
    void compactHomeStates_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<int>("granted"); // 0 none, 1 all but screen content, 2 all
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QString>("png");
        const QStringList always{"Home", "Setup", "ada@example.com", "Sign out", "Quit Olto"};
        QTest::newRow("new user")
            << false << 0
            << always + QStringList{"Welcome to Olto.",
                                    "An AI that sees your screen, remembers everything, and works across all your "
                                    "devices. Built by Kelzo.",
                                    "Screenshots are only captured when you use the hotkey — nothing runs silently in "
                                    "the background.",
                                    "PERMISSIONS", "Microphone", "Accessibility", "Grant", "Find App",
                                    "Screen Recording", "Olto needs an X11 session to take screenshots"}
            << QStringList{"Screen Content", "Start", "Permissions needed", "Granted"} << "panel-home-new-user";
        QTest::newRow("new user, screen recording")
            << false << 1
            << always + QStringList{"Welcome to Olto.", "PERMISSIONS", "Microphone", "Accessibility",
                                    "Screen Recording", "Only takes a screenshot when you use the hotkey",
                                    "Screen Content", "Granted", "Grant"}
            << QStringList{"Find App", "Start", "Olto needs an X11 session to take screenshots"}
            << "panel-home-new-user-screen-recording";
        QTest::newRow("ready")
            << false << 2 << always + QStringList{"You're all set. Hit Start to meet Olto.", "Start"}
            << QStringList{"PERMISSIONS", "Welcome to Olto.", "Permissions needed"} << "panel-home-ready";
        QTest::newRow("revoked")
            << true << 0
            << always + QStringList{"Permissions needed",
                                    "Some permissions were revoked. Grant them below to keep using Olto.",
                                    "PERMISSIONS", "Grant"}
            << QStringList{"Start", "Welcome to Olto."} << "panel-home-revoked";
    }
    void compactHomeStates()
    {
        QFETCH(bool, onboarded);
        QFETCH(int, granted);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, absent);
        QFETCH(QString, png);
        Rig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", onboarded);
        if (granted == 1)
            rig.grant(true, true, true);
        else if (granted == 2)
            rig.grant(true, true, true, true);
        QVERIFY(rig.load());
        QVERIFY(!rig.harness->savePng(png).isEmpty());
        QCOMPARE(int(rig.harness->find("panelHome")->width()), 460);
        const QStringList shown = rig.shownTexts();
        for (const QString &text : texts)
            QVERIFY2(shown.contains(text), qPrintable(text + " not in " + shown.join(" | ")));
        for (const QString &text : absent)
            QVERIFY2(!shown.contains(text), qPrintable(text));
    }

    // Grant presses with nothing to open: each row says what to do.
    void checklistGrantNotes()
    {
        Rig rig;
        rig.desktop.hasSoundSettings = false;
        rig.desktop.hasSettingsProgram = false;
        QVERIFY(rig.load());
        QVERIFY(rig.harness->click("grantButton_microphone"));
        QVERIFY(rig.harness->click("grantButton_screenRecording"));
        rig.fit();
        const QStringList shown = rig.shownTexts();
        for (const QString &note : {PermissionsChecklistViewModel::microphoneNote(),
                                    PermissionsChecklistViewModel::screenRecordingNote()})
            QVERIFY2(shown.contains(note), qPrintable(shown.join(" | ")));
        QVERIFY(!rig.harness->savePng("panel-home-checklist-grant-notes").isEmpty());
    }

    void checklistRowsAndTheirControls()
    {
        Rig rig;
        QVERIFY(rig.load());
        QVERIFY(rig.harness->find("permissionRow_screenRecording"));
        QVERIFY(!rig.harness->find("permissionRow_screenContent"));
        QVERIFY(!rig.harness->savePng("panel-home-checklist-three-rows").isEmpty());
        QVERIFY(rig.harness->click("grantButton_accessibility"));
        QCOMPARE(rig.desktop.calls, QStringList({"setAccessibilityBusEnabled 1"}));
        QVERIFY(rig.harness->click("grantButton_microphone"));
        QCOMPARE(rig.desktop.calls.last(), QString("openSoundSettings"));
        QVERIFY(rig.harness->click("findAppButton"));
        QVERIFY(rig.desktop.calls.last() == "openAccessibilitySettings");

        // Screen recording arrives with the next poll: the fourth row appears under it.
        rig.grant(true, true, true);
        rig.fit();
        QVERIFY(rig.harness->find("grantedBadge_screenRecording")->isVisible());
        QVERIFY(rig.harness->find("permissionRow_screenContent"));
        QVERIFY(!rig.harness->savePng("panel-home-checklist-four-rows").isEmpty());
        QVERIFY(rig.harness->click("grantButton_screenContent"));
        QTRY_VERIFY(rig.companion->hasScreenContentPermission());
        QCOMPARE(rig.companionRig.probe.grabs, 1);

        // All four: the checklist gives way to Start, which completes onboarding.
        rig.fit();
        QVERIFY(!rig.harness->find("permissionsChecklist")->isVisible());
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(rig.harness->click("startButton"));
        QCOMPARE(dismiss.count(), 1);
        QVERIFY(UserDefaults::standard().boolValue("hasCompletedOnboarding"));
        QTRY_VERIFY(rig.panel->homeIsWide());
    }

    void aLongEmailIsElidedInTheMiddle()
    {
        const QString email = "a.very.long.name.that.goes.on.and.on.and.on@subdomain.example-company.com";
        Rig rig(email);
        QVERIFY(rig.load());
        auto *label = rig.harness->find("accountEmail");
        QVERIFY(label);
        QVERIFY(label->property("truncated").toBool());
        QVERIFY(label->property("lineCount").toInt() == 1);
        auto *signOut = rig.harness->find("signOutButton");
        const QPointF signOutRight = signOut->mapToItem(rig.harness->find("panelHome"), QPointF(signOut->width(), 0));
        QVERIFY2(qAbs(signOutRight.x() - (460 - 44)) <= 1, qPrintable(QString::number(signOutRight.x())));
        QVERIFY(!rig.harness->savePng("panel-home-long-email").isEmpty());
    }

    void withoutAnEmailThereIsNoAccountRow()
    {
        Rig rig{QString()};
        QVERIFY(rig.load());
        QVERIFY(!rig.harness->find("accountFooter")->isVisible());
        QVERIFY(rig.harness->find("quitButton")->isVisible());
    }

    void banner_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<QString>("png");
        QTest::newRow("short") << QString("Thanks for the update — I'll send the figures by Friday.") << false
                               << "panel-banner-short";
        QString longText;
        for (int i = 1; i <= 60; ++i)
            longText += QString("Paragraph %1: the improved text goes on and on so that it needs far more room "
                                "than the screen gives it.\n").arg(i);
        QTest::newRow("long") << longText << true << "panel-banner-long";
        QTest::newRow("markup") << QString("<b>x</b>") << false << "panel-banner-markup";
        QTest::newRow("empty") << QString("") << false << "panel-banner-empty";
    }
    void banner()
    {
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        QFETCH(QString, png);
        Rig rig;
        rig.companion->setCurrentImprovedText(text);
        QVERIFY(rig.load());
        // As on a screen 700 high: the window stops there and the text scrolls inside the banner.
        rig.fit(700);
        QVERIFY(!rig.harness->savePng(png).isEmpty());
        auto *banner = rig.harness->find("improvedTextBanner");
        QVERIFY(banner && banner->isVisible());
        QCOMPARE(int(banner->width()), 460);
        auto *body = rig.harness->find("improvedTextBody");
        QCOMPARE(body->property("text").toString(), text);
        QCOMPARE(body->property("textFormat").toInt(), 0); // plain text
        QVERIFY(body->property("readOnly").toBool());
        QVERIFY(body->property("selectByMouse").toBool());
        const QStringList shown = rig.shownTexts();
        for (const QString &literal : {QString("Improved text"), QString("Ctrl+V to paste"),
                                       QString("Press Ctrl+V in your writing app to paste the improved text.")})
            QVERIFY2(shown.contains(literal), qPrintable(literal));
        auto *scroller = rig.harness->find("improvedTextScroller");
        auto *flickable = qobject_cast<QQuickItem *>(scroller->property("contentItem").value<QObject *>());
        QVERIFY(flickable);
        const qreal contentHeight = flickable->property("contentHeight").toReal();
        QCOMPARE(contentHeight > scroller->height() + 1, scrolls);
        // The header and the hint stay inside the window.
        auto *hint = rig.harness->find("improvedTextHint");
        const QPointF hintBottom = hint->mapToScene(QPointF(0, hint->height()));
        QVERIFY2(hintBottom.y() <= rig.harness->window()->height() + 0.5, qPrintable(QString::number(hintBottom.y())));
        if (scrolls)
            QCOMPARE(int(rig.harness->window()->height()), 700);
        // A screen reader says what scrolls there and what its scroll bar moves.
        QCOMPARE(test::accessibleFactsOf(rig.harness->window(), "improvedTextScroller").name, QString("Improved text"));
        if (scrolls) {
            QStringList bars;
            for (const test::AccessibleFacts &fact : test::accessibleFacts(rig.harness->window()))
                if (fact.role == "ScrollBar")
                    bars << fact.parentName + ": " + fact.name;
            QCOMPARE(bars, QStringList{"Improved text: Improved text"});
        }
        // Every control named. (Qt offers the selectable text itself to the keyboard whatever
        // its settings; that is its own matter.)
        QStringList faults = test::screenReaderFaults(rig.harness->window());
        faults.removeIf([](const QString &fault) { return fault.startsWith("a text offered to the keyboard: ") && fault.endsWith("(improvedTextBody)"); });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));

        // Close: both texts go, the panel is asked to hide, and the page shows again.
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        QVERIFY(rig.harness->click("improvedTextCloseButton"));
        QCOMPARE(dismiss.count(), 1);
        QVERIFY(!rig.companion->currentImprovedText());
        QCOMPARE(rig.panel->content(), CompanionPanelViewModel::Content::Page);
    }
};

QTEST_MAIN(TestPanelHomeViews)
#include "tst_panelhomeviews.moc"
