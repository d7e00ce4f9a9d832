// olto-test: desktop-with-wm timeout=660
// The real program dictating on a desktop with a window manager, the way a user meets it: the
// dictation chord held with XTest while the virtual microphone plays, the local backend as the
// speech service and the model. A two-line reply into a terminal running plain sh (xterm, which
// pastes PRIMARY with Shift+Insert, and a terminal that pastes CLIPBOARD with Ctrl+Shift+V) runs
// nothing and lands on one command line; a dictation into a password field leaves the clipboard
// as it was; a dictation into the panel's own key field lands there, with the panel kept and the
// terminal behind it untouched; a dictation while the panel has the keyboard on no field of it
// goes nowhere; and with no window holding the keyboard nothing is pasted and nothing is said.
#include "core/AppPaths.h"
#include "platform/AccessibilityReader.h"
#include "localbackend/LocalBackend.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/AudioFeeder.h"
#include "support/ChordHold.h"
#include "support/EarlierClipboard.h"
#include "support/ProcessProbe.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/X11WindowProperties.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QAudioDevice>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace olto;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

class TestDictationPasteDesktop : public QObject {
    Q_OBJECT

    test::SignedInOltoLaunch m_launch;
    test::TemporaryHome &m_home = m_launch.home();
    localbackend::LocalBackend &m_backend = m_launch.backend();
    QProcess &m_olto = m_launch.program();
    QString &m_output = m_launch.output();
    test::XTestKeyboard m_keyboard;
    test::XTestPointer m_pointer;
    std::unique_ptr<test::AudioFeeder> m_feeder;
    Display *m_display = nullptr;
    QProcess m_target;
    QTemporaryDir m_dir;
    QString m_debugLog; // the program's debug log, in the home it shares with this test

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    QString output()
    {
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        return m_output;
    }

    qsizetype ttsCount() { return m_backend.http().requestsTo(QStringLiteral("/tts")).size(); }

    qint64 focusedPid() { return test::focusedProcessId(m_display); }

    void press(unsigned long keysym)
    {
        m_keyboard.key(keysym, true);
        m_keyboard.key(keysym, false);
    }

    void shoot(const QString &name)
    {
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
            test::ViewTestHarness::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Holds Ctrl+Shift until the speech service has heard some of the voice, with `transcript` as
    // what it heard and `reply` as what the model makes of it; then lets go, also when it heard
    // nothing, so a failure leaves no key held.
    void dictate(const QString &transcript, const QString &reply)
    {
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = reply;
        m_backend.queueChatTurn(turn);
        QVERIFY2(test::holdDictationChordUntilHeard(m_backend, m_keyboard, transcript), qPrintable(output().right(1500)));
        // The model has answered once its reply is used up.
        QVERIFY2(QTest::qWaitFor([&] { return m_backend.queuedChatReplyCount() == 0; }, test::realTimeBound(30000)),
                 qPrintable(output().right(1500)));
    }

    // The interactions the program's debug log has seen end.
    qsizetype endedInteractions() const
    {
        QFile log(m_debugLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).count(QStringLiteral("■ END ")) : 0;
    }

    // A dictation that is pasted nowhere: the console says so with `line`, nothing is said, and
    // the reply waits on the clipboard.
    void dictateIntoNowhere(const QString &transcript, const QString &reply, const QString &line)
    {
        const qsizetype ttsBefore = ttsCount();
        const qsizetype endedBefore = endedInteractions();
        m_output.clear();
        dictate(transcript, reply);
        QVERIFY2(waitForOutputLine(line), qPrintable(output().right(1500)));
        // An acknowledgement is spoken before the interaction ends: once it has ended, any that
        // was asked for has reached the speech service.
        QVERIFY2(QTest::qWaitFor([&] { return endedInteractions() > endedBefore; }, test::realTimeBound(20000)),
                 qPrintable(m_debugLog + "\n" + output().right(1500)));
        QCOMPARE(ttsCount(), ttsBefore);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(QClipboard::Clipboard), reply, test::realTimeBound(5000));
    }

