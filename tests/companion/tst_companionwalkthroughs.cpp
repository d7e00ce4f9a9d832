#include "CompanionRig.h"

#include "companion/OltoEscapeKeyWatch.h"
#include "core/AppBus.h"
#include "overlay/OltoCapabilitiesShowcaseController.h"
#include "overlay/OltoCapabilityCardState.h"
#include "overlay/OltoKeyboardHintController.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;
using Transition = WispPushToTalkShortcut::ShortcutTransition;

namespace {

struct WalkthroughRig;

// Each line plays for 1.0 s on the manual clock; at its start it notes what the panels show.
class LinePlayer : public SpeechAudioPlayer {
public:
    explicit LinePlayer(WalkthroughRig *rig) : m_rig(rig) {}
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override;
    void stop() override;
    bool isPlaying() const override
    {
        return m_startedAt && !m_isStopped && Scheduler::shared().now() < *m_startedAt + duration();
    }
    double duration() const override { return 1.0; }

private:
    WalkthroughRig *m_rig;
    std::optional<double> m_startedAt;
    bool m_isStopped = false;
};

QString keysText(const QSet<QString> &keys)
{
    QStringList list(keys.begin(), keys.end());
    list.sort();
    return list.join(QLatin1Char('+'));
}

struct WalkthroughRig : CompanionRig {
    // One line per clip played: "<text> | <what the panel shows>".
    QStringList plays;
    int stops = 0;

    WalkthroughRig()
    {
        speechPlayerFactory = [this] { return std::unique_ptr<SpeechAudioPlayer>(std::make_unique<LinePlayer>(this)); };
        make();
    }

    ManualScheduler &time() { return clock.clock; }

    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : backend.http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }

    static QString panelNow()
    {
        OltoKeyboardHintState *keyboard = OltoKeyboardHintController::shared().state();
        OltoCapabilitiesShowcaseState *showcase = OltoCapabilitiesShowcaseController::shared().state();
        QString shown;
        if (keyboard->isPresented())
            shown += QStringLiteral("keys ") + keysText(keyboard->highlightedKeyIDs()) + QStringLiteral(" \"")
                     + keyboard->caption() + QStringLiteral("\"");
        if (showcase->isPresented())
            shown += QStringLiteral("card ") + QString::number(showcase->highlightedIndexValue());
        return shown;
    }

    // Waits for the next line to start playing, then lets it play out.
    bool hearLine()
    {
        const qsizetype before = plays.size();
        if (!QTest::qWaitFor([&] { return plays.size() > before; }, test::realTimeBound(5000)))
            return false;
        // The wait sees the end at its first poll after 1.0 s.
        time().advance(1.2);
        return true;
    }
};

void LinePlayer::stop()
{
    if (isPlaying())
        ++m_rig->stops;
    m_isStopped = true;
}

QCoro::Task<void> LinePlayer::play()
{
    m_startedAt = Scheduler::shared().now();
    const QStringList texts = m_rig->ttsTexts();
    m_rig->plays.append((texts.isEmpty() ? QString() : texts.last()) + QStringLiteral(" | ") + WalkthroughRig::panelNow());
    co_return;
}

// Lets a panel's hide finish and its order-out run, so the next test starts from hidden.
void settlePanels(ManualScheduler &time)
{
    QCoreApplication::processEvents();
    time.advance(1.0);
}

} // namespace

