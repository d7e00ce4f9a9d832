// olto-test: desktop-with-wm timeout=300
// The real program on a desktop with a window manager (openbox with its stock key bindings,
// started here when the session has none) leaves the user's keyboard, Alt key and clicks alone:
// a panel opened by hovering the top centre keeps the typing in the editor and closes 1 s after
// the pointer has left (while nobody has used it); a click into it gives it the keyboard and lands on its control; Alt held
// half a second, then Tab, switches windows; Alt held, then F4, closes the window; and Alt held
// while the pointer draws still circles a region and asks about it.
#include "localbackend/LocalBackend.h"
#include "support/AudioFeeder.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TestEnvironment.h"
#include "support/TypingWindow.h"
#include "support/X11WindowProperties.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;

namespace {

unsigned long cardinalProperty(Display *display, Window window, const char *property)
{
    const QList<unsigned long> values = test::windowProperty32(display, window, property, AnyPropertyType);
    return values.size() == 1 ? values.constFirst() : 0;
}
} // namespace

class TestOltoWindowManagerDesktop : public QObject {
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
    QProcess m_windowManager;
    test::TypingWindow m_editor;
    test::TypingWindow m_other;

    bool hasWindowManager() { return cardinalProperty(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK"); }

    // Olto's panel window while it is on screen (its title is "Olto"); 0 otherwise.
    Window shownPanel()
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        std::function<void(Window)> visit = [&](Window window) {
            if (found)
                return;
            if (test::windowName(m_display, window) == "Olto") {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable)
                    found = window;
                return;
            }
            Window r = 0, p = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(m_display, window, &r, &p, &kids, &n))
                return;
            for (unsigned int i = 0; i < n; ++i)
                visit(kids[i]);
            if (kids)
                XFree(kids);
        };
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)
                visit(children[i]);
            if (children)
                XFree(children);
        }
        return found;
    }

    int shownPanelHeight()
    {
        const Window panel = shownPanel();
        XWindowAttributes attributes{};
        return panel && XGetWindowAttributes(m_display, panel, &attributes) ? attributes.height : -1;
    }

    // The window with the X keyboard focus.
    Window focusedWindow()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    }

    unsigned long focusedWindowPid() { return cardinalProperty(m_display, focusedWindow(), "_NET_WM_PID"); }

    // Whether another client (Olto's lasso) holds the keyboard: our own grab is refused then.
    bool isKeyboardGrabbedByOthers()
    {
        const int status = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync,
                                         CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
        return status == AlreadyGrabbed || status == GrabFrozen;
    }

    // Top-level windows that are shown and placed by their owners, not by the window manager
    // (its own pop-ups among them).
    QSet<Window> shownOverrideRedirectWindows()
    {
        QSet<Window> shown;
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return shown;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.override_redirect
                && attributes.map_state == IsViewable)
                shown.insert(children[i]);
        }
        XFree(children);
        return shown;
    }

    void type(const QString &keys)
    {
        for (QChar c : keys) {
            m_keyboard.key(c.unicode(), true);
            m_keyboard.key(c.unicode(), false);
        }
    }

    void showEditor(test::TypingWindow &editor, const QString &title, const QRect &frame)
    {
        editor.setTitle(title);
        editor.setGeometry(frame);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor, test::realTimeBound(5000)));
    }

    // Clicks into `editor` and waits until it has the keyboard.
    void focusEditor(test::TypingWindow &editor)
    {
        m_pointer.click(editor.geometry().center());
        QTRY_VERIFY(editor.isActive());
    }

    QList<localbackend::HttpRequest> chats() { return m_backend.http().requestsTo(QStringLiteral("/chat")); }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        if (!hasWindowManager()) {
            m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"),
                                                             QStringLiteral("/etc/xdg/openbox/rc.xml")});
            if (!m_windowManager.waitForStarted(test::realTimeBound(30000)))
                QSKIP("needs openbox");
            QTRY_VERIFY_WITH_TIMEOUT(hasWindowManager(), test::realTimeBound(10000));
        }

        // A user who finished onboarding and granted everything: the panel then hides on hover-out.
        const QString missing = m_launch.prepare({.readsAccessibility = false});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        const QString wav = m_home.path() + QStringLiteral("/tone.wav");
        QVERIFY(test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<test::AudioFeeder>(wav);
        m_feeder->start();

        showEditor(m_other, QStringLiteral("Other editor"), QRect(1000, 400, 500, 300));
        showEditor(m_editor, QStringLiteral("Editor"), QRect(200, 400, 500, 300));
        focusEditor(m_editor);

        QVERIFY(m_launch.launch());
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("screenContent: true, onboarded: true")), qPrintable(m_output.right(900)));
        // Signed in, the panel opens at launch, and leaves the keyboard with the editor.
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
    }

    void cleanupTestCase()
    {
        m_launch.stop();
        if (m_feeder)
            m_feeder->stop();
        if (m_windowManager.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_windowManager.processId()), SIGTERM);
            m_windowManager.waitForFinished(test::realTimeBound(3000));
        }
        if (m_display)
            XCloseDisplay(m_display);
        m_pointer.close();
        m_keyboard.close();
    }

    void hoverOpenedPanelLeavesTheTypingInTheEditor()
    {
        // The launch panel is the app's own: it stays until a click outside closes it.
        m_pointer.click(m_editor.geometry().center());
        const bool closed = QTest::qWaitFor([&] { return !shownPanel(); }, test::realTimeBound(10000));
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        QVERIFY2(closed, qPrintable(m_output.right(1500)));
        QVERIFY(m_editor.isActive());
        type(QStringLiteral("ab"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("ab"));

        // Resting at the top centre opens it; the words typed meanwhile still reach the editor.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_pointer.moveTo(QPoint(screen.center().x(), 8));
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        type(QStringLiteral("cd"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("abcd"));
        QVERIFY(m_editor.isActive());
        QCOMPARE(focusedWindow(), Window(m_editor.winId()));

        // Leaving it: closed 1 s later, the editor still typing.
        m_pointer.moveTo(m_editor.geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(10000));
        type(QStringLiteral("e"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("abcde"));
    }

    void aClickIntoTheHoverOpenedPanelTakesTheKeyboardAndLands()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        m_pointer.moveTo(QPoint(screen.center().x(), 8));
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), test::realTimeBound(10000));
        const int homeHeight = shownPanelHeight();
        // At once, while the panel may still be revealing: the wide home's settings gear, at the
        // header's trailing end (the close button, 8 apart, is last).
        const int gearX = screen.center().x() - 380 + 20 + 44 + (720 - 2 * 44) - 22 - 8 - 11;
        m_pointer.click(QPoint(gearX, 14 + 14));
        // The settings page replaces the home, and the panel has the keyboard now.
        QTRY_VERIFY_WITH_TIMEOUT(shownPanelHeight() > 0 && shownPanelHeight() != homeHeight, test::realTimeBound(10000));
        QTRY_VERIFY(!m_editor.isActive());
        QTRY_COMPARE(qint64(focusedWindowPid()), m_olto.processId());

        // Back in the editor, the keyboard follows the click.
        focusEditor(m_editor);
        QTRY_VERIFY_WITH_TIMEOUT(!shownPanel(), test::realTimeBound(10000));
        m_editor.text.clear();
        type(QStringLiteral("f"));
        QTRY_COMPARE(m_editor.text, QStringLiteral("f"));
    }

    void altHeldThenTabSwitchesWindows()
    {
        // The other editor was used before this one, so Alt+Tab goes to it.
        focusEditor(m_other);
        focusEditor(m_editor);
        m_keyboard.key(XK_Alt_L, true);
        QTest::qWait(500);
        // Olto takes nothing from the desktop while Alt is merely held.
        const bool isGrabbed = isKeyboardGrabbedByOthers();
        const QSet<Window> before = shownOverrideRedirectWindows();
        m_keyboard.key(XK_Tab, true);
        m_keyboard.key(XK_Tab, false);
        // Alt goes up once the window manager has begun its cycle, as a user's hand would:
        // released before a starved manager got there, the cycle waited for a release that had
        // already gone by. The cycle's list pop-up shows that it has begun. (Asking whether the
        // keyboard is grabbed would take it for a moment, and a manager whose own grab meets that
        // moment gives the cycle up.)
        QVERIFY(QTest::qWaitFor([&] { return !(shownOverrideRedirectWindows() - before).isEmpty(); },
                                test::realTimeBound(5000)));
        m_keyboard.key(XK_Alt_L, false);
        QVERIFY(!isGrabbed);
        QTRY_VERIFY_WITH_TIMEOUT(m_other.isActive(), test::realTimeBound(5000));
        QVERIFY(!m_editor.isActive());
    }

    void altHeldThenF4ClosesTheWindow()
    {
        focusEditor(m_other);
        m_keyboard.key(XK_Alt_L, true);
        QTest::qWait(500);
        m_keyboard.key(XK_F4, true);
        m_keyboard.key(XK_F4, false);
        m_keyboard.key(XK_Alt_L, false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_other.isVisible(), test::realTimeBound(5000));
    }

    void altHeldWhileDrawingCirclesARegion()
    {
        // Nothing of the Alt holds before went to the microphone.
        auto &streaming = m_backend.transcription().streaming();
        QCOMPARE(streaming.connections().size(), 0);
        streaming.script.turnTranscript = QStringLiteral("what is this");
        streaming.script.formattedTurnTranscript = QStringLiteral("what is this");
        localbackend::LocalBackend::ChatTurn turn;
        turn.text = QStringLiteral("That is an editor.");
        m_backend.queueChatTurn(turn);
        const qsizetype chatsBefore = chats().size();

        const QRect box(m_editor.geometry().center() - QPoint(150, 100), QSize(300, 200));
        m_pointer.moveTo(box.topLeft());
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        const qsizetype mark = m_output.size();
        m_keyboard.key(XK_Alt_L, true);
        QTest::qWait(500);
        const bool wasGrabbedBeforeDrawing = isKeyboardGrabbedByOthers();
        // Drawing: the pointer goes to and fro on the box's top edge until the companion listens
        // (the drawing has begun), then around the box.
        const bool isDrawing = QTest::qWaitFor([&] {
            static int step = 0;
            m_pointer.moveTo(box.topLeft() + QPoint(++step % 2 ? 10 : 20, 0));
            m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
            return m_output.indexOf(QStringLiteral("🎙️ WispDictationManager: recognition session started"), mark) >= 0;
        }, test::realTimeBound(30000));
        const bool isGrabbedWhileDrawing = isKeyboardGrabbedByOthers();
        if (isDrawing) {
            for (int pass = 0; pass < 2; ++pass) {
                for (const QPoint &corner : {box.topRight(), box.bottomRight(), box.bottomLeft(), box.topLeft()}) {
                    m_pointer.moveTo(corner);
                    QTest::qWait(50);
                }
            }
            // Speech for the service while the circle is held (a wait that runs out shows in the
            // request checked below).
            static_cast<void>(QTest::qWaitFor([&] {
                const auto connections = streaming.connections();
                return !connections.isEmpty() && connections.last().audioFrames.size() >= 10;
            }, test::realTimeBound(15000)));
        }
        // Let go in any case, so a failure leaves no key held.
        m_keyboard.key(XK_Alt_L, false);
        QVERIFY(!wasGrabbedBeforeDrawing);
        QVERIFY2(isDrawing, qPrintable(m_output.right(900)));
        // Once drawing, the lasso holds the keyboard, so the Alt release reaches no menu bar.
        QVERIFY(isGrabbedWhileDrawing);

        QVERIFY2(QTest::qWaitFor([&] { return chats().size() > chatsBefore; }, test::realTimeBound(30000)), qPrintable(m_output.right(900)));
        const QJsonArray content =
            chats().last().json().object().value("messages").toArray().last().toObject().value("content").toArray();
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("image"));
        QVERIFY(content.at(1).toObject().value("text").toString().startsWith(QStringLiteral("A region the user circled")));
    }
};

QTEST_MAIN(TestOltoWindowManagerDesktop)
#include "tst_oltowindowmanagerdesktop.moc"
