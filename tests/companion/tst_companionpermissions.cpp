#include "CompanionRig.h"

#include "core/AppBus.h"
#include "core/UserDefaults.h"
#include "platform/DesktopIntegration.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

class TestCompanionPermissions : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

    static int count(const QStringList &events, const QString &name) { return int(events.count(name)); }

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void theFirstRefreshCountsWhatIsAlreadyGranted_data()
    {
        QTest::addColumn<bool>("hasStoredScreenContent");
        QTest::newRow("three granted") << false;
        QTest::newRow("all four granted") << true;
    }
    void theFirstRefreshCountsWhatIsAlreadyGranted()
    {
        QFETCH(bool, hasStoredScreenContent);
        CompanionRig rig;
        UserDefaults::standard().setValue("hasScreenContentPermission", hasStoredScreenContent);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::permissionsChanged);
        companion.start();
        QCOMPARE(changed.count(), 1);
        QVERIFY(rig.console.contains(QStringLiteral("🔑 Permissions — accessibility: true, screen: true, mic: true, screenContent: false")));
        QCOMPARE(companion.hasScreenContentPermission(), hasStoredScreenContent);
        QVERIFY(UserDefaults::standard().boolValue("com.sagewisp.hasPreviouslyConfirmedScreenRecordingPermission"));
        rig.clock.clock.advance(5);
        QCOMPARE(rig.relaunchCount, 0);
        const QStringList events = rig.analyticsEvents();
        QCOMPARE(count(events, "permission_granted:accessibility"), 1);
        QCOMPARE(count(events, "permission_granted:screen_recording"), 1);
        QCOMPARE(count(events, "permission_granted:microphone"), 1);
        QCOMPARE(count(events, "all_permissions_granted"), hasStoredScreenContent ? 1 : 0);
        QCOMPARE(count(events, "permission_granted:screen_content"), 0);
    }

    void accessibilityStartsAndStopsTheChords()
    {
        CompanionRig rig;
        rig.probe.grant(false, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QVERIFY(rig.monitors.runningMonitors().isEmpty());
        const QString missing = QStringLiteral(
            "⚠️ Chords: the push-to-talk and dictation chords are not listening: the Accessibility permission is "
            "missing (the accessibility bus is off)");
        QCOMPARE(rig.console.lines().count(missing), 1);

        rig.clock.clock.advance(4.5); // three polls: still said once
        QCOMPARE(rig.console.lines().count(missing), 1);

        rig.probe.grant(true, true, true);
        rig.clock.clock.advance(1.5);
        QVERIFY(companion.hasAccessibilityPermission());
        QCOMPARE(rig.monitors.runningMonitors().size(), 1);
        QVERIFY(rig.console.contains(QStringLiteral("🔑 Permissions — accessibility: true, screen: true, mic: true, screenContent: false")));
        QCOMPARE(count(rig.analyticsEvents(), "permission_granted:accessibility"), 1);

        // Revoked: the monitor stops at the next poll and the warning is said again, with the new reason.
        rig.probe.snapshot.hasAccessibility = false;
        rig.probe.snapshot.accessibilityProblem = QStringLiteral("the X server has no XTEST extension");
        rig.clock.clock.advance(1.5);
        QVERIFY(rig.monitors.runningMonitors().isEmpty());
        QVERIFY(rig.console.contains(QStringLiteral(
            "⚠️ Chords: the push-to-talk and dictation chords are not listening: the Accessibility permission is "
            "missing (the X server has no XTEST extension)")));
        QCOMPARE(rig.console.lines().count(missing), 1);
        QCOMPARE(countContaining(rig.newLogLines(), QStringLiteral("[error] the push-to-talk and dictation chords are not listening")), 2);
    }

    void aProbeThatHearsChangesIsNotPolled()
    {
        CompanionRig rig;
        rig.probe.reportsChanges = true;
        rig.probe.grant(false, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        const int checks = rig.probe.checks;
        rig.clock.clock.advance(30);
        QCOMPARE(rig.probe.checks, checks);

        // Granted and revoked: heard at once, with the poll's effects.
        rig.probe.grant(true, true, true);
        rig.probe.announceChange();
        QVERIFY(companion.hasAccessibilityPermission());
        QCOMPARE(rig.monitors.runningMonitors().size(), 1);
        QVERIFY(rig.console.contains(QStringLiteral("🔑 Permissions — accessibility: true, screen: true, mic: true, screenContent: false")));
        rig.probe.grant(false, true, true);
        rig.probe.announceChange();
        QVERIFY(!companion.hasAccessibilityPermission());
        QVERIFY(rig.monitors.runningMonitors().isEmpty());

        // Stopped: no longer listening.
        companion.stop();
        rig.probe.grant(true, true, true);
        rig.probe.announceChange();
        QVERIFY(!companion.hasAccessibilityPermission());
    }

    void askingForAccessibilitySwitchesTheBusOn()
    {
        CompanionRig rig;
        rig.probe.grant(false, true, true);
        // The bus switch, as the probe would then see it.
        struct Desktop : DesktopIntegration {
            FakePermissionProbe *probe = nullptr;
            QList<bool> switches;
            void setAccessibilityBusEnabled(bool enabled) override
            {
                switches.append(enabled);
                probe->grant(enabled, true, true);
            }
            std::optional<bool> isAccessibilityBusEnabled() override { return std::nullopt; }
            bool openAccessibilitySettings() override { return false; }
            void showItemsInFileManager(const QList<QUrl> &, QObject *, std::function<void(bool)>) override {}
            bool openUrl(const QUrl &) override { return false; }
        } desktop;
        desktop.probe = &rig.probe;
        DesktopIntegration::setShared(&desktop);
        ExposedCompanion &companion = rig.make();
        companion.start();
        companion.requestAccessibilityPermission();
        DesktopIntegration::setShared(nullptr);
        QCOMPARE(desktop.switches, QList<bool>{true});
        QVERIFY(rig.console.lines().join('\n').contains(QStringLiteral("only after they are restarted")));
        QVERIFY(!companion.hasAccessibilityPermission()); // the next poll sees it
        rig.clock.clock.advance(1.5);
        QVERIFY(companion.hasAccessibilityPermission());
        QCOMPARE(rig.monitors.runningMonitors().size(), 1);
    }

    void screenRecordingGrantedLaterRelaunches()
    {
        CompanionRig rig;
        rig.probe.grant(true, false, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        rig.clock.clock.advance(3);
        rig.probe.snapshot.hasScreenRecording = true;
        rig.clock.clock.advance(1.5); // the poll that sees it
        QVERIFY(companion.hasScreenRecordingPermission());
        rig.clock.clock.advance(0.75);
        QCOMPARE(rig.relaunchCount, 0);
        rig.clock.clock.advance(0.1);
        QCOMPARE(rig.relaunchCount, 1);
        QCOMPARE(count(rig.analyticsEvents(), "permission_granted:screen_recording"), 1);
    }

    void theScreenContentProbeCompletesTheSet()
    {
        CompanionRig rig;
        UserDefaults::standard().setValue("hasCompletedOnboarding", true);
        rig.probe.grant(true, true, true);
        ExposedCompanion &companion = rig.make();
        companion.start();
        QVERIFY(!companion.isOverlayVisible());
        companion.setIsRequestingScreenContent(true);
        runSync(companion.requestScreenContentPermission());
        QCOMPARE(rig.probe.lastGrabSize, QSize(320, 240));
        QVERIFY(rig.console.contains(QStringLiteral("🔑 Screen content capture result — width: 320, height: 240, didCapture: true")));
        QVERIFY(!companion.isRequestingScreenContent());
        QVERIFY(companion.hasScreenContentPermission());
        QVERIFY(companion.allPermissionsGranted());
        QVERIFY(UserDefaults::standard().boolValue("hasScreenContentPermission"));
        QVERIFY(companion.isOverlayVisible());
        QCOMPARE(companion.overlayWindowManager()->overlayScreens(), QGuiApplication::screens());
        rig.clock.clock.advance(3); // later polls start from all granted
        const QStringList events = rig.analyticsEvents();
        QCOMPARE(count(events, "permission_granted:screen_content"), 1);
        QCOMPARE(count(events, "all_permissions_granted"), 0);
    }

    void aScreenContentProbeThatFailsChangesNothing_data()
    {
        QTest::addColumn<int>("outcome"); // 0 empty image, 1 no screen, 2 failure
        QTest::addColumn<QString>("line");
        QTest::newRow("empty image") << 0 << "🔑 Screen content capture result — width: 0, height: 0, didCapture: false";
        QTest::newRow("no screen") << 1 << QString();
        QTest::newRow("grab fails") << 2 << "⚠️ Screen content permission request failed: The screen could not be captured.";
    }
    void aScreenContentProbeThatFailsChangesNothing()
    {
        QFETCH(int, outcome);
        QFETCH(QString, line);
        CompanionRig rig;
        if (outcome == 0)
            rig.probe.grabResult = QImage();
        else if (outcome == 1)
            rig.probe.grabResult = std::nullopt;
        else
            rig.probe.grabFailure = QStringLiteral("The screen could not be captured.");
        ExposedCompanion &companion = rig.make();
        companion.setIsRequestingScreenContent(true);
        runSync(companion.requestScreenContentPermission());
        QVERIFY(!companion.isRequestingScreenContent());
        QVERIFY(!companion.hasScreenContentPermission());
        QVERIFY(!UserDefaults::standard().contains("hasScreenContentPermission"));
        QCOMPARE(rig.console.lines(), line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(count(rig.analyticsEvents(), "permission_granted:screen_content"), 0);
    }

    void completingOnboardingShowsTheOverlaysWhateverTheCursorSetting()
    {
        CompanionRig rig;
        UserDefaults::standard().setValue("isPindleCursorEnabled", false);
        ExposedCompanion &companion = rig.make();
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        companion.completeOnboarding();
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(UserDefaults::standard().boolValue("hasCompletedOnboarding"));
        QVERIFY(companion.isOverlayVisible());
        QCOMPARE(companion.overlayWindowManager()->overlayScreens(), QGuiApplication::screens());
        QCOMPARE(count(rig.analyticsEvents(), "onboarding_started"), 1);
    }
};

QTEST_MAIN(TestCompanionPermissions)
#include "tst_companionpermissions.moc"
