// olto-test: desktop timeout=240
#include "app/OltoDebugLog.h"
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "localbackend/DemoReplies.h"
#include "localbackend/LocalBackend.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/AudioFeeder.h"
#include "support/FocusedFieldProbe.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/X11WindowProperties.h"
#include "support/XTestKeyboard.h"

#include <QAudioDevice>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace olto;
using namespace olto::test;

// Dictation into the windows a user types in, on the desktop session: a chord held with XTest
// while the virtual microphone plays, the local backend playing its demos (the dictation request
// carries the screenshot and its caption), and the text arriving in a real xterm, a GTK line edit
// and a window that pastes as terminals do.
class TestCompanionDictationDesktop : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    XTestKeyboard m_keyboard;
    QTemporaryDir m_dir;
    std::unique_ptr<AudioFeeder> m_feeder;
    std::unique_ptr<CompanionManager> m_companion;
    QProcess m_target;
    TargetWindowProcess m_field; // the GTK line edit of a case
    Display *m_display = nullptr;

    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : m_backend.http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }

    void stopTarget()
    {
        if (m_target.state() == QProcess::NotRunning)
            return;
        m_target.closeWriteChannel();
        if (!m_target.waitForFinished(realTimeBound(3000))) {
            m_target.kill();
            m_target.waitForFinished(realTimeBound(3000));
        }
    }

    // Holds Ctrl+Shift while the microphone hears speech (the speech service hears the demo's
    // phrase), then lets go.
    void holdDictationChord()
    {
        const auto &streaming = m_backend.transcription().streaming();
        const qsizetype heardBefore = streaming.audioFrameCount();
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Shift_L, true);
        const bool isRecording = QTest::qWaitFor(
            [&] { return m_companion->dictationManager()->isRecordingFromKeyboardShortcut(); }, realTimeBound(10000));
        // Speech for the recogniser: half a second of it has reached the service.
        const bool isHeard = isRecording
            && QTest::qWaitFor([&] { return streaming.audioFrameCount() >= heardBefore + 5; }, realTimeBound(15000));
        // Let go in any case, so a failure here leaves no key held for the next test.
        m_keyboard.key(XK_Shift_L, false);
        m_keyboard.key(XK_Control_L, false);
        QVERIFY(isRecording);
        QVERIFY(isHeard);
    }

    // Dictates while the speech service hears demo `demo`'s phrase, until `isTyped` holds. Then
    // the acknowledgement is said once (the paste was sent), the companion comes to rest, and the
    // paste's own keys never started another dictation.
    void dictate(const QString &demo, const std::function<bool()> &isTyped)
    {
        QVERIFY(m_backend.playDemos(demo));
        const qsizetype ttsBefore = ttsTexts().size();
        ConsoleCapture console;
        holdDictationChord();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor(isTyped, realTimeBound(30000)));
        QVERIFY(QTest::qWaitFor([&] { return ttsTexts().size() == ttsBefore + 1; }, realTimeBound(20000)));
        QVERIFY(CompanionManager::dictationAcknowledgements().contains(ttsTexts().last()));
        QVERIFY(QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Idle; },
                                realTimeBound(30000)));
        const QStringList lines = console.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const QString &line) {
                                   return line.startsWith(QStringLiteral("🎹 Dictation shortcut: PRESSED ("));
                               }),
                 1);
        QVERIFY(!m_companion->dictationManager()->isRecordingFromKeyboardShortcut());
    }

    void saveScreen(const QString &name)
    {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(QDir().mkpath(ViewTestHarness::artifactFolder()));
        QVERIFY(image.save(QDir(ViewTestHarness::artifactFolder()).absoluteFilePath(name)));
    }

    // The GTK window with a line edit, a password entry and a read-only text view
    // (dictation_form_window.py), `field` focused and known to the accessibility registry.
    void startForm(const QString &field)
    {
        const QString missing = m_field.start(QStringLiteral("/usr/bin/python3"),
                                              {sourceDir() + QStringLiteral("/tests/companion/dictation_form_window.py")},
                                              30000, 15000);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        focusFormField(field);
    }

    // Focuses `field` of the form, and waits until accessibility has the focus there.
    void focusFormField(const QString &field)
    {
        QCOMPARE(m_field.ask(QStringLiteral("focus ") + field), QStringLiteral("ok"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FocusedElementLookup lookup = AccessibilityReader::shared().focusedElement();
                if (!lookup.element)
                    return false;
                const bool isPassword = lookup.element->roleName == QLatin1String("password text");
                return isPassword == (field == QLatin1String("password"))
                    && lookup.element->isEditable == (field != QLatin1String("view"));
            },
            realTimeBound(10000)));
    }

    QString formText(const QString &field)
    {
        const QString answer = m_field.ask(QStringLiteral("text ") + field);
        return answer.startsWith(QStringLiteral("text ")) ? answer.mid(5) : QStringLiteral("<") + answer + QLatin1Char('>');
    }

    // The words the user hears last, once the companion has come to rest.
    QString lastWordsHeardAtRest(qsizetype ttsBefore)
    {
        if (!QTest::qWaitFor([&] { return ttsTexts().size() > ttsBefore; }, realTimeBound(30000)))
            return QString();
        QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Idle; }, realTimeBound(30000));
        return ttsTexts().last();
    }

    void startGtkField(const QStringList &arguments)
    {
        const QString missing = m_field.startGtkSearchField(arguments);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(m_field.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QVERIFY(waitForFocusedEditableField()); // the window has reached the accessibility registry
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_keyboard.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        QVERIFY(enableAccessibilityBus());

        QVERIFY(m_backend.start());
        m_home.setInfo(m_backend.infoIni());
        OltoDebugLog::shared();
        const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<AudioFeeder>(wav);
        m_feeder->start();

        m_companion = std::make_unique<CompanionManager>(nullptr);
        m_companion->start();
        QVERIFY(QTest::qWaitFor([&] { return m_companion->pushToTalkMonitor()->isRunning(); }, realTimeBound(10000)));
    }

    void cleanupTestCase()
    {
        m_companion.reset();
        if (m_feeder)
            m_feeder->stop();
        stopTarget();
        if (m_display)
            XCloseDisplay(m_display);
        m_keyboard.close();
    }

    void cleanup()
    {
        stopTarget();
        m_field.stop();
    }

    // xterm pastes PRIMARY with Shift+Insert and binds no Ctrl+Shift+V: the dictation demo's
    // tidied words arrive at the program running in it, and show on its screen. Named as a
    // terminal whose paste keys are not known, it gets the words typed key by key.
    void dictationIntoXtermTypesTheWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPastedFromPrimary");
        QTest::newRow("xterm") << "xterm" << true;
        QTest::newRow("typed into a terminal of unknown paste keys") << "Eterm" << false;
    }
    void dictationIntoXtermTypesTheWords()
    {
        QFETCH(QString, name);
        QFETCH(bool, isPastedFromPrimary);
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("needs xterm (scripts/setup-deps installs it)");
        const QString received = m_dir.filePath(name + QStringLiteral("-received.txt"));
        // The program in the terminal reads each key as it comes (no line editing) and keeps it;
        // the terminal echoes it, so a person sees it too.
        m_target.setProgram(QStringLiteral("xterm"));
        m_target.setArguments({QStringLiteral("-name"), name, QStringLiteral("-geometry"), QStringLiteral("70x8+100+100"),
                               QStringLiteral("-e"),
                               QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                               QStringLiteral("stty -icanon min 1 time 0; exec cat > \"$0\""), received});
        m_target.start();
        QVERIFY(m_target.waitForStarted());
        Window xterm = 0;
        QVERIFY(QTest::qWaitFor([&] { return (xterm = windowOfClass(m_display, DefaultRootWindow(m_display), name.toLatin1())); },
                                realTimeBound(10000)));
        XWindowAttributes attributes{};
        QVERIFY(QTest::qWaitFor(
            [&] { return XGetWindowAttributes(m_display, xterm, &attributes) && attributes.map_state == IsViewable; },
            realTimeBound(10000)));
        XSetInputFocus(m_display, xterm, RevertToParent, CurrentTime);
        XSync(m_display, False);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(received); }, realTimeBound(10000)));

        // An earlier selection: pasted in place of the words unless Olto replaces it first.
        const QString stale = QStringLiteral("selected earlier");
        QGuiApplication::clipboard()->setText(stale, QClipboard::Selection);
        const QString expected = QStringLiteral("Meet me at 6 pm by the station.");
        dictate(QStringLiteral("dictation"), [&] {
            QFile file(received);
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == expected;
        });
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), isPastedFromPrimary ? expected : stale);
        saveScreen(QStringLiteral("dictation-%1.png").arg(name.toLower()));
    }

    // A GTK line edit pastes with Ctrl+V. The words are the user's, never the caption of the
    // screenshot that the request carries before them.
    void dictationIntoAGtkFieldTypesTheWords()
    {
        startGtkField({});
        const localbackend::DemoReplies::Demo point = localbackend::DemoReplies::find(QStringLiteral("point")).value();
        // The words as the speech service heard them: with or without its capitals and marks.
        auto words = [](QString text) { return text.toLower().remove(QRegularExpression(QStringLiteral("[^\\w\\s]"))); };
        dictate(point.name, [&] { return words(m_field.ask(QStringLiteral("text"))) == words("text " + point.phrase); });
        saveScreen(QStringLiteral("dictation-gtk-field.png"));
    }

    // A window that pastes as most terminals do, with Ctrl+Shift+V: Olto's own Ctrl+Shift is the
    // dictation chord's keys, and must not be taken for the user pressing it again.
    void dictationIntoACtrlShiftVTerminalIsNotAnotherPress()
    {
        startGtkField({QStringLiteral("--terminal")});
        dictate(QStringLiteral("dictation"), [&] {
            return m_field.ask(QStringLiteral("text")) == QStringLiteral("text Meet me at 6 pm by the station.");
        });
    }

    // The words follow what the field already holds with a space, as typed words would.
    void dictationFollowsTheFieldsLastWord()
    {
        startForm(QStringLiteral("entry"));
        QCOMPARE(m_field.ask(QStringLiteral("set entry Hung owner test")), QStringLiteral("ok"));
        dictate(QStringLiteral("dictation"), [&] {
            return formText(QStringLiteral("entry")) == QStringLiteral("Hung owner test Meet me at 6 pm by the station.");
        });
        saveScreen(QStringLiteral("dictation-after-the-last-word.png"));
    }

    // The user clicks into another field of the same window while the words are on their way:
    // nothing is pasted anywhere, and Olto says so. A password never lands in the plain entry
    // (and is not left on the clipboard); plain words never land in the password entry (and
    // wait on the clipboard).
    void wordsGoOnlyToTheFieldTheyWereSaidFor_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("words");
        QTest::newRow("a password, then the plain entry") << "password" << "entry" << "S3cret-moved-d9";
        QTest::newRow("plain words, then the password entry") << "entry" << "password" << "Meet at six";
    }
    void wordsGoOnlyToTheFieldTheyWereSaidFor()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, words);
        startForm(from);
        QGuiApplication::clipboard()->setText(QStringLiteral("copied earlier"));
        QVERIFY(m_backend.playDemos(QStringLiteral("dictation")));
        m_backend.holdChat();
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = words;
        m_backend.queueChatTurn(turn);
        const qsizetype ttsBefore = ttsTexts().size();
        holdDictationChord();
        const bool isAsked = QTest::qWaitFor([&] { return m_backend.heldChatCount() == 1; }, realTimeBound(30000));
        if (isAsked)
            focusFormField(to);
        m_backend.releaseChat();
        m_backend.clearChatReplyQueue();
        QVERIFY(isAsked);
        QCOMPARE(lastWordsHeardAtRest(ttsBefore), QStringLiteral("The field changed, so nothing was pasted."));
        QCOMPARE(formText(QStringLiteral("entry")), QString());
        QCOMPARE(formText(QStringLiteral("password")), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 from == QLatin1String("password") ? QStringLiteral("copied earlier") : words);
        saveScreen(QStringLiteral("dictation-field-changed-%1.png").arg(from));
    }

    // A read-only view takes the paste keys and keeps its text: Olto says that nothing was
    // inserted instead of acknowledging it.
    void dictationIntoAReadOnlyViewIsNotAcknowledged()
    {
        startForm(QStringLiteral("view"));
        QVERIFY(m_backend.playDemos(QStringLiteral("dictation")));
        const qsizetype ttsBefore = ttsTexts().size();
        holdDictationChord();
        QCOMPARE(lastWordsHeardAtRest(ttsBefore), CompanionManager::dictationNotInsertedNotice());
        QCOMPARE(ttsTexts().size(), ttsBefore + 1);
        QCOMPARE(formText(QStringLiteral("view")), QStringLiteral("Read only notes"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Meet me at 6 pm by the station."));
    }
};

QTEST_MAIN(TestCompanionDictationDesktop)
#include "tst_companiondictationdesktop.moc"
