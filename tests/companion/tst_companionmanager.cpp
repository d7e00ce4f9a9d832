#include "agent/OltoAgentManager.h"
#include "app/OltoCursorColor.h"
#include "companion/CompanionManager.h"
#include "companion/OltoRegionFocusController.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/PermissionProbe.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace olto;

namespace {
class FakeProbe : public PermissionProbe {
public:
    PermissionSnapshot check() override
    {
        ++checks;
        return snapshot;
    }
    PermissionSnapshot snapshot;
    int checks = 0;
};

struct ScopedProbe {
    FakeProbe probe;
    ScopedProbe() { PermissionProbe::setShared(&probe); }
    ~ScopedProbe() { PermissionProbe::setShared(nullptr); }
};
} // namespace

class TestCompanionManager : public QObject {
    Q_OBJECT
private slots:
    void makingItStartsNothing()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        ScopedProbe probe;
        CompanionManager companion(nullptr);
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        QCOMPARE(companion.currentAudioPowerLevel(), 0.0);
        QVERIFY(!companion.isStarted());
        QCOMPARE(clock.clock.pendingCount(), 0);
        QCOMPARE(probe.probe.checks, 0);
        QVERIFY(!companion.allPermissionsGranted());
        QVERIFY(companion.isPindleCursorEnabled());
        QVERIFY(!companion.hasSubmittedEmail());
    }

    void readsDefaults_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<OltoCursorColor>("color");
        QTest::newRow("missing") << QVariant() << OltoCursorColor::blue;
        QTest::newRow("green") << QVariant("green") << OltoCursorColor::green;
        QTest::newRow("letter case differs") << QVariant("Red") << OltoCursorColor::blue;
        QTest::newRow("other word") << QVariant("purple") << OltoCursorColor::blue;
    }
    void readsDefaults()
    {
        QFETCH(QVariant, stored);
        QFETCH(OltoCursorColor, color);
        test::TemporaryHome home;
        if (stored.isValid())
            UserDefaults::standard().setValue("oltoCursorColor", stored);
        UserDefaults::standard().setValue("isPindleCursorEnabled", false);
        UserDefaults::standard().setValue("hasSubmittedEmail", true);
        CompanionManager companion(nullptr);
        QCOMPARE(companion.cursorColor(), color);
        QVERIFY(!companion.isPindleCursorEnabled());
        QVERIFY(companion.hasSubmittedEmail());
    }

    void setCursorColorPublishesAndStores()
    {
        test::TemporaryHome home;
        CompanionManager companion(nullptr);
        QSignalSpy changed(&companion, &CompanionManager::cursorColorChanged);
        companion.setCursorColor(OltoCursorColor::green);
        QCOMPARE(companion.cursorColor(), OltoCursorColor::green);
        QCOMPARE(companion.cursorColorName(), QStringLiteral("green"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(UserDefaults::standard().string("oltoCursorColor"), std::optional<QString>("green"));
        QCOMPARE(OltoCursorColors::current(), OltoCursorColor::green);
    }

    void startPollsPermissionsAndStopEndsIt()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        ScopedProbe probe;
        CompanionManager companion(nullptr);
        QSignalSpy changed(&companion, &CompanionManager::permissionsChanged);
        probe.probe.snapshot = {true, true, false, true};
        companion.start();
        QVERIFY(companion.isStarted());
        QCOMPARE(probe.probe.checks, 1);
        QVERIFY(companion.hasAccessibilityPermission());
        QVERIFY(!companion.hasMicrophonePermission());
        QVERIFY(!companion.allPermissionsGranted());

        probe.probe.snapshot.hasMicrophone = true;
        clock.clock.advance(1.4);
        QVERIFY(!companion.allPermissionsGranted());
        clock.clock.advance(0.1);
        QCOMPARE(probe.probe.checks, 2);
        QVERIFY(companion.allPermissionsGranted());
        QCOMPARE(changed.count(), 2);

        companion.stop();
        QVERIFY(!companion.isStarted());
        clock.clock.advance(10);
        QCOMPARE(probe.probe.checks, 2);
        companion.stop(); // harmless twice
        companion.start();
        QCOMPARE(probe.probe.checks, 3);
    }

    void stopWithoutStartIsHarmless()
    {
        test::TemporaryHome home;
        CompanionManager companion(nullptr);
        companion.stop();
        companion.stop();
        QVERIFY(!companion.isStarted());
    }

    void agentManagerMadeOnceAndKept()
    {
        test::TemporaryHome home;
        CompanionManager companion(nullptr);
        OltoAgentManager *agent = companion.oltoAgentManager();
        QCOMPARE(companion.oltoAgentManager(), agent);
        QVERIFY(!agent->isRunningAgentTask());
        QVERIFY(!agent->missionText());
        agent->setMissionText(QStringLiteral("Filing the report"));
        agent->setIsRunningAgentTask(true);
        agent->reset();
        QVERIFY(!agent->missionText());
        QVERIFY(!agent->isRunningAgentTask());
    }

    void regionFocusStartsListening()
    {
        test::TemporaryHome home;
        CompanionManager companion(nullptr);
        OltoRegionFocusController controller(&companion);
        QVERIFY(!controller.isListening());
        controller.start();
        QVERIFY(controller.isListening());
        QCOMPARE(OltoRegionFocusController::holdThresholdSeconds, 0.2);
    }
};

QTEST_MAIN(TestCompanionManager)
#include "tst_companionmanager.moc"
