#include "SpeechRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;


class TestCompanionSpeech : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    void waitWithoutPlayerReturnsAfterFirstSleep()
    {
        SpeechRig rig;
        Started<void> wait(rig.companion->waitForSpeechToFinish());
        rig.time().advance(0.099);
        QVERIFY(!wait.isDone());
        rig.time().advance(0.002);
        QVERIFY(wait.isDone());
        QVERIFY(rig.capLines().isEmpty());
    }

    // A stuck clip holds the wait until the cap (length + 3 s, at least 5 s), counted in 0.15 s
    // polls after the first 0.1 s; a clip that ends is left at the first poll after its end.
    void waitEndsWithSpeechOrAtCap_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("isStuck");
        QTest::addColumn<double>("releasedAt");
        QTest::addColumn<QString>("capLine");
        QTest::newRow("short clip stuck: 5.0 s cap") << 1.0 << true << 5.05 << "TTS wait capped at 5.0s — isPlaying stuck true";
        QTest::newRow("long clip stuck: length + 3 s") << 10.0 << true << 13.0 << "TTS wait capped at 13.0s — isPlaying stuck true";
        QTest::newRow("2 s clip ends") << 2.0 << false << 2.05 << "";
        QTest::newRow("3 s clip ends") << 3.0 << false << 3.1 << "";
    }
    void waitEndsWithSpeechOrAtCap()
    {
        QFETCH(double, duration);
        QFETCH(bool, isStuck);
        QFETCH(double, releasedAt);
        QFETCH(QString, capLine);
        SpeechRig rig;
        rig.play(duration, isStuck);
        Started<void> wait(rig.companion->waitForSpeechToFinish());
        rig.time().advance(releasedAt - 0.001);
        QVERIFY(!wait.isDone());
        QVERIFY(rig.capLines().isEmpty());
        rig.time().advance(0.002);
        QVERIFY(wait.isDone());
        const QStringList lines = rig.capLines();
        if (capLine.isEmpty()) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().endsWith(QStringLiteral("[error] ") + capLine), qPrintable(lines.first()));
        }
        // The wait never stops the audio.
        QCOMPARE(rig.companion->elevenLabsTTSClient()->isPlaying(), isStuck);
    }

    // The player is looked up on every pass: a new clip in place of a stuck one is waited for
    // (under the first clip's cap), and a removed one ends the wait at the next poll.
    void waitFollowsReplacedOrRemovedPlayer()
    {
        {
            SpeechRig rig;
            rig.play(10.0, true);
            Started<void> wait(rig.companion->waitForSpeechToFinish());
            rig.time().advance(1.0);
            rig.play(2.0);
            rig.time().advance(2.09); // the new clip ends at 3.0; the polls fall at 0.1 + 0.15 k
            QVERIFY(!wait.isDone());
            rig.time().advance(0.02);
            QVERIFY(wait.isDone());
            QVERIFY(rig.capLines().isEmpty());
        }
        {
            SpeechRig rig;
            rig.play(10.0, true);
            Started<void> wait(rig.companion->waitForSpeechToFinish());
            rig.time().advance(1.0);
            rig.companion->elevenLabsTTSClient()->stopPlayback();
            rig.time().advance(0.149);
            QVERIFY(!wait.isDone());
            rig.time().advance(0.002);
            QVERIFY(wait.isDone());
        }
    }

    void waitEndsWhenCancelled()
    {
        SpeechRig rig;
        rig.play(10.0, true);
        rig.companion->setVoiceState(CompanionVoiceState::Responding);
        CancelToken token;
        Started<void> wait(rig.companion->waitForSpeechToFinish(token));
        rig.time().advance(1.0);
        QVERIFY(!wait.isDone());
        token.cancel();
        QCoreApplication::processEvents();
        rig.time().advance(0);
        QVERIFY(wait.isDone());
        QVERIFY(!wait.hasFailed());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QVERIFY(rig.companion->elevenLabsTTSClient()->isPlaying());
    }

    // ---- speaking after the current speech

    // Words queued behind a clip start at the first 120 ms poll after it ends, or at the cap
    // (5.04 s: the first poll at or past 5 s) behind a clip that reports playing for ever.
    void queuedSpeechStartsAfterClipOrCap_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("isStuck");
        QTest::addColumn<double>("startsAt");
        QTest::newRow("2 s clip") << 2.0 << false << 2.04;
        QTest::newRow("short clip stuck") << 1.0 << true << 5.04;
    }
    void queuedSpeechStartsAfterClipOrCap()
    {
        QFETCH(double, duration);
        QFETCH(bool, isStuck);
        QFETCH(double, startsAt);
        SpeechRig rig;
        rig.play(duration, isStuck);
        Started<void> queued(rig.companion->speakAfterCurrentSpeech(QStringLiteral("Next words."), CancelToken()));
        rig.time().advance(startsAt - 0.001);
        QCOMPARE(rig.ttsTexts(), QStringList{"Here it is."});
        rig.time().advance(0.002);
        QVERIFY(queued.waitDone());
        QCOMPARE(rig.ttsTexts(), (QStringList{"Here it is.", "Next words."}));
        QVERIFY(rig.companion->elevenLabsTTSClient()->isPlaying());
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
    }

    void queuedSpeechFallsBackToSystemVoice()
    {
        SpeechRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{500, "text/plain", "down"});
        Started<void> queued(rig.companion->speakAfterCurrentSpeech(QStringLiteral("Next words."), CancelToken()));
        QVERIFY(queued.waitDone());
        QCOMPARE(rig.spokenBySystemVoice, QStringList{"Next words."});
    }

    // Cancelled while it waits, or while its audio is fetched, it says nothing in either voice.
    void cancelledQueuedSpeechNeverPlays()
    {
        {
            SpeechRig rig;
            rig.play(2.0);
            CancelToken token;
            Started<void> queued(rig.companion->speakAfterCurrentSpeech(QStringLiteral("Next words."), token));
            rig.time().advance(1.0);
            token.cancel();
            rig.time().advance(2.0);
            QVERIFY(queued.waitDone());
            QCOMPARE(rig.ttsTexts(), QStringList{"Here it is."});
            QVERIFY(rig.spokenBySystemVoice.isEmpty());
        }
        {
            SpeechRig rig;
            // The audio never finishes arriving.
            localbackend::LocalBackend::ScriptedReply endless{200, "audio/mpeg", QByteArray(1024, '\0')};
            endless.keepsOpen = true;
            rig.backend.setTtsReply(endless);
            CancelToken token;
            Started<void> queued(rig.companion->speakAfterCurrentSpeech(QStringLiteral("Next words."), token));
            QTRY_COMPARE(rig.ttsTexts(), QStringList{"Next words."});
            token.cancel();
            QVERIFY(queued.waitDone());
            QCOMPARE(rig.playersMade, 0);
            QVERIFY(!rig.companion->elevenLabsTTSClient()->isPlaying());
            QVERIFY(rig.spokenBySystemVoice.isEmpty());
        }
    }

    // The agent's first words: a chord press while they wait leaves silence; two of them behind
    // one clip are said one after the other, never together.
    void agentPreambleEndsWithItsRequest()
    {
        SpeechRig rig;
        rig.companion->start();
        rig.settle();
        rig.play(2.0);
        rig.companion->speakAgentPreamble(QStringLiteral("Let me look."));
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        rig.time().advance(1.0);
        rig.companion->handlePushToTalkTransition(WispPushToTalkShortcut::ShortcutTransition::pressed);
        rig.time().advance(3.0);
        QTest::qWait(50);
        QCOMPARE(rig.ttsTexts(), QStringList{"Here it is."});
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
    }

    void agentPreamblesAreChained()
    {
        SpeechRig rig;
        rig.play(2.0);
        rig.clips = {Clip{1.0}, Clip{1.0}};
        rig.companion->speakAgentPreamble(QStringLiteral("Let me look."));
        rig.companion->speakAgentPreamble(QStringLiteral("Opening the menu. [POINT:10,10:File]"));
        rig.time().advance(2.039);
        QCOMPARE(rig.ttsTexts(), QStringList{"Here it is."});
        rig.time().advance(0.002);
        QTRY_COMPARE(rig.playersMade, 2);
        QCOMPARE(rig.ttsTexts(), (QStringList{"Here it is.", "Let me look."}));
        // The second waits for the first one's audio (1 s from 2.04).
        rig.time().advance(0.99);
        QTest::qWait(20);
        QCOMPARE(rig.ttsTexts().size(), 2);
        rig.time().advance(0.13);
        QTRY_COMPARE(rig.ttsTexts(), (QStringList{"Here it is.", "Let me look.", "Opening the menu."}));
    }

    // ---- the narrated pointing reply

    void tourReplyNumbersItsStops()
    {
        SpeechRig rig;
        const QList<CompanionScreenCapture> captures{CompanionRig::cursorDisplayCapture()};
        Started<void> presented(rig.companion->presentTourReply(
            QStringLiteral("First [POINT:100,100:File] then [POINT:200,200:Edit] and [POINT:300,300:Save]."), captures));
        QCOMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("1 of 3: File"));
        const QList<PointingStep> queue = rig.companion->pendingPointingStepQueue();
        QCOMPARE(queue.size(), 2);
        QCOMPARE(queue[0].bubbleLabel, std::optional<QString>("2 of 3: Edit"));
        QCOMPARE(queue[1].bubbleLabel, std::optional<QString>("3 of 3: Save"));
        QTRY_COMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QCOMPARE(rig.ttsTexts(), QStringList{"First then and ."});
        rig.time().advance(2.1);
        QVERIFY(presented.waitDone());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        QCOMPARE(rig.companion->conversationHistory().size(), 1);
        QCOMPARE(rig.companion->conversationHistory().first().userTranscript, QStringLiteral("ok, done — what's next?"));
    }

    void tourReplyWithoutTargetClearsAndStillSpeaks()
    {
        SpeechRig rig;
        const QList<CompanionScreenCapture> captures{CompanionRig::cursorDisplayCapture()};
        rig.companion->startPointingSteps({PointingStep{QPointF(5, 5), QRectF(0, 0, 1920, 1080), QStringLiteral("Old")}});
        Started<void> presented(rig.companion->presentTourReply(QStringLiteral("You're all set. [POINT:none]"), captures));
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(!rig.companion->detectedElementBubbleText());
        QTRY_COMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QCOMPARE(rig.ttsTexts(), QStringList{"You're all set."});
        QCOMPARE(rig.companion->conversationHistory().first().assistantResponse, QStringLiteral("You're all set."));
        rig.time().advance(2.1);
        QVERIFY(presented.waitDone());
    }

    void tourReplyWhileSpeakingIsKeptButNotSpoken()
    {
        SpeechRig rig;
        rig.play(2.0);
        const QList<CompanionScreenCapture> captures{CompanionRig::cursorDisplayCapture()};
        Started<void> presented(rig.companion->presentTourReply(QStringLiteral("Now Save [POINT:300,300:Save]"), captures));
        QVERIFY(presented.waitDone());
        QCOMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("Save"));
        QCOMPARE(rig.companion->conversationHistory().size(), 1);
        QCOMPARE(rig.ttsTexts(), QStringList{"Here it is."});
    }

    void tourReplyOfWhiteSpaceSaysNothing()
    {
        SpeechRig rig;
        Started<void> presented(rig.companion->presentTourReply(QStringLiteral("  \n "), {}));
        QVERIFY(presented.waitDone());
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        QVERIFY(rig.ttsTexts().isEmpty());
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
    }

    void tourReplyWithFallbackVoiceIsIdleAtOnce()
    {
        SpeechRig rig;
        rig.backend.setTtsReply(localbackend::LocalBackend::ScriptedReply{503, "text/plain", "busy"});
        QSignalSpy states(rig.companion.get(), &CompanionManager::voiceStateChanged);
        Started<void> presented(rig.companion->presentTourReply(QStringLiteral("Click Save."), {}));
        QVERIFY(presented.waitDone());
        QCOMPARE(rig.spokenBySystemVoice, QStringList{"Click Save."});
        QCOMPARE(rig.companion->voiceState(), CompanionVoiceState::Idle);
        QCOMPARE(states.size(), 2); // responding, then idle in the same step
    }

    void tourRepliesKeepSixExchanges()
    {
        SpeechRig rig;
        rig.play(60.0); // nothing is spoken over it
        for (int i = 1; i <= 7; ++i)
            QVERIFY(Started<void>(rig.companion->presentTourReply(QStringLiteral("Step %1.").arg(i), {})).waitDone());
        const QList<ConversationTurn> history = rig.companion->conversationHistory();
        QCOMPARE(history.size(), 6);
        QCOMPARE(history.first().assistantResponse, QStringLiteral("Step 2."));
        QCOMPARE(history.last().assistantResponse, QStringLiteral("Step 7."));
    }

    // Control tags other than POINT are never read aloud nor kept in the history.
    void tourReplyDropsOtherControlTags()
    {
        SpeechRig rig;
        Started<void> presented(rig.companion->presentTourReply(
            QStringLiteral("Here's the sidebar [BOX:10,10,200,600:sidebar] [REMEMBER: user edits video]"), {}));
        QTRY_COMPARE(rig.companion->voiceState(), CompanionVoiceState::Responding);
        QCOMPARE(rig.ttsTexts(), QStringList{"Here's the sidebar"});
        QCOMPARE(rig.companion->conversationHistory().first().assistantResponse, QStringLiteral("Here's the sidebar"));
        rig.time().advance(2.1);
        QVERIFY(presented.waitDone());
    }
};

QTEST_MAIN(TestCompanionSpeech)
#include "tst_companionspeech.moc"
