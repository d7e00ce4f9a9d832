#include "SpeechRig.h"

#include "agent/OltoAgentManager.h"
#include "companion/CompanionPrompts.h"
#include "overlay/OverlayWindowManager.h"
#include "support/FakeScreenCaptureSource.h"

#include <QImage>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {

using VS = CompanionVoiceState;

UserClickRequest stepAt(double x, double y, const QString &label,
                        UserStepWaitMode waitFor = UserStepWaitMode::click)
{
    UserClickRequest request;
    request.x = x;
    request.y = y;
    request.label = label;
    request.waitFor = waitFor;
    return request;
}

CompanionScreenCapture captureOf(GlobalRect frame, qint64 pixelWidth, qint64 pixelHeight)
{
    CompanionScreenCapture capture = CompanionRig::cursorDisplayCapture();
    capture.displayFrame = frame;
    capture.displayWidthInPoints = qint64(frame.width);
    capture.displayHeightInPoints = qint64(frame.height);
    capture.screenshotWidthInPixels = pixelWidth;
    capture.screenshotHeightInPixels = pixelHeight;
    return capture;
}

// A companion on the manual clock whose desktop (displays, pointer, clicks) the test sets, with
// the agent waiting for a step the test publishes.
struct StepRig : SpeechRig {
    FakeScreenCaptureSource desktop;
    OneShot<> continuation;

    StepRig()
    {
        companion->setIsOverlayVisible(false);
        companion->start();
        settle();
    }

    OltoAgentManager *agent() { return companion->oltoAgentManager(); }

    // The agent's loop suspending for `request`, delivered to the companion.
    void publish(const UserClickRequest &request)
    {
        continuation = OneShot<>();
        agent()->beginUserStepWait(continuation, request);
        settle();
    }

    QStringList linesWith(const QString &text) const
    {
        QStringList lines;
        for (const QString &line : newLogLines()) {
            if (line.contains(text))
                lines.append(line.mid(line.indexOf(QStringLiteral("  [")) + 2)); // after the time stamp
        }
        return lines;
    }

    int followUpCount() { return int(chatBodies().size()); }
};

} // namespace

