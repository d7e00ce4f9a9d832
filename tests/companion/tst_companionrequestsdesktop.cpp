// olto-test: desktop timeout=240
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionPrompts.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "platform/linux/X11Display.h"
#include "support/AudioFeeder.h"
#include "support/CoroTest.h"
#include "support/FocusedFieldProbe.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"

#include <QAudioDevice>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;
using namespace olto::test;

namespace {

QString golden(const QString &name)
{
    QFile file(sourceDir() + QStringLiteral("/tests/companion/golden/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList debugLogLines()
{
    OltoDebugLog::shared().waitForIdle();
    QFile file(OltoDebugLog::shared().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qsizetype indexContaining(const QStringList &lines, const QString &text)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

qsizetype countContaining(const QStringList &lines, const QString &text)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&text](const QString &line) { return line.contains(text); });
}

QString systemText(const QJsonObject &body)
{
    return body.value("system").toArray().first().toObject().value("text").toString();
}

} // namespace

// A press of either chord on the desktop session as a signed-in user, up to the "/chat" request
// the local backend receives: XTest holds the keys while PulseAudio's fed microphone plays, and
// the screen is really captured.
class TestCompanionRequestsDesktop : public QObject {
    Q_OBJECT

    HostedAuthTestEnvironment m_env;
    std::unique_ptr<HostedAuthClient> m_client;
    std::unique_ptr<AuthManager> m_auth;
    XTestKeyboard m_keyboard;
    QTemporaryDir m_audioDir;
    std::unique_ptr<AudioFeeder> m_feeder;
    std::unique_ptr<CompanionManager> m_companion;
    ConsoleCapture m_console;
    test::TargetWindowProcess m_target;

    localbackend::LocalBackend &backend() { return m_env.backend; }

    QList<localbackend::HttpRequest> chatRequests() { return backend().http().requestsTo(QStringLiteral("/chat")); }

    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : backend().http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }

    // Holds Ctrl with `secondKey` while the microphone hears speech whose transcript is
    // `transcript`, until some of it has reached the service, then lets go.
    void holdChord(unsigned long secondKey, const QString &transcript)
    {
        auto &script = backend().transcription().streaming().script;
        const qsizetype heardBefore = backend().transcription().streaming().audioFrameCount();
        // The release takes the first finished turn, so both turns carry the same words.
        script.turnTranscript = transcript;
        script.formattedTurnTranscript = transcript;
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(secondKey, true);
        const bool isRecording = QTest::qWaitFor(
            [&] { return m_companion->dictationManager()->isRecordingFromKeyboardShortcut(); }, test::realTimeBound(10000));
        const bool isHeard = isRecording && QTest::qWaitFor(
            [&] { return backend().transcription().streaming().audioFrameCount() >= heardBefore + 5; }, test::realTimeBound(15000));
        // Let go in any case, so a failure here leaves no key held for the next test.
        m_keyboard.key(secondKey, false);
        m_keyboard.key(XK_Control_L, false);
        QVERIFY(isRecording);
        QVERIFY(isHeard);
    }

    void waitForIdle()
    {
        QVERIFY(QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Idle; }, test::realTimeBound(30000)));
    }

    void checkSignedIn(const localbackend::HttpRequest &request)
    {
        const std::optional<QString> token = runSync(m_auth->currentAccessToken());
        QVERIFY(token && !token->isEmpty());
        QCOMPARE(request.header("Authorization"), "Bearer " + token->toUtf8());
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_env.isReady);
        QVERIFY(m_keyboard.open());
        // Another application shows its fields to us only when accessibility is on as it starts.
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        QCOMPARE(QDBusConnection::sessionBus().call(enable).type(), QDBusMessage::ReplyMessage);

        backend().auth().addUser(QStringLiteral("ada@example.com"), QStringLiteral("secret1"));
        m_client = m_env.makeClient();
        m_auth = std::make_unique<AuthManager>(*m_client);
        QVERIFY(QTest::qWaitFor([&] { return m_auth->hasRestoredSession(); }, test::realTimeBound(5000)));
        runSync(m_auth->signIn(QStringLiteral("ada@example.com"), QStringLiteral("secret1")));
        QVERIFY(runSync(m_auth->currentAccessToken()).has_value());

        OltoDebugLog::shared();
        const QString wav = m_audioDir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<AudioFeeder>(wav);
        m_feeder->start();

        m_companion = std::make_unique<CompanionManager>(m_auth.get());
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

    // Nothing focused: Ctrl+Alt asks the agent, with the companion's prompt and the date last.
    void pushToTalkStartsAnAgentTurn()
    {
        const qsizetype before = chatRequests().size();
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("That's your desktop.");
        backend().queueChatTurn(turn);
        holdChord(XK_Alt_L, QStringLiteral("What is on my screen?"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return chatRequests().size() == before + 1; }, test::realTimeBound(30000)));
        const localbackend::HttpRequest request = chatRequests().last();
        checkSignedIn(request);
        const QJsonObject body = request.json().object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-opus-5"));
        QVERIFY(!body.value("tools").toArray().isEmpty());
        // The companion's prompt first; with empty stores only the date paragraph follows it.
        const QString system = systemText(body);
        const QString companionPrompt = CompanionPrompts::companionSystemPrompt();
        QVERIFY(system.startsWith(companionPrompt + QStringLiteral("\n\n")));
        const QString rest = system.mid(companionPrompt.size() + 2);
        QVERIFY2(rest.startsWith(QStringLiteral("right now it is ")), qPrintable(rest));
        QVERIFY(rest.endsWith(QStringLiteral("to build ISO 8601 datetimes with the correct timezone offset.")));
        QVERIFY(!rest.contains(QStringLiteral("\n")));

        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 1);
        const QJsonArray content = messages.first().toObject().value("content").toArray();
        QCOMPARE(content.size(), 3);
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("image"));
        QCOMPARE(content.at(1).toObject().value("text").toString(),
                 QStringLiteral("user's screen (cursor is here) (image dimensions: 1568x882 pixels)"));
        QCOMPARE(content.at(2).toObject().value("text").toString(), QStringLiteral("What is on my screen?"));
        QVERIFY(QTest::qWaitFor([&] { return ttsTexts().contains(QStringLiteral("That's your desktop.")); }, test::realTimeBound(30000)));
        waitForIdle();
    }

    // A line edit of another application focused: Ctrl+Shift dictates into it with the prompt
    // made for that field.
    void dictationChordSendsTheFieldsPrompt()
    {
        const QString missing = m_target.startGtkSearchField();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(m_target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QVERIFY(waitForFocusedEditableField()); // the window has reached the accessibility registry

        const qsizetype before = chatRequests().size();
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("quarterly report");
        backend().queueChatTurn(turn);
        holdChord(XK_Shift_L, QStringLiteral("Quarterly report."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return chatRequests().size() == before + 1; }, test::realTimeBound(30000)));
        const localbackend::HttpRequest request = chatRequests().last();
        checkSignedIn(request);
        const QJsonObject body = request.json().object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("claude-sonnet-5"));
        QCOMPARE(systemText(body), golden(QStringLiteral("dictation-search-mail.txt")));
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 1); // no history
        const QJsonArray content = messages.first().toObject().value("content").toArray();
        QCOMPARE(content.size(), 3);
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("image"));
        QVERIFY(!content.at(0).toObject().value("source").toObject().value("data").toString().isEmpty());
        QCOMPARE(content.at(1).toObject().value("text").toString(),
                 QStringLiteral("user's screen (cursor is here) (image dimensions: 1568x882 pixels)"));
        QCOMPARE(content.at(2).toObject().value("text").toString(), QStringLiteral("Quarterly report."));

        // The reply lands in the field.
        QVERIFY(QTest::qWaitFor([&] { return m_target.ask(QStringLiteral("text")) == QStringLiteral("text quarterly report"); },
                                test::realTimeBound(30000)));
        waitForIdle();
        m_target.stop();
    }

    // A GTK 3 window that shows nothing to accessibility and offers no PRIMARY: Ctrl+Alt posts
    // the copy while the user still holds the chord, the window gets Ctrl+C alone, and its
    // selection goes with the request. With the improved text of that request still on show, a
    // new selection is what the next request is about; only with nothing selected does the next
    // one refine the improvement.
    void pushToTalkCopiesTheSelectionEvenWithAnImprovementOnShow()
    {
        const QString missing = m_target.startGtkCopySource();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(m_target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before the copy"));
        const auto ask = [&](const QString &selection, const QString &words, const QString &reply) -> QString {
            if (m_target.ask(selection.isEmpty() ? QStringLiteral("deselect") : QStringLiteral("select ") + selection)
                    != QLatin1String("ok")
                || m_target.ask(QStringLiteral("clear-keys")) != QLatin1String("ok"))
                return QStringLiteral("the window did not answer");
            const qsizetype before = chatRequests().size();
            localbackend::LocalBackend::ChatTurn turn;
            turn.text = reply;
            backend().queueChatTurn(turn);
            holdChord(XK_Alt_L, words);
            if (QTest::currentTestFailed())
                return {};
            if (!QTest::qWaitFor([&] { return chatRequests().size() == before + 1; }, test::realTimeBound(30000)))
                return QStringLiteral("no request");
            waitForIdle();
            return systemText(chatRequests().last().json().object());
        };

        QString system = ask(QStringLiteral("Quarterly numbers look weak"), QStringLiteral("Make it upbeat."),
                             QStringLiteral("[IMPROVED]Quarterly numbers look strong.[/IMPROVED][SPOKEN]Made it upbeat.[/SPOKEN]"));
        QVERIFY2(system.contains(QStringLiteral("The user has the following text selected")), qPrintable(system));
        QVERIFY(system.contains(QStringLiteral("Quarterly numbers look weak")));
        const QStringList presses = m_target.ask(QStringLiteral("keys")).split(QLatin1Char(' '));
        QVERIFY2(presses.contains(QStringLiteral("ctrl+c")) && !presses.contains(QStringLiteral("ctrl+alt+c")),
                 qPrintable(presses.join(QLatin1Char(' '))));
        QCOMPARE(m_companion->currentImprovedTextOrEmpty(), QStringLiteral("Quarterly numbers look strong."));

        system = ask(QStringLiteral("Revenue fell in March"), QStringLiteral("Make it shorter."),
                     QStringLiteral("[IMPROVED]Revenue fell.[/IMPROVED][SPOKEN]Shorter now.[/SPOKEN]"));
        QVERIFY2(system.contains(QStringLiteral("Revenue fell in March")), qPrintable(system));
        QVERIFY(!system.contains(QStringLiteral("You previously improved this text")));
        QVERIFY(!system.contains(QStringLiteral("Quarterly numbers")));
        QCOMPARE(m_companion->currentImprovedTextOrEmpty(), QStringLiteral("Revenue fell."));

        system = ask(QString(), QStringLiteral("Make it friendlier."),
                     QStringLiteral("[SPOKEN]Sure thing.[/SPOKEN]"));
        QVERIFY2(system.contains(QStringLiteral("You previously improved this text")), qPrintable(system));
        QVERIFY(system.contains(QStringLiteral("Revenue fell.")));
        // Closed as its close button would, so the next test starts without it.
        m_companion->dismissImprovedText();
        m_target.stop();
        // Nothing stays held after the copies.
        char keys[32] = {};
        XQueryKeymap(X11Display::shared(), keys);
        QVERIFY(std::all_of(std::begin(keys), std::end(keys), [](char byte) { return byte == 0; }));
    }

    // A second Ctrl+Alt while the first request's "/chat" is held: the first ends quietly as
    // cancelled, and the second goes out and is answered.
    void aSecondPressCancelsTheWaitingRequest()
    {
        const qsizetype before = chatRequests().size();
        const QStringList ttsBefore = ttsTexts();
        const qsizetype logBefore = debugLogLines().size();
        m_console.clear();
        backend().holdChat();
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("The second answer.");
        backend().queueChatTurn(turn);

        holdChord(XK_Alt_L, QStringLiteral("First question."));
        if (QTest::currentTestFailed()) {
            backend().releaseChat();
            return;
        }
        const bool isFirstHeld = QTest::qWaitFor([&] { return backend().heldChatCount() == 1; }, test::realTimeBound(30000));
        holdChord(XK_Alt_L, QStringLiteral("Second question."));
        const bool isSecondSent = QTest::qWaitFor([&] { return chatRequests().size() == before + 2; }, test::realTimeBound(30000));
        // The first request's connection is gone; only the second waits.
        const bool isOnlySecondHeld = QTest::qWaitFor([&] { return backend().heldChatCount() == 1; }, test::realTimeBound(10000));
        const QStringList lines = debugLogLines().mid(logBefore);
        const QStringList ttsWhileHeld = ttsTexts();
        backend().releaseChat();
        QVERIFY(isFirstHeld);
        QVERIFY(isSecondSent);
        QVERIFY(isOnlySecondHeld);

        QCOMPARE(chatRequests().at(before).json().object().value("messages").toArray().last().toObject()
                     .value("content").toArray().last().toObject().value("text").toString(),
                 QStringLiteral("First question."));
        QCOMPARE(chatRequests().at(before + 1).json().object().value("messages").toArray().last().toObject()
                     .value("content").toArray().last().toObject().value("text").toString(),
                 QStringLiteral("Second question."));
        const qsizetype firstStart = indexContaining(lines, QStringLiteral("▶ START transcript=\"First question.\""));
        const qsizetype cancelled = indexContaining(lines, QStringLiteral("■ END cancelled (user spoke again)"));
        const qsizetype secondStart = indexContaining(lines, QStringLiteral("▶ START transcript=\"Second question.\""));
        QVERIFY2(firstStart >= 0 && firstStart < cancelled && cancelled < secondStart, qPrintable(lines.join('\n')));
        QCOMPARE(countContaining(lines, QStringLiteral("■ END")), 1);
        QCOMPARE(countContaining(lines, QStringLiteral("[error]")), 0);
        // Nothing was said for the first request: no voice, no apology.
        QCOMPARE(ttsWhileHeld, ttsBefore);
        QVERIFY(m_console.lines().filter(QStringLiteral("Companion response error")).isEmpty());

        QVERIFY(QTest::qWaitFor([&] { return ttsTexts().size() == ttsBefore.size() + 1; }, test::realTimeBound(30000)));
        QCOMPARE(ttsTexts().last(), QStringLiteral("The second answer."));
        waitForIdle();
        QTRY_COMPARE_WITH_TIMEOUT(countContaining(debugLogLines().mid(logBefore), QStringLiteral("■ END done")), 1, test::realTimeBound(10000));
    }
};

QTEST_MAIN(TestCompanionRequestsDesktop)
#include "tst_companionrequestsdesktop.moc"