    // Waits until the companion has dealt with the reply: pasted (or not) and come to rest.
    bool waitForOutputLine(const QString &line, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return output().contains(line); }, test::realTimeBound(ms));
    }

    // xterm running plain sh in the test's folder, named `instance`; extra arguments first.
    // Gives it the keyboard with a click, as a user would.
    void startOlto()
    {
        QVERIFY(m_launch.launch());
        QVERIFY2(waitForOutputLine(QStringLiteral("screenContent: true, onboarded: true"), 30000),
                 qPrintable(output().right(900)));
        // The launch panel comes and goes with a click on the desktop.
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), test::realTimeBound(10000));
        m_pointer.click(QPoint(screen().width() - 200, screen().height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), test::realTimeBound(10000));
    }

    void startTerminal(const QString &instance, const QStringList &extra = {})
    {
        m_target.setProgram(QStringLiteral("xterm"));
        m_target.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        // Its only start-up file says that it reads its commands now.
        const QString startUp = m_dir.filePath(QStringLiteral(".sh-start-up"));
        const QString reading = m_dir.filePath(QStringLiteral(".sh-reading"));
        QFile::remove(reading);
        {
            QFile file(startUp);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("touch '" + QFile::encodeName(reading) + "'\n");
        }
        env.insert(QStringLiteral("ENV"), startUp);
        m_target.setProcessEnvironment(env);
        m_target.setArguments(extra + QStringList{QStringLiteral("-name"), instance, QStringLiteral("-geometry"),
                                                  QStringLiteral("80x10+200+300"), QStringLiteral("-e"),
                                                  QStringLiteral("/bin/sh")});
        m_target.start();
        QVERIFY(m_target.waitForStarted(test::realTimeBound(10000)));
        Window terminal = 0;
        QVERIFY(QTest::qWaitFor([&] { return (terminal = test::windowOfClass(m_display, DefaultRootWindow(m_display), instance.toLatin1())); },
                                test::realTimeBound(10000)));
        XWindowAttributes attributes{};
        QVERIFY(QTest::qWaitFor(
            [&] { return XGetWindowAttributes(m_display, terminal, &attributes) && attributes.map_state == IsViewable; },
            test::realTimeBound(10000)));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(reading); }, test::realTimeBound(10000)));
        m_pointer.click(QPoint(200 + 100, 300 + 60));
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_target.processId(), test::realTimeBound(5000));
    }

    void stopTarget()
    {
        if (m_target.state() == QProcess::NotRunning)
            return;
        m_target.closeWriteChannel();
        ::kill(pid_t(m_target.processId()), SIGTERM);
        if (!m_target.waitForFinished(test::realTimeBound(3000))) {
            m_target.kill();
            m_target.waitForFinished(test::realTimeBound(3000));
        }
    }

    bool exists(const QString &name) { return QFile::exists(m_dir.filePath(name)); }

    // Back in the terminal of startTerminal, given the keyboard with a click: its command line is
    // empty. Had "touch leaked" reached it, Return would make that file.
    void verifyTerminalGotNothing()
    {
        m_pointer.click(QPoint(200 + 100, 300 + 60));
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_target.processId(), test::realTimeBound(5000));
        press(XK_Return);
        // sh runs its lines in order: once this one has run, the one before it has too.
        for (QChar c : QStringLiteral("touch checked"))
            press(c.unicode());
        press(XK_Return);
        QTRY_VERIFY_WITH_TIMEOUT(exists(QStringLiteral("checked")), test::realTimeBound(5000));
        QVERIFY2(!exists(QStringLiteral("leaked")), "the words reached the terminal");
    }

    // What a click on the tray icon sends: the tray asks the item to activate at the click.
    void clickTrayIcon(QPoint at)
    {
        QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher);
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        QVERIFY2(!items.isEmpty(), "no tray item");
        const QString id = items.constFirst();
        const int slash = id.indexOf(QLatin1Char('/'));
        const QString service = slash < 0 ? id : id.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : id.mid(slash);
        QDBusInterface item(service, path, QStringLiteral("org.kde.StatusNotifierItem"));
        item.call(QStringLiteral("Activate"), at.x(), at.y());
    }

    bool isPanelShown()
    {
        for (unsigned long window : test::windowProperty32(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW)) {
            XWindowAttributes attributes{};
            const auto pid = test::windowProperty32(m_display, Window(window), "_NET_WM_PID", XA_CARDINAL);
            if (pid.isEmpty() || qint64(pid.constFirst()) != m_olto.processId())
                continue;
            if (test::windowName(m_display, Window(window)) == "Olto"
                && XGetWindowAttributes(m_display, Window(window), &attributes) && attributes.map_state == IsViewable)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("needs xterm (scripts/setup-deps installs it)");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        if (test::windowProperty32(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty())
            QSKIP("needs the desktop session's window manager (scripts/desktop-session --wm)");
        const QString missing = m_launch.prepare();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        m_debugLog = AppPaths::logsDir() + QStringLiteral("/olto-debug.log");

        const QString wav = m_home.path() + QStringLiteral("/tone.wav");
        QVERIFY(test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<test::AudioFeeder>(wav);
        m_feeder->start();

        startOlto();
    }


    void cleanup() { stopTarget(); }

    void cleanupTestCase()
    {
        stopTarget();
        m_launch.stop();
        if (m_feeder)
            m_feeder->stop();
        if (m_display)
            XCloseDisplay(m_display);
        m_pointer.close();
        m_keyboard.close();
    }

    // The model's reply comes in two lines. Pasted as it came, sh would run the first at once
    // (plain sh has no bracketed paste). Both lines wait on one command line instead, and run as
    // one command when the user presses Return: touch then makes a file named "touch" too.
    void twoLineDictationIntoATerminalRunsNothing_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("xterm: Shift+Insert from PRIMARY") << "xterm" << QStringList();
        // xterm made to paste CLIPBOARD with Ctrl+Shift+V, and named as a terminal that does.
        QTest::newRow("Ctrl+Shift+V terminal")
            << "xfce4-terminal"
            << QStringList{QStringLiteral("-class"), QStringLiteral("Xfce4-terminal"), QStringLiteral("-xrm"),
                           QStringLiteral("*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)")};
    }
    void twoLineDictationIntoATerminalRunsNothing()
    {
        QFETCH(QString, instance);
        QFETCH(QStringList, arguments);
        for (const char *name : {"first-ran", "second-ran", "touch"})
            QFile::remove(m_dir.filePath(QLatin1String(name)));
        startTerminal(instance, arguments);
        const qsizetype ttsBefore = ttsCount();
        m_output.clear();
        dictate(QStringLiteral("touch first ran then touch second ran"), QStringLiteral("touch first-ran\ntouch second-ran"));
        // "Done" is said once the paste was sent.
        QVERIFY2(QTest::qWaitFor([&] { return ttsCount() > ttsBefore; }, test::realTimeBound(20000)),
                 qPrintable(output().right(1500)));
        QTest::qWait(test::realTimeBound(1000)); // what the shell would run, it runs at once
        shoot(QStringLiteral("dictation-two-lines-") + instance);
        QVERIFY2(!exists(QStringLiteral("first-ran")), "the first line ran as a command");
        QVERIFY(!exists(QStringLiteral("second-ran")));
        press(XK_Return);
        QTRY_VERIFY_WITH_TIMEOUT(exists(QStringLiteral("second-ran")), test::realTimeBound(5000));
        QVERIFY(exists(QStringLiteral("first-ran")));
        QVERIFY2(exists(QStringLiteral("touch")), "the two lines did not run as one command");
    }

    // The secret is the field's, and nobody else's: afterwards CLIPBOARD holds again what the user
    // had copied (rich text and all, from this process), nothing of the secret is offered in any
    // format, and PRIMARY was never touched.
    void dictationIntoAPasswordFieldLeavesTheClipboard()
    {
        test::EarlierClipboard::put();
        QGuiApplication::clipboard()->setText(QStringLiteral("selected earlier"), QClipboard::Selection);

        test::TargetWindowProcess target;
        const QString missing = target.startGtkSearchField({QStringLiteral("--password")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), target.processId(), test::realTimeBound(5000));
        // The window has reached the accessibility registry.
        QTRY_VERIFY_WITH_TIMEOUT(!test::accessibleElementsOf(target.processId()).isEmpty(), test::realTimeBound(10000));

        const QString secret = QStringLiteral("hunter2-Secret");
        m_output.clear();
        dictate(QStringLiteral("hunter two secret"), secret);
        QTRY_COMPARE_WITH_TIMEOUT(target.ask(QStringLiteral("text")), QStringLiteral("text ") + secret, test::realTimeBound(20000));
        const QString clipboardFault = test::EarlierClipboard::heldAgainWithout(secret);
        QVERIFY2(clipboardFault.isEmpty(), qPrintable(clipboardFault));
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("selected earlier"));
        QVERIFY(!output().contains(secret));
    }

    // The panel's key field has the keyboard when the chord goes down: the panel stays, the words
    // go into the field (its Save then stores them), and the terminal behind it gets nothing.
    void dictationIntoOurOwnKeyFieldLandsThere()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("leaked")));
        QFile::remove(m_dir.filePath(QStringLiteral("checked")));
        startTerminal(QStringLiteral("xterm"));
        clickTrayIcon(QPoint(screen().right() - 120, screen().bottom() - 16));
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), test::realTimeBound(10000));
        const QRect settings = test::settledAccessibleElementRect(m_olto.processId(), QStringLiteral("Settings"),
                                                                  QStringLiteral("AXButton"));
        QVERIFY2(!settings.isEmpty(), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        m_pointer.click(settings.center());
        const QRect keyField = test::settledAccessibleElementRect(m_olto.processId(), QStringLiteral("Anthropic API key"),
                                                                  QStringLiteral("AXTextField"));
        QVERIFY2(!keyField.isEmpty(), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        m_pointer.click(keyField.center());
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));

        const qsizetype ttsBefore = ttsCount();
        m_output.clear();
        // Pasted onto the shell's command line instead, Return would make a file.
        dictate(QStringLiteral("touch leaked"), QStringLiteral("touch leaked"));
        QVERIFY2(QTest::qWaitFor([&] { return ttsCount() > ttsBefore; }, test::realTimeBound(20000)),
                 qPrintable(output().right(1500)));
        QVERIFY(isPanelShown());
        QCOMPARE(focusedPid(), m_olto.processId());
        shoot(QStringLiteral("dictation-own-key-field"));
        const QRect save = test::accessibleElementRect(m_olto.processId(), QStringLiteral("Save Anthropic key"), QStringLiteral("AXButton"));
        QVERIFY2(!save.isEmpty(), qPrintable(test::accessibleTreeSummary(m_olto.processId())));
        m_pointer.click(save.center());
        // The click reaches the panel through the X server, and the page then changes.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !test::accessibleElementRect(m_olto.processId(), QStringLiteral("Your key is set"), QString()).isEmpty(),
            qPrintable(test::accessibleTreeSummary(m_olto.processId())), test::realTimeBound(5000));

        press(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), test::realTimeBound(5000));
        verifyTerminalGotNothing();
    }

    // The panel has the keyboard, but no field of it does: just opened on Home from the tray, or
    // with the skill form's Category combo box focused. The panel stays, the words go on the
    // clipboard and nowhere else (the terminal behind gets nothing), and nothing is said.
    // Also after the skill form was left with its Name field holding the keyboard, whichever way
    // (Escape, Cancel, the Back to Home tab): the keyboard went on to what is shown, and no hidden
    // field gets the words.
    void dictationWhileThePanelHasTheKeyboardGoesNowhere_data()
    {
        QTest::addColumn<bool>("onSkillCategory");
        QTest::addColumn<QString>("leaveFormBy"); // empty: the form stays
        QTest::newRow("Home, opened from the tray") << false << QString();
        QTest::newRow("the skill form's Category") << true << QString();
        QTest::newRow("the skill form left with Escape") << true << QStringLiteral("Escape");
        QTest::newRow("the skill form left with Cancel") << true << QStringLiteral("Cancel");
        QTest::newRow("the skill form left by the Back to Home tab") << true << QStringLiteral("Back to Home");
    }
    void dictationWhileThePanelHasTheKeyboardGoesNowhere()
    {
        QFETCH(bool, onSkillCategory);
        QFETCH(QString, leaveFormBy);
        // Each case from a program just started: a second opening from the tray after the first
        // case's dictation and the click in the terminal can lose the keyboard and close again.
        test::stopProgram(m_olto);
        startOlto();
        QFile::remove(m_dir.filePath(QStringLiteral("leaked")));
        QFile::remove(m_dir.filePath(QStringLiteral("checked")));
        startTerminal(QStringLiteral("xterm"));
        const qint64 pid = m_olto.processId();
        auto clickOn = [&](const QString &name, const QString &role) {
            const QRect rect = test::settledAccessibleElementRect(pid, name, role);
            QVERIFY2(!rect.isEmpty(), qPrintable(name + QLatin1Char('\n') + test::accessibleTreeSummary(pid)));
            m_pointer.click(rect.center());
        };
        clickTrayIcon(QPoint(screen().right() - 120, screen().bottom() - 16));
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), test::realTimeBound(10000));
        // The panel comes back on the page it was left on (Home has the Settings button, other
        // pages a Home tab): from Home, closed, it opens on Home.
        bool isOnHome = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            (isOnHome = !test::accessibleElementRect(pid, QStringLiteral("Settings"), QStringLiteral("AXButton"), 0).isEmpty())
                || !test::accessibleElementRect(pid, QStringLiteral("Home"), QStringLiteral("AXTab"), 0).isEmpty(),
            test::realTimeBound(10000));
        if (!isOnHome) {
            clickOn(QStringLiteral("Home"), QStringLiteral("AXTab"));
            QVERIFY(!test::settledAccessibleElementRect(pid, QStringLiteral("Settings"), QStringLiteral("AXButton")).isEmpty());
            press(XK_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), test::realTimeBound(5000));
            m_pointer.click(QPoint(200 + 100, 300 + 60));
            QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_target.processId(), test::realTimeBound(5000));
            clickTrayIcon(QPoint(screen().right() - 120, screen().bottom() - 16));
            QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), test::realTimeBound(10000));
        }
        if (!onSkillCategory) {
            QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), pid, test::realTimeBound(5000));
        } else {
            // The clicks through the pages give the panel the keyboard if it did not have it.
            clickOn(QStringLiteral("Settings"), QStringLiteral("AXButton"));
            clickOn(QStringLiteral("Skills Reusable instructions that shape Olto and its agents"), QStringLiteral("AXButton"));
            clickOn(QStringLiteral("Create a skill"), QString());
            auto focusedName = [] {
                const FocusedElementLookup lookup = AccessibilityReader::shared().focusedElement();
                return lookup.element ? lookup.element->roleName + QLatin1Char('/') + lookup.element->name : QString();
            };
            if (leaveFormBy.isEmpty()) {
                clickOn(QStringLiteral("Instructions"), QString());
                // The step back starts from the instructions once they have the keyboard.
                QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("text/Instructions"), test::realTimeBound(5000));
                // One step back from the instructions is the Category combo box, reached by the keyboard.
                m_keyboard.key(XK_Shift_L, true);
                press(XK_Tab);
                m_keyboard.key(XK_Shift_L, false);
                QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("combo box/Category"), test::realTimeBound(5000));
            } else {
                clickOn(QStringLiteral("Name"), QStringLiteral("AXTextField"));
                QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("text/Name"), test::realTimeBound(5000));
                if (leaveFormBy == QLatin1String("Escape")) {
                    press(XK_Escape);
                } else {
                    // Cancel sits under the form's fields: the wheel over the form brings it into
                    // view (past the form's end it does nothing), and leaves the keyboard in Name.
                    if (leaveFormBy == QLatin1String("Cancel")) {
                        const QRect name = test::accessibleElementRect(pid, QStringLiteral("Name"), QStringLiteral("AXTextField"));
                        for (int notch = 0; notch < 15; ++notch)
                            m_pointer.click(name.center(), 5);
                    }
                    clickOn(leaveFormBy, QStringLiteral("AXButton"));
                }
                // The form is gone from the screen, and with it the keyboard from its fields.
                QTRY_VERIFY_WITH_TIMEOUT(test::accessibleElementRect(pid, QStringLiteral("Name"), QStringLiteral("AXTextField"), 0).isEmpty(),
                                         test::realTimeBound(5000));
                QTRY_VERIFY_WITH_TIMEOUT(!focusedName().startsWith(QLatin1String("text/")), test::realTimeBound(5000));
            }
        }
        QCOMPARE(focusedPid(), m_olto.processId());
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char('\''));
        shoot(QStringLiteral("dictation-panel-without-field-before-") + shot);

        // Pasted onto the shell's command line instead, Return would make a file.
        dictateIntoNowhere(QStringLiteral("touch leaked"), QStringLiteral("touch leaked"),
                           QStringLiteral("⚠️ Dictation: no text field has the keyboard — the text is on the clipboard"));
        QVERIFY(isPanelShown());
        QCOMPARE(focusedPid(), m_olto.processId());
        // No field of the program holds the words, shown or hidden.
        for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(pid))
            QVERIFY2(!e.value.contains(QLatin1String("leaked")),
                     qPrintable(e.role + QLatin1Char(' ') + e.name + (e.isHidden ? " (not shown)" : "") + " holds: " + e.value));
        shoot(QStringLiteral("dictation-panel-without-field-after-") + shot);
        verifyTerminalGotNothing(); // the click in it lets the panel go
    }

    // A click on the empty desktop leaves no window with the keyboard: the paste keys would go
    // nowhere, so none are sent and "done" is not said; the console says where the text is.
    void dictationWithNoFocusedWindowSaysNothing()
    {
        m_pointer.click(QPoint(screen().width() - 200, screen().height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), 0, test::realTimeBound(5000));
        dictateIntoNowhere(QStringLiteral("meet me at six"), QStringLiteral("Meet me at 6."),
                           QStringLiteral("⚠️ Dictation: no window has the keyboard — the text is on the clipboard"));
    }
};

QTEST_MAIN(TestDictationPasteDesktop)
#include "tst_dictationpastedesktop.moc"
