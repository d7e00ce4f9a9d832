// olto-test: desktop-with-panel timeout=360
// The real program on a user's desktop (openbox, and a panel along the bottom with a tray and a
// window list): the tray panel stays while it is used. Opened from the tray it takes the keyboard
// and survives a slow trip up from the tray; keys typed into it never reach the application
// behind it, wherever the pointer goes; a confirmation that waits survives the pointer leaving,
// and comes back on hovering the notch after the user hid it. None of our floating windows shows
// in the taskbar or the pager. Launching the program again gives the shown panel the keyboard.
// A panel Olto opened itself (a confirmation) takes the keyboard from a tray click, and hides on
// the next one. A guided step's mark and label stay drawn while the step waits for its click.
#include "app/OltoCursorColor.h"
#include "localbackend/LocalBackend.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/AudioFeeder.h"
#include "support/ChordHold.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TestEnvironment.h"
#include "support/TypingWindow.h"
#include "support/ViewTestHarness.h"
#include "support/X11WindowProperties.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QAudioDevice>
#include <QDBusInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMediaDevices>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The size of the first screenshot of the request's latest user message with an image.
QSize screenshotSizeOf(const QJsonObject &chatRequest)
{
    const QJsonArray messages = chatRequest.value(QStringLiteral("messages")).toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        for (const QJsonValue &block : messages.at(i).toObject().value(QStringLiteral("content")).toArray()) {
            if (block.toObject().value(QStringLiteral("type")).toString() != QLatin1String("image"))
                continue;
            const QByteArray data = block.toObject().value(QStringLiteral("source")).toObject().value(QStringLiteral("data")).toString().toLatin1();
            return QImage::fromData(QByteArray::fromBase64(data)).size();
        }
    }
    return {};
}

// Pixels of the companion's blue (its cursor, and the bubble its labels are written on) inside `area`.
int bluePixelsIn(const QImage &shot, const QRect &area)
{
    const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - blue.red()) <= 30 && std::abs(c.green() - blue.green()) <= 30
                     && std::abs(c.blue() - blue.blue()) <= 30;
        }
    }
    return count;
}
} // namespace

class TestPanelStaysDesktop : public QObject {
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
    test::TypingWindow m_editor;
    // Every window of ours the window manager showed, by title, with its states when last seen.
    QMap<QByteArray, QList<unsigned long>> m_seenWindowStates;

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
    QPoint notch() const { return QPoint(screen().center().x(), 8); }

