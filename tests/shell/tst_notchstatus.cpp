#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"
#include "shell/NotchHandleViewModel.h"
#include "shell/NotchStatusFormulas.h"
#include "support/DrivenCompanion.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace olto;
using VS = CompanionVoiceState;
using F = NotchStatusFormulas;
using Mission = std::optional<QString>;

Q_DECLARE_METATYPE(Mission)
Q_DECLARE_METATYPE(olto::CompanionVoiceState)
Q_DECLARE_METATYPE(olto::NotchStatusFormulas::Indicator)

using test::DrivenCompanion;

class TestNotchStatus : public QObject {
    Q_OBJECT
private slots:
    void label_data()
    {
        QTest::addColumn<VS>("state");
        QTest::addColumn<Mission>("mission");
        QTest::addColumn<QString>("label");
        QTest::newRow("idle") << VS::Idle << Mission() << QString();
        QTest::newRow("listening") << VS::Listening << Mission() << "Listening";
        QTest::newRow("processing") << VS::Processing << Mission() << "Thinking";
        QTest::newRow("responding") << VS::Responding << Mission() << "Speaking";
        QTest::newRow("awaiting") << VS::AwaitingUserStep << Mission() << "Your turn";
        QTest::newRow("mission gets ellipsis") << VS::Idle << Mission("Booking a table") << "Booking a table…";
        QTest::newRow("mission ending in …") << VS::Processing << Mission("Searching…") << "Searching…";
        QTest::newRow("mission ending in ...") << VS::Processing << Mission("Searching...") << "Searching...";
        QTest::newRow("mission ending in two dots") << VS::Idle << Mission("Wait..") << "Wait..…";
        QTest::newRow("empty mission falls back") << VS::Responding << Mission(QString("")) << "Speaking";
        QTest::newRow("empty mission idle") << VS::Idle << Mission(QString("")) << QString();
    }
    void label()
    {
        QFETCH(VS, state);
        QFETCH(Mission, mission);
        QFETCH(QString, label);
        QCOMPARE(F::statusLabel(state, mission), label);
    }

    void indicator_data()
    {
        QTest::addColumn<VS>("state");
        QTest::addColumn<Mission>("mission");
        QTest::addColumn<F::Indicator>("kind");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("amplitude");
        const double level = 0.42;
        QTest::newRow("mission responding") << VS::Responding << Mission("x") << F::Indicator::EqualizerBars << F::orangeColor() << 0.16;
        QTest::newRow("mission idle") << VS::Idle << Mission("x") << F::Indicator::ThinkingDots << F::violetColor() << 0.0;
        QTest::newRow("mission listening") << VS::Listening << Mission("x") << F::Indicator::ThinkingDots << F::violetColor() << 0.0;
        QTest::newRow("mission awaiting") << VS::AwaitingUserStep << Mission("x") << F::Indicator::ThinkingDots << F::violetColor() << 0.0;
        QTest::newRow("empty mission counts") << VS::Processing << Mission(QString("")) << F::Indicator::ThinkingDots << F::violetColor() << 0.0;
        QTest::newRow("listening") << VS::Listening << Mission() << F::Indicator::EqualizerBars << F::tealColor() << level;
        QTest::newRow("processing") << VS::Processing << Mission() << F::Indicator::ThinkingDots << F::violetColor() << 0.0;
        QTest::newRow("responding") << VS::Responding << Mission() << F::Indicator::EqualizerBars << F::orangeColor() << 0.16;
        QTest::newRow("awaiting") << VS::AwaitingUserStep << Mission() << F::Indicator::ThinkingDots << F::goldColor() << 0.0;
        QTest::newRow("idle") << VS::Idle << Mission() << F::Indicator::None << QColor() << 0.0;
    }
    void indicator()
    {
        QFETCH(VS, state);
        QFETCH(Mission, mission);
        QFETCH(F::Indicator, kind);
        QFETCH(QColor, color);
        QFETCH(double, amplitude);
        const F::IndicatorChoice choice = F::indicator(state, mission, 0.42);
        QCOMPARE(choice.kind, kind);
        QCOMPARE(choice.color, color);
        QCOMPARE(choice.amplitude, amplitude);
    }

    void colours()
    {
        QCOMPARE(F::tealColor(), QColor::fromRgbF(0.15f, 0.82f, 0.74f));
        QCOMPARE(F::surfaceColor(), QColor::fromRgbF(0.05f, 0.05f, 0.06f));
        QCOMPARE(F::goldColor(), QColor::fromRgbF(1.0f, 0.7f, 0.14f));
    }