class TestCompanionWalkthroughs : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    // Each key set is lit while its line plays; then the keys go dark with the last caption
    // kept, the closing line, 2 s, the panel hides and the companion is idle.
    void keyboardTourLightsEachShortcutWhileItsLinePlays()
    {
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        companion.startKeyboardShortcutTour();
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!companion.isWatchdogRunning());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Responding);
        for (int line = 0; line < 5; ++line)
            QVERIFY2(rig.hearLine(), qPrintable(rig.plays.join('\n')));
        QCOMPARE(rig.plays,
                 (QStringList{
                     "Here are the keys I use. | keys  \"\"",
                     "To talk to me, hold control and alt — anywhere, anytime — and just speak. | keys control+option "
                     "\"Hold Ctrl + Alt  —  talk to Olto\"",
                     "To dictate into a text field, hold shift and control, then say what you want typed. | keys "
                     "control+shift \"Hold Shift + Ctrl  —  dictate into a field\"",
                     "And to point me at just part of your screen, hold alt and draw a box around it. | keys option "
                     "\"Hold Alt  —  focus on part of the screen\"",
                     "That's really all there is to it. | keys  \"Hold Alt  —  focus on part of the screen\"",
                 }));
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        OltoKeyboardHintController &keyboard = OltoKeyboardHintController::shared();
        rig.time().advance(1.7); // the closing line ended 1.0–1.15 s after it began
        QVERIFY(keyboard.state()->isPresented());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Responding);
        rig.time().advance(0.3);
        QVERIFY(!keyboard.state()->isPresented());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        rig.time().advance(0.31);
        QVERIFY(!keyboard.panel()->isVisible());
        QVERIFY(!companion.currentResponseTask().isRunning());
        QCOMPARE(rig.ttsTexts().size(), 5);
    }

    // A push-to-talk press during the second hint's line ends the tour at the wait's next poll:
    // the speech stops, no third hint, the keyboard goes, no closing line, and the voice state
    // stays as the press set it.
    void pressDuringTheSecondHintEndsTheTour()
    {
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        companion.startKeyboardShortcutTour();
        QVERIFY(rig.hearLine());
        QVERIFY(rig.hearLine());
        QVERIFY(QTest::qWaitFor([&] { return rig.plays.size() == 3; }, test::realTimeBound(5000)));
        rig.time().advance(0.4);
        QVERIFY(companion.elevenLabsTTSClient()->isPlaying());
        companion.handlePushToTalkTransition(Transition::pressed);
        QVERIFY(!companion.elevenLabsTTSClient()->isPlaying());
        QCOMPARE(rig.stops, 1);
        const CompanionVoiceState afterPress = companion.voiceState();
        OltoKeyboardHintController &keyboard = OltoKeyboardHintController::shared();
        rig.time().advance(0.15);
        QVERIFY(!keyboard.state()->isPresented());
        rig.time().advance(3);
        QTest::qWait(50);
        QCOMPARE(rig.plays.size(), 3);
        QCOMPARE(rig.ttsTexts().size(), 3);
        QVERIFY(keyboard.state()->highlightedKeyIDs() == (QSet<QString>{"shift", "control"}));
        QVERIFY(!keyboard.panel()->isVisible());
        QCOMPARE(companion.voiceState(), afterPress);
        companion.handlePushToTalkTransition(Transition::released);
        settlePanels(rig.time());
    }

    // Without the voice service each line goes to the system voice and waits about its length:
    // words / 2.6 s, at least 1.5 s; a cancel during the pause returns at once.
    void fallbackPauseFollowsTheWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("pause");
        QTest::newRow("13 words") << "one two three four five six seven eight nine ten eleven twelve thirteen" << 5.0;
        QTest::newRow("2 words, spaces doubled") << "  two  words " << 1.5;
        QTest::newRow("no words") << "" << 1.5;
    }
    void fallbackPauseFollowsTheWords()
    {
        QFETCH(QString, text);
        QFETCH(double, pause);
        QCOMPARE(CompanionManager::estimatedSpeechSeconds(text), pause);
        WalkthroughRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{503, "application/json", "{}"});
        Started<void> line(rig.companion->speakWalkthroughLine(text, CancelToken::none()));
        QVERIFY(QTest::qWaitFor([&] { return !rig.spokenBySystemVoice.isEmpty(); }, test::realTimeBound(5000)));
        QCOMPARE(rig.spokenBySystemVoice, QStringList{text});
        rig.time().advance(pause - 0.01);
        QVERIFY(!line.isDone());
        rig.time().advance(0.02);
        QVERIFY(line.isDone());
        QVERIFY(!line.hasFailed());
    }

    void cancelDuringTheFallbackPauseReturnsAtOnce()
    {
        WalkthroughRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{500, "application/json", "{}"});
        CancelToken token;
        Started<void> line(rig.companion->speakWalkthroughLine(QStringLiteral("a line of seven words to say"), token));
        QVERIFY(QTest::qWaitFor([&] { return !rig.spokenBySystemVoice.isEmpty(); }, test::realTimeBound(5000)));
        rig.time().advance(0.5);
        QVERIFY(!line.isDone());
        token.cancel();
        QCoreApplication::processEvents();
        rig.time().advance(0);
        QVERIFY(line.isDone());
        QVERIFY(!line.hasFailed());
    }

    // Cards 0 to 5 singled out in order, each while its line plays, then every card plain for
    // the closing line.
    void showcaseSinglesOutEachCardInTurn()
    {
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        companion.startCapabilitiesShowcase();
        for (int line = 0; line < 8; ++line)
            QVERIFY2(rig.hearLine(), qPrintable(rig.plays.join('\n')));
        QStringList expected{"Here's what I can do. | card -1"};
        for (int index = 0; index < 6; ++index)
            expected << capabilityShowcaseItems().at(index).spokenLine + QStringLiteral(" | card ") + QString::number(index);
        expected << "Just hold control and alt, and ask me anything. | card -1";
        QCOMPARE(rig.plays, expected);
        OltoCapabilitiesShowcaseController &showcase = OltoCapabilitiesShowcaseController::shared();
        for (int index = 0; index < 6; ++index)
            QVERIFY(!showcase.state()->card(index)->isDimmed());
        rig.time().advance(2.0);
        QVERIFY(!showcase.state()->isPresented());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        settlePanels(rig.time());
        QVERIFY(!showcase.panel()->isVisible());
    }

    // Started from the panel while a reply is spoken (and the agent's preamble still pending): the
    // reply stops, the preamble task ends, the panel is dismissed; a keyboard tour started during
    // the showcase hides the showcase and shows its own panel.
    void showcaseReplacesWhatWasSpokenAndTheOtherWalkthrough()
    {
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        runSync(companion.elevenLabsTTSClient()->speak(QStringLiteral("An earlier reply.")));
        QVERIFY(companion.elevenLabsTTSClient()->isPlaying());
        bool preambleCancelled = false;
        companion.parallelPreambleSpeechTask().start([&](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await Scheduler::shared().sleep(60, token);
            } catch (...) {
            }
            preambleCancelled = token.isCancelled();
        });
        companion.startVoiceStateWatchdog();
        QSignalSpy dismissed(&AppBus::shared(), &AppBus::pindleDismissPanel);
        companion.startCapabilitiesShowcase();
        QCOMPARE(rig.stops, 1);
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!companion.isWatchdogRunning());
        QCoreApplication::processEvents();
        rig.time().advance(0);
        QVERIFY(preambleCancelled);
        QVERIFY(rig.hearLine());
        QVERIFY(rig.hearLine());

        companion.startKeyboardShortcutTour();
        rig.time().advance(0.15);
        OltoCapabilitiesShowcaseController &showcase = OltoCapabilitiesShowcaseController::shared();
        QVERIFY(!showcase.state()->isPresented());
        QCoreApplication::processEvents();
        QVERIFY(OltoKeyboardHintController::shared().state()->isPresented());
        QVERIFY(rig.hearLine());
        QVERIFY(rig.plays.last().startsWith(QStringLiteral("Here are the keys I use. | keys")));
        companion.currentResponseTask().cancel();
        settlePanels(rig.time());
        QVERIFY(!showcase.panel()->isVisible());
    }

    // Started again while it (or the other walkthrough) runs: the new run shows its panel for
    // every line and plays once; the old run's clean-up, which comes later, leaves it alone.
    void startingAgainShowsThePanelAndPlaysOnce_data()
    {
        QTest::addColumn<bool>("isShowcaseFirst");
        QTest::addColumn<bool>("isShowcaseSecond");
        QTest::newRow("showcase again") << true << true;
        QTest::newRow("tour again") << false << false;
        QTest::newRow("showcase during the tour") << false << true;
        QTest::newRow("tour during the showcase") << true << false;
    }
    void startingAgainShowsThePanelAndPlaysOnce()
    {
        QFETCH(bool, isShowcaseFirst);
        QFETCH(bool, isShowcaseSecond);
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        auto start = [&](bool isShowcase) {
            if (isShowcase)
                companion.startCapabilitiesShowcase();
            else
                companion.startKeyboardShortcutTour();
        };
        start(isShowcaseFirst);
        QVERIFY(rig.hearLine());
        QVERIFY(QTest::qWaitFor([&] { return rig.plays.size() == 2; }, test::realTimeBound(5000)));
        rig.time().advance(0.4);
        start(isShowcaseSecond);
        const qsizetype before = rig.plays.size();
        const int lineCount = isShowcaseSecond ? 8 : 5;
        for (int line = 0; line < lineCount; ++line)
            QVERIFY2(rig.hearLine(), qPrintable(rig.plays.join('\n')));
        QTest::qWait(50);
        const QStringList run = rig.plays.mid(before);
        QCOMPARE(run.size(), lineCount);
        const QString opening = isShowcaseSecond ? QStringLiteral("Here's what I can do. | ")
                                                 : QStringLiteral("Here are the keys I use. | ");
        QVERIFY2(run.first().startsWith(opening), qPrintable(run.first()));
        const QString shown = isShowcaseSecond ? QStringLiteral(" | card ") : QStringLiteral(" | keys ");
        for (const QString &line : run) {
            QVERIFY2(line.contains(shown), qPrintable(run.join('\n')));
            QVERIFY2(!line.startsWith(opening) || line == run.first(), qPrintable(run.join('\n')));
        }
        rig.time().advance(2.0);
        QVERIFY(!OltoKeyboardHintController::shared().state()->isPresented());
        QVERIFY(!OltoCapabilitiesShowcaseController::shared().state()->isPresented());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        settlePanels(rig.time());
    }

    // Escape pressed anywhere stops a running walkthrough: the speech stops, the panel goes at
    // the next check, no further line plays and the companion is idle. Other keys do nothing, and
    // once the walkthrough is over nothing listens for Escape.
    void escapeStopsTheWalkthrough_data()
    {
        QTest::addColumn<bool>("isShowcase");
        QTest::newRow("showcase") << true;
        QTest::newRow("keyboard tour") << false;
    }
    void escapeStopsTheWalkthrough()
    {
        QFETCH(bool, isShowcase);
        WalkthroughRig rig;
        ExposedCompanion &companion = *rig.companion;
        const auto listeners = [&] {
            int count = 0;
            for (FakeModifierMonitor *monitor : rig.monitors.runningMonitors())
                count += monitor->reportsKeyPresses() ? 1 : 0;
            return count;
        };
        const int before = listeners();
        if (isShowcase)
            companion.startCapabilitiesShowcase();
        else
            companion.startKeyboardShortcutTour();
        QVERIFY(rig.hearLine());
        QVERIFY(QTest::qWaitFor([&] { return rig.plays.size() == 2; }, test::realTimeBound(5000)));
        QCOMPARE(listeners(), before + 1);
        rig.monitors.pressKey(0x61); // "a"
        QCoreApplication::processEvents();
        QVERIFY(companion.elevenLabsTTSClient()->isPlaying());

        rig.monitors.pressKey(OltoEscapeKeyWatch::escapeKeysym);
        QTRY_VERIFY(!companion.elevenLabsTTSClient()->isPlaying());
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        rig.time().advance(0.15);
        QVERIFY(!OltoKeyboardHintController::shared().state()->isPresented());
        QVERIFY(!OltoCapabilitiesShowcaseController::shared().state()->isPresented());
        rig.time().advance(3);
        QTest::qWait(50);
        QCOMPARE(rig.plays.size(), 2);
        QCOMPARE(companion.voiceState(), CompanionVoiceState::Idle);
        QTRY_COMPARE(listeners(), before);
        settlePanels(rig.time());
    }
};

QTEST_MAIN(TestCompanionWalkthroughs)
#include "tst_companionwalkthroughs.moc"