    // The top-level windows the window manager manages (its client list), shown now.
    QList<Window> shownClients()
    {
        QList<Window> shown;
        for (unsigned long window : test::windowProperty32(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW)) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_display, Window(window), &attributes) && attributes.map_state == IsViewable)
                shown << Window(window);
        }
        return shown;
    }

    qint64 pidOf(Window window)
    {
        const auto pid = test::windowProperty32(m_display, window, "_NET_WM_PID", XA_CARDINAL);
        return pid.isEmpty() ? 0 : qint64(pid.constFirst());
    }

    // Notes the states of every shown window of ours; gives the panel window (titled "Olto") or 0.
    Window shownPanel()
    {
        Window panel = 0;
        for (Window window : shownClients()) {
            if (pidOf(window) != m_olto.processId())
                continue;
            const QByteArray name = test::windowName(m_display, window);
            m_seenWindowStates.insert(name, test::windowProperty32(m_display, window, "_NET_WM_STATE", XA_ATOM));
            if (name == "Olto")
                panel = window;
        }
        return panel;
    }

    Window focusedWindow()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    }

    // The process whose top-level window has the keyboard (the focus may sit on a child of it).
    qint64 focusedPid()
    {
        Window window = focusedWindow();
        while (window && window != DefaultRootWindow(m_display)) {
            if (const qint64 pid = pidOf(window))
                return pid;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            window = parent;
        }
        return 0;
    }

    void type(const QString &keys)
    {
        for (QChar c : keys) {
            m_keyboard.key(c.unicode(), true);
            m_keyboard.key(c.unicode(), false);
        }
    }

    void press(unsigned long keysym)
    {
        m_keyboard.key(keysym, true);
        m_keyboard.key(keysym, false);
    }

    // Whether the panel stays shown through `ms` of real time (a panel that wrongly closes does so
    // after 1 s; a slow machine only gives it longer to show that).
    bool panelStaysFor(int ms)
    {
        return !QTest::qWaitFor([&] { return !shownPanel(); }, ms);
    }

    // Walks the pointer from `from` to `to` in small steps over `ms`, as a hand moves.
    void walkPointer(QPoint from, QPoint to, int ms)
    {
        constexpr int steps = 25;
        for (int i = 1; i <= steps; ++i) {
            m_pointer.moveTo(from + (to - from) * i / steps);
            QTest::qWait(ms / steps);
        }
    }

    QString treeSummary() { return test::accessibleTreeSummary(m_olto.processId()); }

    // Our shown windows that the window list would show (no SKIP_TASKBAR or no SKIP_PAGER), each
    // as "title: its states".
    QStringList windowsOfOursInTheWindowList()
    {
        const Atom skipTaskbar = XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        const Atom skipPager = XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False);
        QStringList listed;
        // One look at the server: read in steps, a window that a screen read withdraws in between
        // would show as listed and shown from before with the states the window manager deleted
        // after, a picture no taskbar ever sees.
        XGrabServer(m_display);
        const auto ungrab = qScopeGuard([this] {
            XUngrabServer(m_display);
            XFlush(m_display);
        });
        for (Window window : shownClients()) {
            if (pidOf(window) != m_olto.processId())
                continue;
            const QList<unsigned long> states = test::windowProperty32(m_display, window, "_NET_WM_STATE", XA_ATOM);
            if (states.contains(skipTaskbar) && states.contains(skipPager))
                continue;
            QStringList names;
            for (unsigned long state : states) {
                char *name = XGetAtomName(m_display, Atom(state));
                names << QString::fromLatin1(name ? name : "?");
                if (name)
                    XFree(name);
            }
            listed << QString::fromUtf8(test::windowName(m_display, window)) + QStringLiteral(": ") + names.join(QLatin1Char(' '));
        }
        return listed;
    }

    QRect named(const QString &name, const QString &role = QStringLiteral("AXButton"), int timeoutMs = 10000)
    {
        return test::accessibleElementRect(m_olto.processId(), name, role, timeoutMs);
    }

    void shoot(const QString &name)
    {
        const QImage shot = grabScreen();
        QVERIFY(shot.save(test::ViewTestHarness::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // What a click on the tray icon sends: the tray asks the item to activate at the click.
    void clickTrayIcon(QPoint at)
    {
        m_pointer.moveTo(at);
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

    // A click on the tray icon as the program sees it on a real desktop: the press lands on the
    // tray's own window (a click outside the panel, to our monitors) before the tray asks the
    // item to activate. The press goes to an empty stretch of the bar, so the tray sends nothing
    // of its own.
    void pressOnTheBarThenClickTrayIcon(QPoint at)
    {
        m_pointer.click(QPoint(screen().center().x() + 200, screen().bottom() - 16));
        QTest::qWait(50);
        clickTrayIcon(at);
    }

    // Closes whatever panel is shown with a click into the editor (a click outside), which then
    // has the keyboard.
    void closePanelIntoTheEditor()
    {
        m_pointer.click(m_editor.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(10000));
        QTRY_VERIFY(m_editor.isActive());
        m_editor.text.clear();
    }

    // An agent task whose first command writes `file` (a command that waits for Allow or Deny),
    // then ends with `closing`.
    void queueNoteTask(const QString &file, const QString &closing)
    {
        localbackend::LocalBackend::ChatTurn call;
        call.text = QStringLiteral("I'll write that note.");
        call.toolCalls = {{QStringLiteral("toolu_note"), QStringLiteral("bash"),
                           QJsonObject{{"command", QStringLiteral("printf 'x\\n' > '%1'").arg(file)}}}};
        call.stopReason = QStringLiteral("tool_use");
        localbackend::LocalBackend::ChatTurn done;
        done.text = closing;
        m_backend.queueChatTurn(call);
        m_backend.queueChatTurn(done);
    }

    void holdChord(const QString &transcript)
    {
        QVERIFY2(test::holdChordUntilHeard(m_backend, m_keyboard, transcript), qPrintable(m_output.right(900)));
    }

    // Asks, by a hold with the pointer over the editor, for a note task (see queueNoteTask), and
    // waits until its command's Allow or Deny shows in the panel.
    void holdUntilConfirmationShows(const QString &file, const QString &closing, const QString &transcript)
    {
        queueNoteTask(file, closing);
        m_pointer.moveTo(m_editor.geometry().center());
        holdChord(transcript);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!named(QStringLiteral("Deny"), QStringLiteral("AXButton"), 30000).isEmpty(),
                 qPrintable(m_output.right(1500)));
        QTRY_VERIFY2(shownPanel(), qPrintable(m_output.right(1500)));
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        if (test::windowProperty32(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty())
            QSKIP("needs the desktop session's window manager (scripts/desktop-session --desktop)");
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        // A user who finished onboarding and granted everything: hover-out and clicks outside close then.
        const QString missing = m_launch.prepare();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        const QString wav = m_home.path() + QStringLiteral("/tone.wav");
        QVERIFY(test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<test::AudioFeeder>(wav);
        m_feeder->start();

        m_editor.setTitle(QStringLiteral("Editor"));
        m_editor.setGeometry(QRect(300, 400, 600, 400));
        m_editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_editor, test::realTimeBound(5000)));
        m_pointer.click(m_editor.geometry().center());
        QTRY_VERIFY(m_editor.isActive());

        QVERIFY(m_launch.launch());
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("screenContent: true, onboarded: true")), qPrintable(m_output.right(900)));
        // The launch panel: the app's own, so it stays, and leaves the keyboard with the editor.
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        QVERIFY(m_editor.isActive());
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(1500));
        closePanelIntoTheEditor();
    }

    // Each case starts with the panel closed and the editor typing, whatever the last one left.
    void init()
    {
        if (shownPanel())
            closePanelIntoTheEditor();
        m_pointer.click(m_editor.geometry().center());
        QTRY_VERIFY(m_editor.isActive());
        m_editor.text.clear();
    }

    void cleanupTestCase()
    {
        m_launch.stop();
        if (m_feeder)
            m_feeder->stop();
        if (m_display)
            XCloseDisplay(m_display);
        m_pointer.close();
        m_keyboard.close();
    }

    // The tray sits at the bottom, the panel opens at the top: a user's trip up takes seconds.
    void trayOpenedPanelSurvivesASlowTripAndTakesTheKeyboard()
    {
        const QPoint tray(screen().right() - 120, screen().bottom() - 16);
        clickTrayIcon(tray);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        // The keyboard is the panel's at once: no click into it first.
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));
        QTRY_VERIFY(!m_editor.isActive());

        walkPointer(tray, QPoint(screen().center().x(), 60), 2500);
        QVERIFY(shownPanel());
        // Out again, over the editor, for longer than a hover-opened panel would last.
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(2000));
        shoot(QStringLiteral("panel-olto-tray-opened"));
        type(QStringLiteral("x"));
        QTest::qWait(200);
        QCOMPARE(m_editor.text, QString());

        // Escape closes it straight away, and the keyboard goes back to the editor.
        press(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(5000));
        m_pointer.click(m_editor.geometry().center());
        QTRY_VERIFY(m_editor.isActive());
        m_editor.text.clear();
    }

    // Launching Olto again (from the applications menu) while hover has the panel open is the user
    // asking for it too: the shown panel takes the keyboard, and stays.
    void launchingAgainGivesAHoverOpenedPanelTheKeyboard()
    {
        m_pointer.moveTo(notch());
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        QTest::qWait(300);
        QVERIFY(m_editor.isActive());
        QProcess second;
        second.setProcessEnvironment(m_olto.processEnvironment());
        second.start(m_olto.program(), QStringList());
        QVERIFY(second.waitForFinished(test::realTimeBound(30000)));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(2000));
        type(QStringLiteral("y"));
        QTest::qWait(200);
        QCOMPARE(m_editor.text, QString());
        press(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(5000));
    }

    // A user typing a key into Settings nudges the pointer out of the panel: the panel stays and
    // every key lands in the field, none in the editor behind.
    void typedKeysStayInThePanel()
    {
        // Hover opens it without the keyboard: typing still reaches the editor.
        m_pointer.moveTo(notch());
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        type(QStringLiteral("a"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("a"));
        // Where the reveal leaves it: a click read while the panel still moves can miss it.
        const QRect settings = test::settledAccessibleElementRect(m_olto.processId(), QStringLiteral("Settings"),
                                                                  QStringLiteral("AXButton"));
        QVERIFY2(!settings.isEmpty(), qPrintable(treeSummary()));
        m_pointer.click(settings.center());
        const QRect keyField = test::settledAccessibleElementRect(m_olto.processId(), QStringLiteral("Anthropic API key"),
                                                                  QStringLiteral("AXTextField"));
        QVERIFY2(!keyField.isEmpty(), qPrintable(treeSummary()));
        m_pointer.click(keyField.center());
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));
        type(QStringLiteral("sk-ant-"));

        // The pointer drifts over the editor; the panel stays, and so does the keyboard.
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(2000));
        type(QStringLiteral("abcdef"));
        m_pointer.moveTo(m_editor.geometry().center() + QPoint(30, 30));
        QVERIFY(panelStaysFor(1500));
        type(QStringLiteral("ghij"));
        QTest::qWait(300);
        QCOMPARE(m_editor.text, QStringLiteral("a"));
        QCOMPARE(focusedPid(), m_olto.processId());
        // The field took them all: Save lights up (named once a key is typed).
        shoot(QStringLiteral("panel-settings-olto-typing-with-pointer-away"));

        closePanelIntoTheEditor();
        type(QStringLiteral("k"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("k"));
        m_editor.text.clear();
    }

    // A risky command waits for Allow or Deny: the panel stays while the pointer wanders, and
    // after the user hid it, hovering the notch brings it back, still waiting.
    void waitingConfirmationSurvivesThePointerLeaving()
    {
        holdUntilConfirmationShows(m_home.path() + QStringLiteral("/note.txt"),
                                   QStringLiteral("All done. [REMEMBER: Ada keeps notes in her home folder.]"),
                                   QStringLiteral("Write a note into my home folder."));
        if (QTest::currentTestFailed())
            return;
        const QRect allow = named(QStringLiteral("Allow"));
        m_pointer.moveTo(allow.center());
        QTest::qWait(200);
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(2500));
        QVERIFY(!named(QStringLiteral("Allow"), QStringLiteral("AXButton"), 0).isEmpty());
        shoot(QStringLiteral("panel-agenttask-olto-waiting-pointer-away"));

        // Hidden by the user, brought back by the notch; still waiting, it stays again.
        closePanelIntoTheEditor();
        m_pointer.moveTo(notch());
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        m_pointer.moveTo(m_editor.geometry().center());
        QVERIFY(panelStaysFor(2000));
        const QRect deny = named(QStringLiteral("Deny"));
        QVERIFY2(!deny.isEmpty(), qPrintable(treeSummary()));
        m_pointer.click(deny.center());
        // The reply ends with a fact to remember: its toast comes up (seen for the next test).
        const bool seen = QTest::qWaitFor([&] {
            shownPanel();
            return m_seenWindowStates.contains("Olto toast");
        }, test::realTimeBound(20000));
        QVERIFY2(seen, qPrintable(QString::fromUtf8(m_seenWindowStates.keys().join(", ")) + "\n" + m_output.right(1500)));
    }

    // Our floating windows stay out of the taskbar, the pager and the window cycle: every one the
    // test saw shown (the panel and a toast at least).
    void noWindowOfOursLacksSkipTaskbar()
    {
        clickTrayIcon(QPoint(screen().right() - 120, screen().bottom() - 16));
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        shoot(QStringLiteral("desktop-olto-taskbar"));
        const Atom skipTaskbar = XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        const Atom skipPager = XInternAtom(m_display, "_NET_WM_STATE_SKIP_PAGER", False);
        QVERIFY(m_seenWindowStates.contains("Olto"));
        QVERIFY(m_seenWindowStates.contains("Olto toast"));
        for (auto it = m_seenWindowStates.cbegin(); it != m_seenWindowStates.cend(); ++it) {
            QVERIFY2(it.value().contains(skipTaskbar), it.key().constData());
            QVERIFY2(it.value().contains(skipPager), it.key().constData());
        }
        // Opened from the tray, it has the keyboard, so Escape reaches it.
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));
        press(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(5000));
    }

    // A risky command opens the panel by itself, leaving the keyboard with the editor. A tray
    // click, the keyboard user's way to reach it, gives it the keyboard instead of hiding it; the
    // next tray click hides it, and the one after brings it back, still waiting.
    void trayClickGivesAnAutoOpenedConfirmationTheKeyboard()
    {
        const QString file = m_home.path() + QStringLiteral("/second-note.txt");
        holdUntilConfirmationShows(file, QStringLiteral("Okay, I left it."),
                                   QStringLiteral("Write another note into my home folder."));
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(300);
        QVERIFY(m_editor.isActive());

        const QPoint tray(screen().right() - 120, screen().bottom() - 16);
        pressOnTheBarThenClickTrayIcon(tray);
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), m_olto.processId(), test::realTimeBound(5000));
        QVERIFY2(panelStaysFor(1500), qPrintable(QString::fromUtf8(m_olto.readAllStandardOutput()).right(1500)));
        QVERIFY(!named(QStringLiteral("Deny"), QStringLiteral("AXButton"), 0).isEmpty());
        m_editor.text.clear(); // what the hold's copy of a selection typed there
        type(QStringLiteral("x"));
        QTest::qWait(200);
        QCOMPARE(m_editor.text, QString());
        shoot(QStringLiteral("panel-agenttask-olto-confirmation-tray-keyboard"));

        pressOnTheBarThenClickTrayIcon(tray);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(5000));

        pressOnTheBarThenClickTrayIcon(tray);
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        // Clicked once the panel's reveal has brought it to rest.
        const QRect deny = test::settledAccessibleElementRect(m_olto.processId(), QStringLiteral("Deny"),
                                                              QStringLiteral("AXButton"));
        QVERIFY2(!deny.isEmpty(), qPrintable(treeSummary()));
        m_pointer.click(deny.center());
        // Denied: the task goes on to its last turn and ends.
        const bool ended = QTest::qWaitFor([&] { return m_backend.queuedChatReplyCount() == 0; },
                                           test::realTimeBound(15000));
        if (!ended)
            shoot(QStringLiteral("panel-agenttask-olto-confirmation-deny-missed"));
        QVERIFY2(ended, qPrintable(QString::fromUtf8(m_olto.readAllStandardOutput()).right(1500)));
        QVERIFY(!QFile::exists(file));
    }

    // A guided step waits for the user's click ("Your turn"): its label stays drawn beside the
    // marked spot long after the words that came with it were spoken, for a user who looked away,
    // and goes once the spot is clicked.
    void waitingStepKeepsItsLabelLongAfterTheSpeech()
    {
        m_pointer.moveTo(m_editor.geometry().bottomLeft() + QPoint(20, -20));
        m_backend.holdChat();
        holdChord(QStringLiteral("Show me around, step by step."));
        if (QTest::currentTestFailed()) {
            m_backend.releaseChat();
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.heldChatCount() == 1, test::realTimeBound(30000));
        // The step is placed on the screenshot Olto sent, a quarter down the screen's right side,
        // over nothing but the desktop.
        const QSize shot = screenshotSizeOf(m_backend.http().requestsTo(QStringLiteral("/chat")).last().json().object());
        QVERIFY(!shot.isEmpty());
        const QPoint spot(screen().width() * 3 / 4, screen().height() / 4);
        localbackend::LocalBackend::ChatTurn step;
        step.text = QStringLiteral("Let's start up here.");
        step.toolCalls = {{QStringLiteral("toolu_step"), QStringLiteral("request_user_step"),
                           QJsonObject{{"x", qRound(0.75 * shot.width())},
                                       {"y", qRound(0.25 * shot.height())},
                                       {"label", QStringLiteral("Click the clock for a calendar")},
                                       {"wait_for", QStringLiteral("click")}}}};
        step.stopReason = QStringLiteral("tool_use");
        localbackend::LocalBackend::ChatTurn done;
        done.text = QStringLiteral("That's the tour.");
        const qsizetype speechBefore = m_backend.http().requestsTo(QStringLiteral("/tts")).size();
        m_backend.queueChatTurn(step);
        m_backend.queueChatTurn(done);
        m_backend.releaseChat();

        const QRect around(spot - QPoint(300, 120), QSize(600, 240));
        constexpr int labelDrawn = 1500; // the bubble of a label this long is several thousand
        const bool drawn = QTest::qWaitFor([&] { return bluePixelsIn(grabScreen(), around) > labelDrawn; },
                                           test::realTimeBound(30000));
        if (!drawn)
            shoot(QStringLiteral("desktop-olto-step-label-missing"));
        QVERIFY2(drawn, qPrintable(QString::fromUtf8(m_olto.readAllStandardOutput()).right(1500)));
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.http().requestsTo(QStringLiteral("/tts")).size() > speechBefore,
                                 test::realTimeBound(10000));
        // The words take a few seconds at most; then 15 s more, three times the cursor's dwell.
        QTest::qWait(5000 + 15000);
        const QImage later = grabScreen();
        QVERIFY(later.save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/desktop-olto-step-label-after-speech.png")));
        QVERIFY2(bluePixelsIn(later, around) > labelDrawn, qPrintable(QString::number(bluePixelsIn(later, around))));

        // Done: the label goes, the cursor comes back to the pointer.
        m_pointer.click(spot);
        QTRY_VERIFY_WITH_TIMEOUT(bluePixelsIn(grabScreen(), around) < labelDrawn / 10, test::realTimeBound(15000));
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.queuedChatReplyCount() == 0, test::realTimeBound(15000));
    }

    // The pointing demo reads the screen and speaks its reply in two parts; a tray click at any
    // moment of that shows the panel, and no window of ours ever shows in the window list (the
    // taskbar, the pager, Alt+Tab), also while our windows come back after a screen read.
    // A tray click on a real desktop first presses on the bar, which the pointing takes as the
    // user's click on the pointed spot: its follow-up reads the screen while the panel that the
    // click showed is up. The read withdraws our windows and maps them again, and the window
    // manager forgets with a withdrawal the states a window asked for (out of the taskbar and
    // the pager). The panel the tray opened stays all the while: the keyboard it lost to the
    // read was no click outside.
    void pointingDemoWithTrayClicksStaysOutOfTheWindowList_data()
    {
        QTest::addColumn<int>("clickAfterMs");
        QTest::addColumn<bool>("pressesOnTheBar");
        for (int ms : {500, 1000, 2000, 3000}) {
            QTest::addRow("tray click %d ms into the reply", ms) << ms << false;
            QTest::addRow("tray click %d ms into the reply, pressed on the bar", ms) << ms << true;
        }
    }
    void pointingDemoWithTrayClicksStaysOutOfTheWindowList()
    {
        QFETCH(int, clickAfterMs);
        QFETCH(bool, pressesOnTheBar);
        QVERIFY(m_backend.playDemos(QStringLiteral("point")));
        const QPoint tray(screen().right() - 120, screen().bottom() - 16);
        const qsizetype chatsBefore = m_backend.http().requestsTo(QStringLiteral("/chat")).size();
        const qsizetype speechBefore = m_backend.http().requestsTo(QStringLiteral("/tts")).size();
        m_pointer.moveTo(m_editor.geometry().center());
        holdChord(QStringLiteral("What is this button?"));
        if (QTest::currentTestFailed())
            return;
        // The reply has come once its first words are asked for.
        QVERIFY2(QTest::qWaitFor([&] {
                     return m_backend.http().requestsTo(QStringLiteral("/chat")).size() > chatsBefore
                         && m_backend.http().requestsTo(QStringLiteral("/tts")).size() > speechBefore;
                 }, test::realTimeBound(30000)),
                 qPrintable(m_output.right(1500)));
        QTest::qWait(clickAfterMs);
        if (pressesOnTheBar)
            pressOnTheBarThenClickTrayIcon(tray);
        else
            clickTrayIcon(tray);

        // Watched through the rest of the reply, its speech and whatever screen reads come with it.
        QStringList seen;
        bool panelShown = false;
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < 8000) {
            panelShown = panelShown || shownPanel();
            for (const QString &window : windowsOfOursInTheWindowList())
                seen << QStringLiteral("%1 ms: %2").arg(watch.elapsed()).arg(window);
            if (watch.elapsed() > 1000 && watch.elapsed() < 1100)
                shoot(QStringLiteral("desktop-olto-pointing-tray-%1ms%2").arg(clickAfterMs).arg(pressesOnTheBar ? "-pressed" : ""));
            QTest::qWait(20);
        }
        qInfo().noquote() << QStringLiteral("tray click %1 ms into the reply%2: %3 sightings in the window list%4")
                                 .arg(clickAfterMs).arg(pressesOnTheBar ? ", pressed on the bar" : "").arg(seen.size())
                                 .arg(seen.isEmpty() ? QString() : QStringLiteral(", first ") + seen.constFirst());
        QVERIFY(panelShown);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.mid(0, 20).join(QLatin1Char('\n'))));
        QVERIFY2(shownPanel(), "the panel the tray opened closed by itself");
    }
};

QTEST_MAIN(TestPanelStaysDesktop)
#include "tst_panelstaysdesktop.moc"
