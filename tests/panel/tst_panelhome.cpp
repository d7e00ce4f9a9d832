// The compact home, its status, the permissions checklist and the improved-text banner, on a
// companion over fakes of the desktop (permission answers, the desktop's openers).
#include "agent/OltoAgentManager.h"
#include "app/AuthManager.h"
#include "app/Theme.h"
#include "app/WindowPositionManager.h"
#include "companion/CompanionRig.h"
#include "core/AppBus.h"
#include "core/UserDefaults.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/ImprovedTextBannerViewModel.h"
#include "panel/PanelHomeViewModel.h"
#include "panel/PanelVoiceStatus.h"
#include "panel/PermissionsChecklistViewModel.h"
#include "support/DrivenCompanion.h"
#include "support/FakeDesktopIntegration.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using State = PanelHomeViewModel::OnboardingState;
using Voice = CompanionVoiceState;

namespace {
class BannerCompanion : public test::ExposedCompanion {
public:
    using ExposedCompanion::ExposedCompanion;
    using CompanionManager::setCurrentImprovedText;
    using CompanionManager::setLastImprovedText;
};

struct Rig {
    test::CompanionRig companionRig;
    test::FakeDesktopIntegration desktop;
    BannerCompanion *companion = nullptr;
    std::unique_ptr<BannerCompanion> owned;
    AccountPresence account;
    SpotifyNowPlayingManager spotify;
    std::unique_ptr<CompanionPanelViewModel> panel;

    Rig()
    {
        Theme::shared().setAnimationsEnabled(false);
        PermissionsChecklistViewModel::resetPromptFlagsForTesting();
        CompanionEnvironment environment;
        environment.dictation.provider = companionRig.provider;
        environment.dictation.capture = std::make_unique<test::FakeMicrophoneCapture>();
        environment.dictation.activateApplication = [] {};
        environment.relaunchApplication = [] {};
        owned = std::make_unique<BannerCompanion>(nullptr, std::move(environment));
        companion = owned.get();
        account.assign(true, QStringLiteral("ada@example.com"));
        panel = std::make_unique<CompanionPanelViewModel>(companion, &account, nullptr, &spotify);
    }
    ~Rig()
    {
        panel.reset();
        owned.reset();
    }

    PanelHomeViewModel &home() { return *qobject_cast<PanelHomeViewModel *>(panel->pageViewModel()); }
    PermissionsChecklistViewModel &checklist() { return *home().checklist(); }

    // The desktop answers so, and the companion's poll has read it.
    void grant(bool microphone, bool accessibility, bool screenRecording, bool screenContent = false)
    {
        companionRig.probe.grant(accessibility, screenRecording, microphone);
        if (screenContent)
            UserDefaults::standard().setValue("hasScreenContentPermission", true);
        companion->refreshAllPermissions();
    }
    void grantAll() { grant(true, true, true, true); }

    QStringList rowKeys()
    {
        QStringList keys;
        for (const QVariant &row : checklist().rows())
            keys << row.toMap().value("key").toString();
        return keys;
    }
    QVariantMap row(const QString &key)
    {
        for (const QVariant &row : checklist().rows())
            if (row.toMap().value("key") == key)
                return row.toMap();
        return {};
    }
};
} // namespace

