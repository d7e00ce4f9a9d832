// olto-test: desktop timeout=240
// Guided steps on the desktop session: the companion on the local backend, with a compositing
// manager (xcompmgr, started here), the real XInput2 click monitor and real clicks through XTest.
// Time runs on the hand clock, driven in frames while the X server paints.
#include "CompanionRig.h"

#include "agent/OltoAgentManager.h"
#include "overlay/BlueCursorView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/FloatingWindowSupport.h"
#include "support/PressedWindow.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {
bool looksLike(const QColor &c, const QColor &expected, int tolerance)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}
} // namespace

class TestCompanionUserStepsDesktop : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    XTestPointer m_pointer;
    QProcess m_compositor;
    std::unique_ptr<ScopedManualScheduler> m_time;
    std::unique_ptr<CompanionManager> m_companion;

    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : m_backend.http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }
    QList<QJsonObject> chatBodies()
    {
        QList<QJsonObject> bodies;
        for (const auto &request : m_backend.http().requestsTo(QStringLiteral("/chat")))
            bodies.append(request.json().object());
        return bodies;
    }
    // Frames of the hand clock while the X server paints.
    void run(double seconds)
    {
        for (double t = 0; t < seconds; t += 1.0 / 60.0) {
            m_time->clock.advance(1.0 / 60.0);
            QCoreApplication::processEvents();
        }
    }
    static QPoint qtPoint(QPointF global)
    {
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        return ScreenGeometry::qtFromGlobal(GlobalPoint{global.x(), global.y()}, primary).toPoint();
    }
    int linesWith(const QString &text) { return countContaining(debugLogLines(), text); }
    // Moves the hand clock on in small steps while real work (grabs, HTTP) goes on, until `done`.
    bool tickUntil(const std::function<bool()> &done)
    {
        for (int i = 0; i < 400; ++i) {
            if (done())
                return true;
            m_time->clock.advance(0.05);
            QTest::qWait(10);
        }
        return done();
    }

    // The agent's loop waiting for a click step at model pixels (x, y) of the screen under the pointer.
    OneShot<> publishStep(double x, double y, const QString &label)
    {
        OneShot<> continuation;
        UserClickRequest request;
        request.x = x;
        request.y = y;
        request.label = label;
        m_companion->oltoAgentManager()->beginUserStepWait(continuation, request);
        return continuation;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            QSKIP("xcompmgr is not installed");
        QVERIFY(m_pointer.open());
        QVERIFY(m_backend.start());
        m_home.setInfo(m_backend.infoIni());
        OltoDebugLog::shared();
        QDir().mkpath(ViewTestHarness::artifactFolder());
        m_compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(m_compositor.waitForStarted(test::realTimeBound(5000)));
        QTRY_VERIFY_WITH_TIMEOUT(FloatingWindowSupport::isCompositingManagerRunning(), test::realTimeBound(5000));

        m_time = std::make_unique<ScopedManualScheduler>();
        m_pointer.moveTo(QPoint(100, 100));
        m_companion = std::make_unique<CompanionManager>(nullptr);
        m_companion->start();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        m_companion.reset();
        // What the companion stopped as it went (the tour's last follow-up, still speaking) ends
        // at the next turns of the event loop, as in the program, rather than staying suspended.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_time.reset();
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate(); // by its process id
            if (!m_compositor.waitForFinished(test::realTimeBound(3000)))
                m_compositor.kill();
        }
        m_pointer.close();
    }

    // Pointed at on the screen; a click 39 points away resumes the agent 350 ms later.
    void clickStepIsPointedAtAndResumedByANearClick()
    {
        OneShot<> continuation = publishStep(400, 300, QStringLiteral("Click here"));
        QTRY_COMPARE(m_companion->voiceState(), CompanionVoiceState::AwaitingUserStep);
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        const QPointF target = *m_companion->detectedElementScreenLocation();
        QCOMPARE(target, QPointF(400, primary.height() - 300));
        QVERIFY(m_companion->isAgentClickMonitorActive());

        const QList<OverlayWindow *> windows = m_companion->overlayWindowManager()->overlayWindows();
        QVERIFY(!windows.isEmpty());
        BlueCursorView *cursor = windows.first()->cursorView();
        for (int i = 0; i < 300 && cursor->navigationBubbleText() != QStringLiteral("Click here"); ++i)
            run(0.1);
        QCOMPARE(cursor->navigationBubbleText(), QStringLiteral("Click here"));
        run(0.3);
        QTest::qWait(200);
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(image.save(QDir(ViewTestHarness::artifactFolder()).absoluteFilePath(QStringLiteral("guided-step-pointing.png"))));
        // The cursor sits at the target with its bubble beside it.
        const QPointF dot = QPointF(cursor->presentedDotPosition().x, cursor->presentedDotPosition().y);
        QVERIFY2(QLineF(dot, QPointF(400, 300)).length() < 40, qPrintable(QStringLiteral("%1,%2").arg(dot.x()).arg(dot.y())));
        const QRect bubble = cursor->bubbleRect().toAlignedRect();
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        int bubblePixels = 0;
        for (int y = bubble.top() + 2; y < bubble.bottom() - 1; ++y)
            for (int x = bubble.left() + 2; x < bubble.right() - 1; ++x)
                bubblePixels += looksLike(image.pixelColor(x, y), blue, 30);
        QVERIFY2(bubblePixels > bubble.width() * bubble.height() / 3, qPrintable(QString::number(bubblePixels)));

        const int acceptedBefore = linesWith(QStringLiteral("[info] user clicked → resume"));
        m_pointer.click(qtPoint(target) + QPoint(15, -36)); // 39 points away
        QTRY_VERIFY(!m_companion->isAgentClickMonitorActive());
        QCOMPARE(linesWith(QStringLiteral("[info] user clicked → resume")), acceptedBefore + 1);
        m_time->clock.advance(0.349);
        QVERIFY(!continuation.isResumed());
        m_time->clock.advance(0.002);
        QVERIFY(continuation.isResumed());
        QCOMPARE(m_companion->oltoAgentManager()->pendingStepResumeOutcome()->kind, UserStepResumeOutcome::Kind::clicked);
        QTRY_COMPARE(m_companion->voiceState(), CompanionVoiceState::Processing);
        QVERIFY(!m_companion->detectedElementScreenLocation());
        m_companion->oltoAgentManager()->reset();
    }

    // A click 41 points away is written down and changes nothing.
    void farClickLeavesTheStepWaiting()
    {
        OneShot<> continuation = publishStep(600, 200, QStringLiteral("Click there"));
        QTRY_COMPARE(m_companion->voiceState(), CompanionVoiceState::AwaitingUserStep);
        const QPointF target = *m_companion->detectedElementScreenLocation();
        const QString ignored = QStringLiteral("[info] ignored click 41pt from target — step stays pending");
        const int before = linesWith(ignored);
        m_pointer.click(qtPoint(target) + QPoint(9, 40));
        QTRY_COMPARE(linesWith(ignored), before + 1);
        m_time->clock.advance(1);
        QCoreApplication::processEvents();
        QVERIFY(!continuation.isResumed());
        QVERIFY(m_companion->isAgentClickMonitorActive());
        QCOMPARE(m_companion->voiceState(), CompanionVoiceState::AwaitingUserStep);
        QCOMPARE(m_companion->detectedElementScreenLocation(), std::optional<QPointF>(target));
        m_companion->oltoAgentManager()->reset();
        QTRY_VERIFY(!m_companion->isAgentClickMonitorActive());
    }

    // A reply that points starts the tour; a left click meant for another application asks the
    // model for the next step, which is pointed at and spoken.
    void clickDuringTourBringsTheNextStep()
    {
        localbackend::LocalBackend::ChatTurn first;
        first.text = QStringLiteral("Open the menu [POINT:300,200:Menu] then settings [POINT:500,400:Settings]");
        m_backend.queueChatTurn(first);
        localbackend::LocalBackend::ChatTurn next;
        next.text = QStringLiteral("Now pick Display [POINT:700,300:Display]");
        m_backend.queueChatTurn(next);
        const qsizetype chatsBefore = chatBodies().size();

        m_companion->handleUserRequest(QStringLiteral("how do I change the display settings?"));
        QVERIFY(tickUntil([&] { return m_companion->detectedElementBubbleText().has_value(); }));
        QCOMPARE(m_companion->detectedElementBubbleText(), std::optional<QString>(QStringLiteral("1 of 2: Menu")));
        QVERIFY(m_companion->isTourClickMonitorActive());
        QTRY_VERIFY(ttsTexts().contains(QStringLiteral("Open the menu then settings")));
        // The next step is spoken only when these words are over (the hand clock holds the cursor
        // at its first stop meanwhile).
        QTRY_VERIFY_WITH_TIMEOUT(m_companion->elevenLabsTTSClient()->isPlaying(), test::realTimeBound(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!m_companion->elevenLabsTTSClient()->isPlaying(), test::realTimeBound(30000));
        QVERIFY(m_companion->isTourClickMonitorActive());

        // A click on one of the program's own windows (a card, the panel) is not the user's step,
        // nor is a right click of a left-handed mouse, though it is the physical left button.
        PressedWindow own;
        own.setGeometry(QRect(100, 600, 200, 120));
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own, test::realTimeBound(5000)));
        m_pointer.click(QPoint(200, 660));
        // The monitor reads where the pointer is as it hears a press: the pointer stays on the
        // window until the press has gone round the event loop.
        QTRY_COMPARE(own.presses, 1);
        QTest::qWait(200);
        QVERIFY(m_companion->isTourClickMonitorActive());
        QVERIFY(m_pointer.setLeftHanded(true));
        m_pointer.click(QPoint(50, 50), 1);
        QTest::qWait(200);
        QVERIFY(m_companion->isTourClickMonitorActive());
        QCOMPARE(chatBodies().size(), chatsBefore + 1);
        m_pointer.click(QPoint(50, 50), 3);
        QTRY_VERIFY(!m_companion->isTourClickMonitorActive());
        QVERIFY(m_pointer.setLeftHanded(false));
        m_time->clock.advance(0.399);
        QTest::qWait(100);
        QCOMPARE(chatBodies().size(), chatsBefore + 1);
        QVERIFY(tickUntil([&] { return chatBodies().size() == chatsBefore + 2; }));
        QVERIFY(tickUntil([&] { return m_companion->detectedElementBubbleText() == std::optional<QString>("Display"); }));
        QCOMPARE(m_companion->detectedElementBubbleText(), std::optional<QString>(QStringLiteral("Display")));
        QVERIFY(m_companion->isTourClickMonitorActive());
        QVERIFY(tickUntil([&] { return ttsTexts().contains(QStringLiteral("Now pick Display")); }));

        const QJsonArray messages = chatBodies().last().value("messages").toArray();
        const QJsonArray content = messages.last().toObject().value("content").toArray();
        QCOMPARE(content.last().toObject().value("text").toString(), QStringLiteral("ok, done — what's next?"));
        int images = 0;
        for (const QJsonValue &block : content) {
            if (block.toObject().value("type").toString() != QLatin1String("image"))
                continue;
            ++images;
            const QImage image = QImage::fromData(
                QByteArray::fromBase64(block.toObject().value("source").toObject().value("data").toString().toLatin1()),
                "JPEG");
            QCOMPARE(std::max(image.width(), image.height()), 768);
        }
        QCOMPARE(images, QGuiApplication::screens().size());
        m_companion->clearDetectedElement();
    }
};

QTEST_MAIN(TestCompanionUserStepsDesktop)
#include "tst_companionuserstepsdesktop.moc"