class TestCompanionUserSteps : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    // ---- showing a step

    void clickStepLandsOnItsScreen_data()
    {
        QTest::addColumn<bool>("hasCapture");
        QTest::addColumn<bool>("isDrag");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPointF>("expectedLocation");
        QTest::addColumn<QRectF>("expectedFrame");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("last screenshot 1568 × 980 of a 1512 × 945 display")
            << true << false << 784.0 << 490.0 << QPointF(756, 472.5) << QRectF(0, 0, 1512, 945)
            << "[coord] request_user_step \"Click Save\": model(784,490) ×(0.964,0.964) → global(756,473) on 1512×945 "
               "@origin(0,0)";
        QTest::newRow("no screenshot: scale 1 on the display under the pointer")
            << false << false << 100.5 << 80.0 << QPointF(1612.5, 944) << QRectF(1512, 0, 1280, 1024)
            << "[coord] request_user_step \"Click Save\": model(101,80) ×(1.000,1.000) → global(1613,944) on 1280×1024 "
               "@origin(1512,0)";
        QTest::newRow("a drag without a screenshot is a click at its start")
            << false << true << 100.0 << 100.0 << QPointF(1612, 924) << QRectF(1512, 0, 1280, 1024)
            << "[coord] request_user_step \"Click Save\": model(100,100) ×(1.000,1.000) → global(1612,924) on 1280×1024 "
               "@origin(1512,0)";
    }
    void clickStepLandsOnItsScreen()
    {
        QFETCH(bool, hasCapture);
        QFETCH(bool, isDrag);
        QFETCH(double, x);
        QFETCH(double, y);
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1512, 945});
        rig.desktop.addDisplay({1512, 0, 1280, 1024});
        rig.desktop.pointer = GlobalPoint{2000, 500};
        if (hasCapture)
            rig.companion->setLastCursorScreenCapture(captureOf({0, 0, 1512, 945}, 1568, 980));
        rig.companion->setVoiceState(VS::Processing);
        rig.companion->startVoiceStateWatchdog();
        QStringList order;
        for (auto changed : {&CompanionManager::detectedElementBubbleTextChanged,
                             &CompanionManager::detectedElementDisplayFrameChanged,
                             &CompanionManager::detectedElementScreenLocationChanged}) {
            const QString name = changed == &CompanionManager::detectedElementBubbleTextChanged ? "text"
                                 : changed == &CompanionManager::detectedElementDisplayFrameChanged ? "frame"
                                                                                                     : "location";
            connect(rig.companion.get(), changed, this, [&order, name] { order << name; });
        }

        UserClickRequest request = stepAt(x, y, QStringLiteral("Click Save"));
        if (isDrag) {
            request.toX = 300;
            request.toY = 200;
        }
        rig.publish(request);

        QFETCH(QPointF, expectedLocation);
        QFETCH(QString, expectedLine);
        QCOMPARE(rig.companion->detectedElementScreenLocation(), std::optional<QPointF>(expectedLocation));
        QTEST(*rig.companion->detectedElementDisplayFrame(), "expectedFrame");
        QCOMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("Click Save"));
        QCOMPARE(order, (QStringList{"text", "frame", "location"}));
        QCOMPARE(rig.companion->voiceState(), VS::AwaitingUserStep);
        QVERIFY(!rig.companion->isWatchdogRunning());
        QVERIFY(rig.companion->isOverlayVisible());
        QVERIFY(rig.companion->screenAnnotations().isEmpty());
        QCOMPARE(rig.linesWith("request_user_step"), QStringList{expectedLine});
        QCOMPARE(rig.linesWith("watchdog paused"), QStringList{"[info] watchdog paused (waiting for user click)"});
        QVERIFY(rig.companion->isAgentClickMonitorActive());
        rig.companion->stop();
    }

    void dragStepIsDrawnOnItsDisplay()
    {
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.companion->setLastCursorScreenCapture(captureOf({0, 0, 1920, 1080}, 1920, 1080));
        rig.companion->startPointingSteps({PointingStep{QPointF(5, 5), QRectF(0, 0, 1920, 1080), QStringLiteral("Old")}});
        UserClickRequest request = stepAt(100, 100, QStringLiteral("Drag the file"), UserStepWaitMode::userSaysContinue);
        request.toX = 300;
        request.toY = 200;
        rig.publish(request);

        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(!rig.companion->isTourClickMonitorActive());
        QVERIFY(!rig.companion->isAgentClickMonitorActive());
        QCOMPARE(rig.companion->voiceState(), VS::AwaitingUserStep);
        const QList<ScreenAnnotation> marks = rig.companion->screenAnnotations();
        QCOMPARE(marks.size(), 2);
        const auto *oval = std::get_if<ScreenAnnotation::Oval>(&marks[0].kind);
        QVERIFY(oval);
        QCOMPARE(oval->rect, (LocalRect{66, 66, 68, 68}));
        QVERIFY(!marks[0].label);
        const auto *arrow = std::get_if<ScreenAnnotation::Arrow>(&marks[1].kind);
        QVERIFY(arrow);
        QCOMPARE(arrow->start, std::optional<LocalPoint>(LocalPoint{100, 100}));
        QCOMPARE(arrow->end, (LocalPoint{300, 200}));
        QCOMPARE(marks[1].label, std::optional<QString>(QStringLiteral("Drag the file  ·  say “done” when you are")));
        for (const ScreenAnnotation &mark : marks)
            QCOMPARE(mark.displayFrame, (GlobalRect{0, 0, 1920, 1080}));
        QVERIFY(marks[0].id != marks[1].id);
        QCOMPARE(rig.linesWith("DRAG mark"), QStringList{"[coord] DRAG mark source(100,100) → dest(300,200)"});
        // The marks are the step: past the 14 s of drawn marks they stay while it waits.
        rig.time().advance(14);
        QCOMPARE(rig.companion->screenAnnotations(), marks);
        rig.agent()->resumeUserStep(QStringLiteral("done"));
        rig.settle();
        QVERIFY(rig.companion->screenAnnotations().isEmpty());
    }

    void noScreenShowsNothing()
    {
        StepRig rig;
        rig.companion->setVoiceState(VS::Processing);
        rig.companion->startVoiceStateWatchdog();
        rig.publish(stepAt(10, 10, QStringLiteral("Click Save")));
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(!rig.companion->isOverlayVisible());
        QCOMPARE(rig.companion->voiceState(), VS::Processing);
        QVERIFY(!rig.companion->isWatchdogRunning());
        rig.time().advance(CompanionManager::voiceWatchdogSeconds + 1);
        QCOMPARE(rig.companion->voiceState(), VS::Processing);
        QVERIFY(rig.linesWith("request_user_step").isEmpty());
    }

    void labelAndMonitorFollowTheWaitMode_data()
    {
        QTest::addColumn<bool>("saysDone");
        QTest::addColumn<QString>("expectedBubble");
        QTest::addColumn<int>("expectedMonitors");
        QTest::newRow("click") << false << "Open Settings" << 1;
        QTest::newRow("say done") << true << "Open Settings  ·  say “done” when you are" << 0;
    }
    void labelAndMonitorFollowTheWaitMode()
    {
        QFETCH(bool, saysDone);
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.publish(stepAt(100, 100, QStringLiteral("Open Settings"),
                           saysDone ? UserStepWaitMode::userSaysContinue : UserStepWaitMode::click));
        QTEST(*rig.companion->detectedElementBubbleText(), "expectedBubble");
        QTEST(int(rig.clicks.runningMonitors().size()), "expectedMonitors");
        // A repeat of the same step installs no second monitor.
        rig.companion->handleUserStepRequest(rig.agent()->pendingUserClickRequest());
        QTEST(int(rig.clicks.runningMonitors().size()), "expectedMonitors");
    }

    // ---- clicks on an agent step

    void clickNearTheTargetResumesTheAgent_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("isAccepted");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("39 pt") << QPointF(15, 36) << true << "[info] user clicked → resume";
        QTest::newRow("40 pt") << QPointF(-24, -32) << true << "[info] user clicked → resume";
        QTest::newRow("41 pt") << QPointF(9, 40) << false << "[info] ignored click 41pt from target — step stays pending";
        QTest::newRow("41.9 pt is written 41") << QPointF(41.9, 0) << false
                                               << "[info] ignored click 41pt from target — step stays pending";
    }
    void clickNearTheTargetResumesTheAgent()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, isAccepted);
        QFETCH(QString, expectedLine);
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.companion->setVoiceState(VS::Processing);
        rig.publish(stepAt(500, 400, QStringLiteral("Click Save"))); // global (500, 680)
        QVERIFY(!rig.companion->isWatchdogRunning());
        rig.desktop.pointer = GlobalPoint{500 + offset.x(), 680 + offset.y()};

        // Two presses before either is handled: the second finds the monitor gone.
        rig.clicks.press(1, true); // on one of our own windows: not the user's step
        rig.clicks.press();
        rig.clicks.press(3); // a right click is no left click
        rig.clicks.press();
        rig.settle();
        const QStringList clickLines = rig.linesWith("user clicked") + rig.linesWith("ignored click");
        QCOMPARE(clickLines.last(), expectedLine);
        QCOMPARE(clickLines.size(), isAccepted ? 1 : 2);
        QCOMPARE(rig.companion->isWatchdogRunning(), isAccepted);
        QCOMPARE(rig.companion->isAgentClickMonitorActive(), !isAccepted);
        rig.time().advance(0.349);
        QVERIFY(!rig.continuation.isResumed());
        rig.time().advance(0.002);
        QCOMPARE(rig.continuation.isResumed(), isAccepted);
        rig.settle();
        if (!isAccepted) {
            QCOMPARE(rig.companion->voiceState(), VS::AwaitingUserStep);
            QVERIFY(rig.companion->detectedElementScreenLocation());
            QCOMPARE(rig.clicks.runningMonitors().size(), 1);
            return;
        }
        QCOMPARE(rig.agent()->pendingStepResumeOutcome()->kind, UserStepResumeOutcome::Kind::clicked);
        QCOMPARE(rig.companion->voiceState(), VS::Processing);
        QVERIFY(rig.companion->isWatchdogRunning());
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(rig.clicks.runningMonitors().isEmpty());
        // A later click changes nothing.
        rig.clicks.press();
        rig.settle();
        QCOMPARE(rig.linesWith("user clicked").size() + rig.linesWith("ignored click").size(), 1);
    }

    void refusedMonitorLeavesTheWordsToResume()
    {
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.clicks.setShouldFailToStart(true);
        rig.publish(stepAt(500, 400, QStringLiteral("Click Save")));
        QVERIFY(rig.clicks.runningMonitors().isEmpty());
        QCOMPARE(rig.companion->voiceState(), VS::AwaitingUserStep);
        rig.companion->resumeUserStepWithTranscript(QStringLiteral("done"));
        QVERIFY(rig.continuation.isResumed());
    }

    // ---- the end of a step

    void spokenAnswerEndsEitherStep_data()
    {
        QTest::addColumn<bool>("saysDone");
        QTest::newRow("click step") << false;
        QTest::newRow("say-done step") << true;
    }
    void spokenAnswerEndsEitherStep()
    {
        QFETCH(bool, saysDone);
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.publish(stepAt(500, 400, QStringLiteral("Click Save"),
                           saysDone ? UserStepWaitMode::userSaysContinue : UserStepWaitMode::click));
        rig.companion->resumeUserStepWithTranscript(QStringLiteral("done"));
        QCOMPARE(rig.companion->voiceState(), VS::Processing);
        QVERIFY(rig.companion->isWatchdogRunning());
        QVERIFY(rig.continuation.isResumed());
        QCOMPARE(rig.agent()->pendingStepResumeOutcome()->kind, UserStepResumeOutcome::Kind::spoke);
        rig.settle();
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(!rig.companion->isAgentClickMonitorActive());
        QVERIFY(rig.clicks.runningMonitors().isEmpty());
        // Nothing waits any more: words go nowhere.
        rig.companion->resumeUserStepWithTranscript(QStringLiteral("again"));
        QCOMPARE(rig.agent()->pendingStepResumeOutcome()->words, QStringLiteral("done"));
    }

    void everyPublishedNoneEndsTheStep()
    {
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.publish(stepAt(500, 400, QStringLiteral("Click Save")));
        rig.companion->showScreenAnnotations({ScreenAnnotation{QUuid::createUuid(), ScreenAnnotation::Box{}, {}, {0, 0, 1920, 1080}}});
        rig.agent()->reset();
        rig.settle();
        QCOMPARE(rig.companion->voiceState(), VS::Processing);
        QVERIFY(rig.companion->isWatchdogRunning());
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(rig.companion->screenAnnotations().isEmpty());

        // None again, while a pointing tour shows: the repeat arrives too and clears it.
        rig.companion->startPointingSteps({PointingStep{QPointF(5, 5), QRectF(0, 0, 1920, 1080), QStringLiteral("File")}});
        rig.companion->setVoiceState(VS::Idle);
        rig.agent()->reset();
        rig.settle();
        QVERIFY(!rig.companion->detectedElementScreenLocation());
        QVERIFY(!rig.companion->isTourClickMonitorActive());
        QCOMPARE(rig.companion->voiceState(), VS::Idle);
    }

    // ---- the pointing tour

    void clickDuringTourAsksForTheNextStep()
    {
        StepRig rig;
        rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.desktop.addDisplay({1920, 0, 1280, 1024});
        rig.desktop.pointer = GlobalPoint{100, 100};
        const QList<CompanionScreenCapture> captures{CompanionRig::cursorDisplayCapture()};
        Started<void> presented(rig.companion->presentTourReply(
            QStringLiteral("Open File [POINT:100,100:File] then Edit [POINT:200,200:Edit]"), captures));
        QTRY_COMPARE(rig.companion->voiceState(), VS::Responding);
        rig.time().advance(2.1); // its words are heard
        QVERIFY(presented.waitDone());
        QCOMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("1 of 2: File"));
        QVERIFY(rig.companion->isTourClickMonitorActive());
        localbackend::LocalBackend::ChatTurn next;
        next.text = QStringLiteral("Now press Save [POINT:300,300:Save]");
        rig.backend.queueChatTurn(next);

        rig.clicks.press();
        rig.settle();
        QVERIFY(!rig.companion->isTourClickMonitorActive());
        rig.clicks.press(); // during the follow-up: nothing listens
        rig.settle();
        rig.time().advance(0.399);
        QTest::qWait(50);
        QCOMPARE(rig.followUpCount(), 0);
        rig.time().advance(0.002);
        QTRY_COMPARE(rig.followUpCount(), 1);
        QTRY_COMPARE(rig.companion->detectedElementBubbleText(), std::optional<QString>("Save"));
        QVERIFY(rig.companion->isTourClickMonitorActive()); // the walk goes on
        QTRY_COMPARE(rig.ttsTexts().last(), QStringLiteral("Now press Save"));
        QCOMPARE(rig.followUpCount(), 1);
        // Its words are heard too: the follow-up ends instead of waiting on a clock that goes
        // with the rig.
        QTRY_COMPARE(rig.companion->voiceState(), VS::Responding);
        rig.time().advance(2.1);
        QTRY_COMPARE(rig.companion->voiceState(), VS::Idle);

        const QJsonObject body = rig.chatBodies().first();
        QCOMPARE(body.value("system").toArray().first().toObject().value("text").toString(),
                 CompanionPrompts::companionSystemPrompt());
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 3); // the earlier exchange, then the follow-up
        QCOMPARE(messages[0].toObject().value("content").toString(), QStringLiteral("ok, done — what's next?"));
        QCOMPARE(messages[1].toObject().value("content").toString(), QStringLiteral("Open File then Edit"));
        const QJsonArray content = messages[2].toObject().value("content").toArray();
        QCOMPARE(content.size(), 5);
        QCOMPARE(content[4].toObject().value("text").toString(), QStringLiteral("ok, done — what's next?"));
        const QStringList expectedCaptions{
            "screen 1 of 2 — cursor is on this screen (primary focus) (image dimensions: 768x432 pixels)",
            "screen 2 of 2 — secondary screen (image dimensions: 768x614 pixels)"};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(content[2 * i + 1].toObject().value("text").toString(), expectedCaptions[i]);
            const QImage image = QImage::fromData(
                QByteArray::fromBase64(
                    content[2 * i].toObject().value("source").toObject().value("data").toString().toLatin1()),
                "JPEG");
            QCOMPARE(std::max(image.width(), image.height()), 768);
        }
    }

    void failedFollowUpClearsSilently_data()
    {
        QTest::addColumn<bool>("hasScreens");
        QTest::newRow("no screenshot") << false;
        QTest::newRow("failed request") << true;
    }
    void failedFollowUpClearsSilently()
    {
        QFETCH(bool, hasScreens);
        StepRig rig;
        if (hasScreens)
            rig.desktop.addDisplay({0, 0, 1920, 1080});
        rig.backend.setChatReply(localbackend::LocalBackend::ScriptedReply{500, "text/plain", "down"});
        rig.companion->startPointingSteps({PointingStep{QPointF(5, 5), QRectF(0, 0, 1920, 1080), QStringLiteral("File")}});
        rig.clicks.press();
        rig.settle();
        rig.time().advance(0.4);
        QTRY_VERIFY(!rig.companion->detectedElementScreenLocation());
        QCOMPARE(rig.followUpCount(), hasScreens ? 1 : 0);
        QVERIFY(rig.ttsTexts().isEmpty());
        QVERIFY(rig.spokenBySystemVoice.isEmpty());
        QVERIFY(rig.companion->conversationHistory().isEmpty());
        QVERIFY(!rig.companion->isTourClickMonitorActive());
    }
};

QTEST_MAIN(TestCompanionUserSteps)
#include "tst_companionusersteps.moc"