class TestPanelHome : public QObject {
    Q_OBJECT
private slots:
    void threeStates_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("allGranted");
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("checklist");
        QTest::addColumn<bool>("start");
        QTest::newRow("new user") << false << false << State::NewUser << true << false;
        QTest::newRow("ready to start") << false << true << State::ReadyToStart << false << true;
        QTest::newRow("permissions revoked") << true << false << State::PermissionsRevoked << true << false;
        QTest::newRow("onboarded, all granted (wide)") << true << true << State::Onboarded << false << false;
    }
    void threeStates()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, allGranted);
        QFETCH(State, state);
        QFETCH(bool, checklist);
        QFETCH(bool, start);
        Rig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", onboarded);
        if (allGranted)
            rig.grantAll();
        else
            rig.grant(true, true, true, false); // screen content missing
        PanelHomeViewModel &home = rig.home();
        QCOMPARE(home.onboardingState(), state);
        QCOMPARE(home.showsChecklist(), checklist);
        QCOMPARE(home.showsStartButton(), start);
        QCOMPARE(rig.panel->homeIsWide(), state == State::Onboarded);
        if (state != State::Onboarded)
            QCOMPARE(home.status()->text(), QString("Setup"));
    }

    void theFourthGrantSwapsTheChecklistForStart()
    {
        Rig rig;
        rig.grant(true, true, false);
        PanelHomeViewModel &home = rig.home();
        QSignalSpy changed(&home, &PanelHomeViewModel::stateChanged);
        QCOMPARE(home.onboardingState(), State::NewUser);
        rig.grantAll();
        QVERIFY(changed.count() >= 1);
        QCOMPARE(home.onboardingState(), State::ReadyToStart);
        QVERIFY(!home.showsChecklist());
        QVERIFY(home.showsStartButton());

        // Start: the panel hides, onboarding is stored, the overlays show; the home turns wide.
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        home.start();
        QCOMPARE(dismiss.count(), 1);
        QVERIFY(UserDefaults::standard().boolValue("hasCompletedOnboarding"));
        QVERIFY(rig.companion->isOverlayVisible());
        QVERIFY(rig.panel->homeIsWide());
        QCOMPARE(home.onboardingState(), State::Onboarded);
    }

    void statusColour_data()
    {
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<Voice>("voice");
        QTest::addColumn<QColor>("colour");
        const QColor grey = Theme::shared().adaptive(0.42);
        for (Voice voice : {Voice::Idle, Voice::Listening, Voice::Processing, Voice::Responding, Voice::AwaitingUserStep})
            QTest::addRow("overlay hidden, %s", qPrintable(caseName(voice))) << false << voice << grey;
        QTest::newRow("idle") << true << Voice::Idle << Theme::shared().green();
        QTest::newRow("awaitingUserStep") << true << Voice::AwaitingUserStep << Theme::shared().amber();
        QTest::newRow("listening") << true << Voice::Listening << Theme::shared().sky();
        QTest::newRow("processing") << true << Voice::Processing << Theme::shared().sky();
        QTest::newRow("responding") << true << Voice::Responding << Theme::shared().sky();
    }
    void statusColour()
    {
        QFETCH(bool, overlay);
        QFETCH(Voice, voice);
        QFETCH(QColor, colour);
        QCOMPARE(voiceStatusColor(overlay, voice), colour);
        // The view model reads the companion the same way (and ignores onboarding).
        Rig rig;
        rig.companion->setIsOverlayVisible(overlay);
        rig.companion->setVoiceState(voice);
        QCOMPARE(rig.home().status()->color(), colour);
    }

    void statusWord_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("allGranted");
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<Voice>("voice");
        QTest::addColumn<QString>("word");
        QTest::newRow("not onboarded") << false << true << true << Voice::Idle << "Setup";
        QTest::newRow("not all granted") << true << false << true << Voice::Listening << "Setup";
        QTest::newRow("overlay hidden") << true << true << false << Voice::Listening << "Ready";
        QTest::newRow("idle") << true << true << true << Voice::Idle << "Active";
        QTest::newRow("listening") << true << true << true << Voice::Listening << "Listening";
        QTest::newRow("processing") << true << true << true << Voice::Processing << "Processing";
        QTest::newRow("responding") << true << true << true << Voice::Responding << "Responding";
        QTest::newRow("awaitingUserStep") << true << true << true << Voice::AwaitingUserStep << "Your turn";
    }
    void statusWord()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, allGranted);
        QFETCH(bool, overlay);
        QFETCH(Voice, voice);
        QFETCH(QString, word);
        QCOMPARE(voiceStatusText(onboarded, allGranted, overlay, voice), word);
        Rig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", onboarded);
        if (allGranted)
            rig.grantAll();
        rig.companion->setIsOverlayVisible(overlay);
        rig.companion->setVoiceState(voice);
        QCOMPARE(rig.home().status()->text(), word);
    }

    void accountFooter_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("footer");
        QTest::newRow("no user") << false << QString() << false;
        QTest::newRow("user without e-mail") << true << QString() << false;
        QTest::newRow("long e-mail") << true << QString("a.very.long.name.that.goes.on.and.on@subdomain.example-company.com")
                                     << true;
    }
    void accountFooter()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(bool, footer);
        Rig rig;
        QSignalSpy changed(&rig.home(), &PanelHomeViewModel::accountChanged);
        rig.account.assign(signedIn, email);
        QCOMPARE(rig.home().showsAccountFooter(), footer);
        QCOMPARE(rig.home().accountEmail(), footer ? email : QString());
        QVERIFY(changed.count() >= 1);
    }

    void signOutOutlivesThePage()
    {
        test::HostedAuthTestEnvironment env;
        QVERIFY(env.isReady);
        env.backend.auth().addUser("ada@example.com", "secret1");
        auto client = env.makeClient();
        AuthManager auth(*client);
        QVERIFY(QTest::qWaitFor([&] { return auth.hasRestoredSession(); }, test::realTimeBound(5000)));
        test::runSync(auth.signIn("ada@example.com", "secret1"));
        AccountPresence account;
        connect(&auth, &AuthManager::currentUserChanged, &account,
                [&] { account.assign(auth.isSignedIn(), auth.currentUserEmail()); });
        account.assign(auth.isSignedIn(), auth.currentUserEmail());
        test::DrivenCompanion companion;
        CompanionPanelViewModel panel(&companion, &account, &auth, nullptr);
        QPointer<PanelHomeViewModel> home = qobject_cast<PanelHomeViewModel *>(panel.pageViewModel());
        QVERIFY(home);
        QCOMPARE(home->accountEmail(), QString("ada@example.com"));

        // The page goes at once; the sign-out goes on without it.
        home->signOut();
        panel.showPage(CompanionPanelViewModel::PanelPage::Memory);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!home);
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isSignedIn(), test::realTimeBound(5000));
        QCOMPARE(env.backend.auth().activeSessionCount("ada@example.com"), 0);
        QVERIFY(panel.showsAuthView());
    }

    void quitGoesThroughTheApplicationsQuitPath()
    {
        Rig rig;
        int quits = 0;
        rig.home().setQuitApplication([&] { ++quits; });
        rig.home().quit();
        QCOMPARE(quits, 1);
    }

    void rowsFollowScreenRecording()
    {
        Rig rig;
        QCOMPARE(rig.rowKeys(), QStringList({"microphone", "accessibility", "screenRecording"}));
        QCOMPARE(rig.row("screenRecording").value("hint").toString(),
                 QString("Olto needs an X11 session to take screenshots"));
        QCOMPARE(rig.row("microphone").value("symbol").toString(), QString("mic"));
        QCOMPARE(rig.row("accessibility").value("symbol").toString(), QString("hand.raised"));
        QVERIFY(rig.row("accessibility").value("hasFindApp").toBool());

        QSignalSpy rowsChanged(&rig.checklist(), &PermissionsChecklistViewModel::rowsChanged);
        rig.grant(false, false, true);
        QVERIFY(rowsChanged.count() >= 1);
        QCOMPARE(rig.rowKeys(), QStringList({"microphone", "accessibility", "screenRecording", "screenContent"}));
        QCOMPARE(rig.row("screenRecording").value("hint").toString(),
                 QString("Only takes a screenshot when you use the hotkey"));
        QVERIFY(rig.row("screenRecording").value("isGranted").toBool());
        QVERIFY(!rig.row("screenContent").value("isGranted").toBool());
        QCOMPARE(rig.row("screenContent").value("symbol").toString(), QString("eye"));
        QVERIFY(!rig.row("microphone").value("isGranted").toBool());
    }

    void accessibilityPromptsOnceThenOpensTheSettings()
    {
        Rig rig;
        rig.checklist().grantAccessibility();
        QCOMPARE(rig.desktop.calls, QStringList({"setAccessibilityBusEnabled 1"}));
        QVERIFY(PermissionsChecklistViewModel::hasShownAccessibilityPrompt());
        rig.desktop.calls.clear();
        rig.checklist().grantAccessibility();
        QVERIFY(rig.desktop.calls.contains("openAccessibilitySettings"));
        // A view model made later in the same run (the page left and shown again) goes on so.
        rig.panel->showPage(CompanionPanelViewModel::PanelPage::Settings);
        rig.panel->showPage(CompanionPanelViewModel::PanelPage::Home);
        rig.desktop.calls.clear();
        rig.checklist().grantAccessibility();
        QVERIFY(rig.desktop.calls.contains("openAccessibilitySettings"));
    }

    // A Wayland session: no switch and no settings pane can help, so the first press already says
    // what the session needs, and so does every later one.
    void accessibilityOutsideX11SaysTheSessionIsNeeded()
    {
        Rig rig;
        rig.companionRig.probe.snapshot.accessibilityProblem = QStringLiteral("this is a Wayland session, not X11");
        rig.companionRig.probe.snapshot.needsX11Session = true;
        for (int press = 0; press < 2; ++press) {
            rig.checklist().grantAccessibility();
            QCOMPARE(rig.row("accessibility").value("hint").toString(),
                     PermissionsChecklistViewModel::accessibilityNeedsX11Note());
        }
        QVERIFY(rig.desktop.calls.isEmpty());
        QVERIFY(!rig.row("accessibility").value("hint").toString().contains(QStringLiteral("Restart the apps")));
    }

    void alreadyTrustedAccessibilityDoesNothing()
    {
        Rig rig;
        rig.companionRig.probe.grant(true, false, false); // the poll has not seen it yet
        rig.checklist().grantAccessibility();
        QVERIFY(rig.desktop.calls.isEmpty());
        QVERIFY(!PermissionsChecklistViewModel::hasShownAccessibilityPrompt());
    }

    void screenRecordingAlreadyPossibleIsOnlyRemembered()
    {
        Rig rig;
        const QString key = "com.sagewisp.hasPreviouslyConfirmedScreenRecordingPermission";
        QVERIFY(!UserDefaults::standard().boolValue(key));
        rig.companionRig.probe.grant(false, true, false); // the poll has not seen it yet
        rig.checklist().grantScreenRecording();
        QVERIFY(UserDefaults::standard().boolValue(key));
        QVERIFY(rig.desktop.calls.isEmpty());
        QVERIFY(!PermissionsChecklistViewModel::hasShownScreenRecordingPrompt());
    }

    // Nothing to ask or open for capture on X11: every press says, in the row, how to get it.
    void screenRecordingMissingSaysWhatToDo()
    {
        Rig rig;
        rig.checklist().grantScreenRecording();
        QVERIFY(PermissionsChecklistViewModel::hasShownScreenRecordingPrompt());
        QCOMPARE(rig.row("screenRecording").value("hint").toString(), PermissionsChecklistViewModel::screenRecordingNote());
        rig.checklist().grantScreenRecording();
        QVERIFY(rig.desktop.calls.isEmpty());
        QVERIFY(rig.companionRig.console.lines().contains("🔑 Screen recording: nothing to grant on X11"));
        QCOMPARE(rig.row("screenRecording").value("hint").toString(), PermissionsChecklistViewModel::screenRecordingNote());
        // Granted later: the row's own hint again.
        rig.grant(false, false, true);
        QCOMPARE(rig.row("screenRecording").value("hint").toString(),
                 PermissionsChecklistViewModel::screenRecordingHint(true));
    }

    // A Grant with a settings program to open opens it and says nothing; without one the row
    // says what to do.
    void grantWithoutASettingsProgramSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("note");
        QTest::newRow("microphone") << "microphone" << PermissionsChecklistViewModel::microphoneNote();
        QTest::newRow("accessibility") << "accessibility" << PermissionsChecklistViewModel::accessibilityNote();
    }
    void grantWithoutASettingsProgramSaysWhatToDo()
    {
        QFETCH(QString, key);
        QFETCH(QString, note);
        Rig rig; // no audio input
        QSignalSpy rowsChanged(&rig.checklist(), &PermissionsChecklistViewModel::rowsChanged);
        rig.checklist().grant(key);
        rig.checklist().grant(key); // accessibility: the second press is the one that opens the settings
        QVERIFY(rig.desktop.calls.contains(key == "microphone" ? "openSoundSettings" : "openAccessibilitySettings"));
        QCOMPARE(rig.row(key).value("hint").toString(), QString());
        QCOMPARE(rowsChanged.count(), 0);
        rig.desktop.hasSoundSettings = false;
        rig.desktop.hasSettingsProgram = false;
        rig.checklist().grant(key);
        QCOMPARE(rig.row(key).value("hint").toString(), note);
        QCOMPARE(rowsChanged.count(), 1);
    }

    void findAppRevealsThenOpensTheSettings()
    {
        Rig rig;
        rig.grant(true, true, true); // whatever the state
        rig.checklist().findAppInAccessibilitySettings();
        QCOMPARE(rig.desktop.calls.size(), 3);
        QVERIFY(rig.desktop.calls[0].startsWith("showItems file://"));
        QCOMPARE(rig.desktop.calls.mid(1), QStringList({"setAccessibilityBusEnabled 1", "openAccessibilitySettings"}));
    }

    void twoQuickScreenContentPressesStartOneProbe()
    {
        Rig rig;
        rig.grant(true, true, true);
        OneShot<void> gate;
        rig.companionRig.probe.grabGate = gate;
        rig.checklist().grant("screenContent");
        rig.checklist().grantScreenContent();
        QCOMPARE(rig.companionRig.probe.grabs, 1);
        QVERIFY(rig.companion->isRequestingScreenContent());
        QVERIFY(!rig.row("screenContent").value("isGranted").toBool());

        gate.resume();
        QTRY_VERIFY(!rig.companion->isRequestingScreenContent());
        QVERIFY(rig.companion->hasScreenContentPermission());
        QVERIFY(rig.row("screenContent").value("isGranted").toBool());
        QCOMPARE(rig.companionRig.probe.lastGrabSize, QSize(320, 240));
        QCOMPARE(rig.home().onboardingState(), State::ReadyToStart);
    }

    void aFailedProbeLeavesGrantUsable()
    {
        Rig rig;
        rig.grant(true, true, true);
        rig.companionRig.probe.grabFailure = "the X server refused the grab";
        rig.checklist().grantScreenContent();
        QTRY_VERIFY(!rig.companion->isRequestingScreenContent());
        QVERIFY(!rig.row("screenContent").value("isGranted").toBool());
        rig.checklist().grantScreenContent();
        QCOMPARE(rig.companionRig.probe.grabs, 2);
        QTRY_VERIFY(!rig.companion->isRequestingScreenContent());
    }

    void bannerDismissOrder()
    {
        Rig rig;
        QGuiApplication::clipboard()->setText("the improved text");
        rig.companion->setCurrentImprovedText(QString("the improved text"));
        rig.companion->setLastImprovedText(QString("the improved text"));
        auto *banner = qobject_cast<ImprovedTextBannerViewModel *>(rig.panel->improvedTextBannerObject());
        QVERIFY(banner);
        QCOMPARE(banner->text(), QString("the improved text"));
        QCOMPARE(rig.panel->content(), CompanionPanelViewModel::Content::ImprovedTextBanner);

        QStringList effects;
        connect(rig.companion, &CompanionManager::currentImprovedTextChanged, this, [&] {
            effects << QString("current %1, last %2")
                           .arg(rig.companion->currentImprovedText() ? "set" : "none",
                                rig.companion->lastImprovedText() ? "set" : "none");
        });
        connect(&AppBus::shared(), &AppBus::pindleDismissPanel, this, [&] {
            effects << QString("dismiss, last %1").arg(rig.companion->lastImprovedText() ? "set" : "none");
        });
        banner->dismissImprovedText();
        QCOMPARE(effects, QStringList({"current none, last set", "dismiss, last none"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("the improved text"));
        QCOMPARE(rig.panel->content(), CompanionPanelViewModel::Content::Page);
    }

    void anEmptyTextStillShowsTheBanner()
    {
        Rig rig;
        rig.companion->setCurrentImprovedText(QString(""));
        QCOMPARE(rig.panel->content(), CompanionPanelViewModel::Content::ImprovedTextBanner);
    }

    void dismissWhileTheAgentAsksKeepsThePanelOpen()
    {
        Rig rig;
        rig.companion->setCurrentImprovedText(QString("better"));
        rig.companion->setLastImprovedText(QString("better"));
        OltoAgentManager *agent = rig.companion->oltoAgentManager();
        agent->beginCommandConfirmation(OneShot<bool>(), "rm -rf build", "deletes files");
        QVERIFY(agent->pendingConfirmationRequest());
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        qobject_cast<ImprovedTextBannerViewModel *>(rig.panel->improvedTextBannerObject())->dismissImprovedText();
        QCOMPARE(dismiss.count(), 0);
        QVERIFY(!rig.companion->currentImprovedText());
        QVERIFY(!rig.companion->lastImprovedText());
        QCOMPARE(rig.panel->content(), CompanionPanelViewModel::Content::Page);
    }
};

QTEST_MAIN(TestPanelHome)
#include "tst_panelhome.moc"
