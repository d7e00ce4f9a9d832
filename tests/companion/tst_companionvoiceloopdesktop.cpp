// olto-test: desktop timeout=240
#include "app/OltoDebugLog.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "knowledge/OltoMemory.h"
#include "localbackend/LocalBackend.h"
#include "overlay/AnnotationShapeView.h"
#include "overlay/BlueCursorView.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"
#include "support/AudioFeeder.h"
#include "support/FocusedFieldProbe.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"

#include <QClipboard>
#include <QDir>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

using namespace olto;
using namespace olto::test;

namespace {
bool looksLike(const QColor &c, const QColor &expected, int tolerance)
{
    return std::abs(c.red() - expected.red()) <= tolerance && std::abs(c.green() - expected.green()) <= tolerance
        && std::abs(c.blue() - expected.blue()) <= tolerance;
}
} // namespace

// The whole voice loop on the desktop session: a chord held with XTest while the virtual
// microphone plays, the local backend's speech service, model and voice, another application's
// line edit, the real clipboard and the real audio output.
class TestCompanionVoiceLoopDesktop : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    XTestKeyboard m_keyboard;
    QTemporaryDir m_audioDir;
    std::unique_ptr<AudioFeeder> m_feeder;
    std::unique_ptr<CompanionManager> m_companion;
    test::TargetWindowProcess m_target;

    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : m_backend.http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }

    // Holds the chord (Ctrl with Alt or Shift) while the microphone hears speech, then lets go.
    void holdChord(unsigned long secondKey, const QString &transcript)
    {
        auto &script = m_backend.transcription().streaming().script;
        script.turnTranscript = transcript.toLower();
        script.formattedTurnTranscript = transcript;
        const qsizetype heardBefore = m_backend.transcription().streaming().audioFrameCount();
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(secondKey, true);
        const bool isRecording = QTest::qWaitFor(
            [&] { return m_companion->dictationManager()->isRecordingFromKeyboardShortcut(); }, test::realTimeBound(10000));
        // Speech for the recogniser: half a second of it has reached the service.
        const bool isHeard = isRecording && QTest::qWaitFor(
            [&] { return m_backend.transcription().streaming().audioFrameCount() >= heardBefore + 5; }, test::realTimeBound(15000));
        // Let go in any case, so a failure here leaves no key held for the next test.
        m_keyboard.key(secondKey, false);
        m_keyboard.key(XK_Control_L, false);
        QVERIFY(isRecording);
        QVERIFY(isHeard);
    }

    void waitForIdleAfterSpeech()
    {
        QVERIFY(QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Responding; }, test::realTimeBound(30000)));
        QVERIFY(QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Idle; }, test::realTimeBound(30000)));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_keyboard.open());
        // Another application shows its fields to us only when accessibility is on as it starts.
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        QCOMPARE(QDBusConnection::sessionBus().call(enable).type(), QDBusMessage::ReplyMessage);

        QVERIFY(m_backend.start());
        m_home.setInfo(m_backend.infoIni());
        OltoDebugLog::shared();
        const QString wav = m_audioDir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<AudioFeeder>(wav);
        m_feeder->start();

        m_companion = std::make_unique<CompanionManager>(nullptr);
        m_companion->start();
        QVERIFY(QTest::qWaitFor([&] { return m_companion->pushToTalkMonitor()->isRunning(); }, test::realTimeBound(10000)));
    }

    void cleanupTestCase()
    {
        m_companion.reset();
        if (m_feeder)
            m_feeder->stop();
        m_target.stop();
        m_keyboard.close();
    }

    // Pointed at, drawn, remembered and spoken; the tags never reach the voice.
    void heldChordGetsSpokenPointedAnswer()
    {
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("here's the save button [POINT:400,300:Save] and the sidebar "
                                   "[BOX:10,10,200,600:sidebar] [REMEMBER: user edits video]");
        m_backend.queueChatTurn(turn);
        holdChord(XK_Alt_L, QStringLiteral("Where is the save button?"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return !ttsTexts().isEmpty(); }, test::realTimeBound(30000)));
        QCOMPARE(ttsTexts(), QStringList{"here's the save button and the sidebar"});
        // The MP3 plays on the session's audio output.
        QVERIFY(QTest::qWaitFor([&] { return m_companion->elevenLabsTTSClient()->isPlaying(); }, test::realTimeBound(10000)));
        QCOMPARE(m_companion->detectedElementBubbleText(), std::optional<QString>(QStringLiteral("Save")));
        QTRY_COMPARE(m_companion->screenAnnotations().size(), 1);
        QVERIFY(m_companion->isOverlayVisible());

        // On the screen: the cursor's bubble beside the button, and the box around the sidebar.
        const QList<OverlayWindow *> windows = m_companion->overlayWindowManager()->overlayWindows();
        QVERIFY(!windows.isEmpty());
        BlueCursorView *cursor = windows.first()->cursorView();
        QVERIFY(QTest::qWaitFor([&] { return cursor->navigationBubbleText() == QStringLiteral("Save"); }, test::realTimeBound(10000)));
        QTest::qWait(300);
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(QDir().mkpath(ViewTestHarness::artifactFolder()));
        QVERIFY(image.save(QDir(ViewTestHarness::artifactFolder()).absoluteFilePath(QStringLiteral("voice-loop-pointed.png"))));
        const QRect bubble = cursor->bubbleRect().toAlignedRect();
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        int bubblePixels = 0;
        for (int y = bubble.top() + 2; y < bubble.bottom() - 1; ++y)
            for (int x = bubble.left() + 2; x < bubble.right() - 1; ++x)
                bubblePixels += looksLike(image.pixelColor(x, y), blue, 30);
        QVERIFY2(bubblePixels > bubble.width() * bubble.height() / 3, qPrintable(QString::number(bubblePixels)));
        // The box's top edge (its trace starts there and may still be drawing): screenshot pixels
        // 10 to 200 of 1568 are points 12 to 245 of 1920.
        int edgePixels = 0;
        for (int y = 6; y < 20; ++y)
            for (int x = 30; x < 230; ++x)
                edgePixels += looksLike(image.pixelColor(x, y), AnnotationShapeView::accentColor(), 40);
        QVERIFY2(edgePixels > 100, qPrintable(QString::number(edgePixels)));
        waitForIdleAfterSpeech();

        QFile memoryFile(m_companion->memory()->filePath());
        QVERIFY(memoryFile.open(QIODevice::ReadOnly));
        const QJsonArray items = QJsonDocument::fromJson(memoryFile.readAll()).array();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toObject().value("text").toString(), QStringLiteral("user edits video"));
        QCOMPARE(m_companion->conversationHistory().size(), 1);
        QCOMPARE(m_companion->conversationHistory().first().assistantResponse,
                 QStringLiteral("here's the save button and the sidebar"));
    }

    // Dictated into another application's focused line edit: pasted there, acknowledged aloud.
    void dictationIsPastedIntoAnotherApplication()
    {
        const QString missing = m_target.start(QStringLiteral(OLTO_FOCUS_TARGET), {}, 30000, 10000);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(m_target.ask(QStringLiteral("focus lineedit")), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit ")), QStringLiteral("ok"));
        QVERIFY(waitForFocusedEditableField()); // the window has reached the accessibility registry

        const qsizetype ttsBefore = ttsTexts().size();
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("  Meet at 6pm  ");
        m_backend.queueChatTurn(turn);
        holdChord(XK_Shift_L, QStringLiteral("Meet at six pm."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return m_target.ask(QStringLiteral("text lineedit")) == QStringLiteral("text Meet at 6pm"); },
                                test::realTimeBound(30000)));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Meet at 6pm"));
        QVERIFY(QTest::qWaitFor([&] { return ttsTexts().size() == ttsBefore + 1; }, test::realTimeBound(10000)));
        QVERIFY(CompanionManager::dictationAcknowledgements().contains(ttsTexts().last()));
        waitForIdleAfterSpeech();
    }

    // Text selected in another application comes back improved on the clipboard and in the panel.
    void selectedTextIsImproved()
    {
        QVERIFY(m_target.isRunning());
        const QString sentence = QStringLiteral("This sentence is really much longer than it ever needs to be");
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit ") + sentence), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("focus lineedit")), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("select lineedit 0 %1").arg(sentence.size())), QStringLiteral("ok"));
        QTest::qWait(300);

        QSignalSpy showPanel(&AppBus::shared(), &AppBus::pindleShowPanel);
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("[IMPROVED]This sentence is too long.[/IMPROVED][SPOKEN]Made it shorter.[/SPOKEN]");
        m_backend.queueChatTurn(turn);
        holdChord(XK_Alt_L, QStringLiteral("Make it shorter."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return showPanel.size() == 1; }, test::realTimeBound(30000)));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("This sentence is too long."));
        QCOMPARE(m_companion->currentImprovedText(), std::optional<QString>(QStringLiteral("This sentence is too long.")));
        waitForIdleAfterSpeech();
        QCOMPARE(ttsTexts().last(), QStringLiteral("Made it shorter."));
    }
};

QTEST_MAIN(TestCompanionVoiceLoopDesktop)
#include "tst_companionvoiceloopdesktop.moc"