    void barLevel_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("level");
        QTest::newRow("negative") << -0.5 << 0.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("a third") << 1.0 / 3 << 1.0;
        QTest::newRow("above a third") << 0.5 << 1.0;
        QTest::newRow("above one") << 7.0 << 1.0;
        QTest::newRow("small") << 0.12 << std::sqrt(0.36);
    }
    void barLevel()
    {
        QFETCH(double, amplitude);
        QFETCH(double, level);
        QVERIFY(qFuzzyCompare(F::barLevel(amplitude) + 1, level + 1));
    }

    void barHeights()
    {
        // At silence every bar ripples between 3 and 4.5; at full level the middle bar between
        // 18 and 22.5. Sample the ripple's extremes: sin(0.85 i + 9 t) = ±1.
        for (int i = 0; i < 5; ++i) {
            const double tTop = (M_PI / 2 - 0.85 * i) / 9;
            const double tBottom = (-M_PI / 2 - 0.85 * i) / 9;
            QVERIFY(qFuzzyCompare(F::barHeight(i, 0, F::barWeights[i], tTop), 4.5));
            QVERIFY(qFuzzyCompare(F::barHeight(i, 0, F::barWeights[i], tBottom), 3.0));
        }
        QVERIFY(qFuzzyCompare(F::barHeight(2, 1, 1.0, (M_PI / 2 - 1.7) / 9), 22.5));
        QVERIFY(qFuzzyCompare(F::barHeight(2, 1, 1.0, (-M_PI / 2 - 1.7) / 9), 18.0));
        // The outer bars at full level: 15 * 0.55 + 3 = 11.25 at the ripple's low point.
        QVERIFY(qFuzzyCompare(F::barHeight(0, 1, 0.55, -M_PI / 18), 11.25));
        // Formula check at an arbitrary moment.
        const double t = 1234.567;
        const double level = std::sqrt(3 * 0.1);
        const double expected = 15 * 0.8 * level + 3 + (0.5 * std::sin(0.85 * 3 + 9 * t) + 0.5) * (3 * level + 1.5);
        QVERIFY(qFuzzyCompare(F::barHeight(3, 0.1, 0.8, t), expected));
    }

    void dots()
    {
        for (int i = 0; i < 3; ++i) {
            const double tTop = (M_PI / 2 - 0.6 * i) / 5;
            QVERIFY(qFuzzyCompare(F::dotPhase(i, tTop), 1.0));
            QVERIFY(qFuzzyCompare(F::dotScale(i, tTop), 1.1));
            QVERIFY(qFuzzyCompare(F::dotOpacity(i, tTop), 1.0));
            const double tLow = (-M_PI / 2 - 0.6 * i) / 5;
            QVERIFY(qFuzzyCompare(F::dotPhase(i, tLow) + 1, 1.0));
            QVERIFY(qFuzzyCompare(F::dotScale(i, tLow), 0.55));
            QVERIFY(qFuzzyCompare(F::dotOpacity(i, tLow), 0.45));
        }
    }

    void timelineCountsFrom2001()
    {
        const double expected = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
        QVERIFY(std::abs(F::timelineSeconds() - expected) < 1.0);
    }

    void showsStatusRules_data()
    {
        QTest::addColumn<VS>("state");
        QTest::addColumn<Mission>("mission");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("shows");
        QTest::newRow("all quiet") << VS::Idle << Mission() << false << false;
        QTest::newRow("listening") << VS::Listening << Mission() << false << true;
        QTest::newRow("empty mission") << VS::Idle << Mission(QString("")) << false << true;
        QTest::newRow("agent task") << VS::Idle << Mission() << true << true;
    }
    void showsStatusRules()
    {
        QFETCH(VS, state);
        QFETCH(Mission, mission);
        QFETCH(bool, running);
        QFETCH(bool, shows);
        QCOMPARE(F::showsStatus(state, mission, running), shows);
    }

    void viewModelFollowsPublishedState()
    {
        test::TemporaryHome home;
        DrivenCompanion companion;
        OltoAgentManager *agent = companion.oltoAgentManager();
        NotchHandleViewModel model(&companion, agent);
        QSignalSpy changes(&model, &NotchHandleViewModel::stateChanged);
        QVERIFY(!model.showsStatus());
        QCOMPARE(model.indicatorKind(), int(F::Indicator::None));

        // An agent task alone: the status display with an empty label and no indicator.
        agent->setIsRunningAgentTask(true);
        QVERIFY(model.showsStatus());
        QCOMPARE(model.statusLabel(), QString());
        QVERIFY(!model.showsEqualizerBars() && !model.showsThinkingDots());

        companion.setVoiceState(VS::Listening);
        companion.setCurrentAudioPowerLevel(0.25);
        QVERIFY(model.showsEqualizerBars());
        QCOMPARE(model.indicatorAmplitude(), 0.25);
        QCOMPARE(model.indicatorColor(), F::tealColor());
        QCOMPARE(model.statusLabel(), QStringLiteral("Listening"));

        agent->setMissionText(QStringLiteral("Ordering lunch"));
        QCOMPARE(model.statusLabel(), QStringLiteral("Ordering lunch…"));
        QVERIFY(model.showsThinkingDots());
        QVERIFY(changes.count() >= 4);

        agent->reset();
        companion.setVoiceState(VS::Idle);
        QVERIFY(!model.showsStatus());
    }

    void hoverAndTap()
    {
        test::TemporaryHome home;
        DrivenCompanion companion;
        NotchHandleViewModel model(&companion, companion.oltoAgentManager());
        QSignalSpy opens(&model, &NotchHandleViewModel::hoverOpenRequested);
        QSignalSpy taps(&model, &NotchHandleViewModel::tapped);
        QCOMPARE(model.capsuleWidth(), 74.0);
        QCOMPARE(model.iconOpacity(), 0.72);
        QCOMPARE(model.borderOpacity(), 0.08);
        model.setHovering(true);
        QCOMPARE(model.capsuleWidth(), 82.0);
        QCOMPARE(model.iconOpacity(), 0.95);
        QCOMPARE(model.borderOpacity(), 0.14);
        QCOMPARE(opens.count(), 1);
        model.setHovering(false);
        QCOMPARE(model.capsuleWidth(), 74.0);
        QCOMPARE(opens.count(), 1); // leaving never opens
        model.tap();
        QCOMPARE(taps.count(), 1);
    }
};

QTEST_MAIN(TestNotchStatus)
#include "tst_notchstatus.moc"
