// olto-test: desktop
#include "core/ConsoleLine.h"
#include "platform/AccessibilityReader.h"
#include "platform/ActiveWindowReader.h"
#include "platform/ClipboardReader.h"
#include "platform/PrimarySelection.h"
#include "support/TestEnvironment.h"
#include "support/TargetWindowProcess.h"
#include "support/ThreadStallMeter.h"
#include "support/XTestKeyboard.h"
#include "support/CoroTest.h"
#include "voice/FocusedTextField.h"
#include "voice/TextPaste.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <csignal>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

using namespace olto;

// Another application's window (tests/voice/FocusTargetWindow.cpp) read through the accessibility
// bus and driven with synthetic keys, as the companion does with the user's applications.
class TestFocusedTextFieldDesktop : public QObject {
    Q_OBJECT
private:
    test::TargetWindowProcess m_target;
    test::XTestKeyboard m_keyboard;

    // Focuses a control of the target and waits until the accessibility tree shows it focused.
    void focus(const QString &name, const QString &accessibleName)
    {
        QCOMPARE(m_target.ask(QStringLiteral("focus ") + name), QStringLiteral("ok"));
        QString seen;
        const bool isFocused = QTest::qWaitFor(
            [&] {
                const FocusedElementLookup lookup = AccessibilityReader::shared().focusedElement();
                seen = lookup.element ? lookup.element->roleName + QLatin1Char('/') + lookup.element->name
                                      : QStringLiteral("result %1").arg(int(lookup.result));
                return lookup.element && lookup.element->name == accessibleName;
            },
            test::realTimeBound(5000));
        QVERIFY2(isFocused, qPrintable(name + QStringLiteral(": saw ") + seen));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_keyboard.open());
        // Qt applications publish their accessibility only when it is on as they start, as a
        // screen reader would have it; make sure it is, and wait for the answer.
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(enable);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const QString missing = m_target.start(QStringLiteral(OLTO_FOCUS_TARGET), {}, 30000, 10000);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // Let the window reach the accessibility registry.
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
    }

    void cleanupTestCase()
    {
        m_target.stop();
        m_keyboard.close();
    }

    void lineEditIsATextInputWithItsDescription()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        ConsoleCapture console;
        const FocusedTextInputInfo info = currentFocusedTextInputInfo();
        QVERIFY(info.isTextInput);
        QCOMPARE(info.fieldLabel, std::optional<QString>(QStringLiteral("Search field")));
        // Qt 6.4 publishes no "placeholder-text" attribute, so the placeholder stays unknown.
        QCOMPARE(info.placeholderText, std::nullopt);
        QCOMPARE(console.lines(), (QStringList{
                                      "⌨️ Dictation AX: focusedElement lookup axResult=0 gotRef=true",
                                      "⌨️ Dictation AX: focused element role=text",
                                      "⌨️ Dictation AX: isExplicitlyReadOnly=false → isTextInput=true",
                                  }));
    }

    void readOnlyTextAreaAndButtonAreNot()
    {
        focus(QStringLiteral("textarea"), QStringLiteral("Notes"));
        ConsoleCapture console;
        QCOMPARE(currentFocusedTextInputInfo(), FocusedTextInputInfo{});
        QVERIFY(console.lines().contains(QStringLiteral("⌨️ Dictation AX: isExplicitlyReadOnly=true → isTextInput=false")));

        focus(QStringLiteral("button"), QStringLiteral("Send"));
        console.clear();
        QCOMPARE(currentFocusedTextInputInfo(), FocusedTextInputInfo{});
        QVERIFY(console.lines().contains(QStringLiteral("⌨️ Dictation AX: focused element role=push button")));
    }

    void editableComboBoxIsATextInput()
    {
        focus(QStringLiteral("combo"), QStringLiteral("Choice"));
        ConsoleCapture console;
        QVERIFY(currentFocusedTextInputInfo().isTextInput);
    }

    void selectedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("word") << "hello brave world" << 6 << 5 << std::optional<QString>("brave");
        QTest::newRow("surrounding spaces kept") << "say  hello  there" << 3 << 9 << std::optional<QString>("  hello  ");
        QTest::newRow("blank selection") << "a     b" << 1 << 5 << std::optional<QString>();
        QTest::newRow("nothing selected") << "hello" << 0 << 0 << std::optional<QString>();
    }
    void selectedText()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(std::optional<QString>, expected);
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit ") + text), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("select lineedit %1 %2").arg(start).arg(length)), QStringLiteral("ok"));
        QCOMPARE(currentSelectedText(), expected);
    }

    void primarySelectionWhenTheFocusHasNoText()
    {
        QCOMPARE(m_target.ask(QStringLiteral("primary  picked in another app ")), QStringLiteral("ok"));
        focus(QStringLiteral("button"), QStringLiteral("Send"));
        QCOMPARE(currentSelectedText(), std::optional<QString>(QStringLiteral(" picked in another app ")));
    }

    void activeWindowIsTheTarget()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow();
        QVERIFY(window);
        QCOMPARE(window->processId, m_target.processId());
        QVERIFY(!isTerminalWindow(*window));
    }

    void copySendsExactlyCtrlC()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit copy me")), QStringLiteral("ok"));
        QCOMPARE(m_target.ask(QStringLiteral("select lineedit 0 7")), QStringLiteral("ok"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        simulateCopyKeystroke();
        QTRY_COMPARE(m_target.ask(QStringLiteral("lastkey")), QStringLiteral("lastkey Ctrl+C"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copy me"));
    }

    void hungApplicationGivesNoAnswerInsteadOfAFreeze()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("primary held by a hung app")), QStringLiteral("ok"));
        // The target stops answering anything: accessibility calls and selection requests alike.
        QCOMPARE(::kill(pid_t(m_target.processId()), SIGSTOP), 0);
        ConsoleCapture console;
        const FocusedTextInputInfo info = currentFocusedTextInputInfo();
        const std::optional<QString> primary = PrimarySelection::shared().text();
        ::kill(pid_t(m_target.processId()), SIGCONT);
        QCOMPARE(info, FocusedTextInputInfo{});
        QCOMPARE(console.lines().value(0), QStringLiteral("⌨️ Dictation AX: focusedElement lookup axResult=3 gotRef=false"));
        QCOMPARE(primary, std::nullopt);
        focus(QStringLiteral("lineedit"), QStringLiteral("Query")); // answers again once resumed
    }

    // PRIMARY keeps the last selection of any application; it counts only for the application
    // whose window is active (the same X client, or the same process).
    void primaryCountsOnlyForTheActiveApplication()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("primary chosen in the target")), QStringLiteral("ok"));
        const std::optional<ActiveWindowInfo> target = ActiveWindowReader::shared().activeWindow();
        QVERIFY(target);
        QCOMPARE(target->processId, m_target.processId());
        QCOMPARE(PrimarySelection::shared().textOwnedBy(*target), QStringLiteral("chosen in the target"));

        // Another client's window, as if another application were in front.
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
        XSync(other, False);
        const ActiveWindowInfo elsewhere{quint64(window), QStringLiteral("editor"), QStringLiteral("Editor"), 4242};
        const std::optional<QString> fromElsewhere = PrimarySelection::shared().textOwnedBy(elsewhere);
        XDestroyWindow(other, window);
        XCloseDisplay(other);
        QCOMPARE(fromElsewhere, std::nullopt);
        // The target's selection is still there for the target itself.
        QCOMPARE(PrimarySelection::shared().textOwnedBy(*target), QStringLiteral("chosen in the target"));
    }

    void pasteWhileCtrlAltAreHeldLandsInTheLineEdit()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit ")), QStringLiteral("ok"));
        m_keyboard.key(XK_Control_L, true);
        m_keyboard.key(XK_Alt_L, true);
        const bool isSent = test::runSync(pasteText(QStringLiteral("pasted from olto"))).outcome == PasteOutcome::sent;
        const bool didPaste =
            QTest::qWaitFor([&] { return m_target.ask(QStringLiteral("text lineedit")) == QStringLiteral("text pasted from olto"); }, test::realTimeBound(5000));
        const QString lastKey = m_target.ask(QStringLiteral("lastkey"));
        m_keyboard.key(XK_Alt_L, false);
        m_keyboard.key(XK_Control_L, false);
        QVERIFY(isSent);
        QVERIFY(didPaste);
        QCOMPARE(lastKey, QStringLiteral("lastkey Ctrl+V"));
    }

    // Another application's clipboard is read over X, off the GUI thread: the text, the rich text
    // and the picture (too large for one transfer, so it comes in pieces) come back as they were;
    // the application's own format is not asked for.
    void clipboardOfAnotherApplicationIsRead()
    {
        QCOMPARE(m_target.ask(QStringLiteral("clipboard from the target")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), test::realTimeBound(5000));
        QFuture<std::optional<ClipboardContents>> reading = ClipboardReader::shared().read(
            ClipboardReader::keptFormats(), test::realTimeBound(10000) / 1000.0);
        QTRY_VERIFY_WITH_TIMEOUT(reading.isFinished(), test::realTimeBound(15000));
        const std::optional<ClipboardContents> contents = reading.result();
        QVERIFY(contents);
        QCOMPARE(contents->value(QStringLiteral("text/plain")), QByteArrayLiteral("from the target"));
        QVERIFY2(contents->value(QStringLiteral("text/html")).contains("<b>from the target</b>"),
                 contents->value(QStringLiteral("text/html")).constData());
        QImage picture;
        QVERIFY(picture.loadFromData(contents->value(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(picture.size(), QSize(1024, 1024));
        QVERIFY(!contents->contains(QStringLiteral("application/x-target-item")));
    }

    // A clipboard owner that never answers (it holds CLIPBOARD and reads none of its requests)
    // neither holds the GUI thread nor stops a secret's paste: the secret lands, and afterwards
    // the clipboard is left empty, since what it held could not be read.
    void aClipboardOwnerThatNeverAnswersHoldsNothing()
    {
        focus(QStringLiteral("lineedit"), QStringLiteral("Query"));
        QCOMPARE(m_target.ask(QStringLiteral("set lineedit ")), QStringLiteral("ok"));
        xcb_connection_t *silent = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(silent));
        const xcb_window_t ownerWindow = xcb_generate_id(silent);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(silent)).data;
        xcb_create_window(silent, XCB_COPY_FROM_PARENT, ownerWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t *clipboardAtom =
            xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
        QVERIFY(clipboardAtom);
        const xcb_atom_t clipboard = clipboardAtom->atom;
        free(clipboardAtom);
        xcb_set_selection_owner(silent, ownerWindow, clipboard, XCB_CURRENT_TIME);
        auto ownerNow = [&] {
            xcb_get_selection_owner_reply_t *reply =
                xcb_get_selection_owner_reply(silent, xcb_get_selection_owner(silent, clipboard), nullptr);
            const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
            free(reply);
            return owner;
        };
        QCOMPARE(ownerNow(), ownerWindow);

        // The longest the GUI thread went without running its event loop, less the time the
        // machine kept it from a processor.
        test::ThreadStallMeter stalls;
        stalls.start();
        PasteOptions secret;
        secret.isSecret = true;
        const PasteResult pasted = test::runSync(pasteText(QStringLiteral("hunter2-Secret"), secret));
        stalls.stop();
        const qint64 longestGapMs = stalls.longestOwnStallMs();
        qInfo("the GUI thread was held at most %lld ms by a clipboard owner that never answers (%lld ms on the wall clock)",
              longestGapMs, stalls.longestWallGapMs());

        QCOMPARE(pasted.outcome, PasteOutcome::sent);
        QTRY_COMPARE_WITH_TIMEOUT(m_target.ask(QStringLiteral("text lineedit")), QStringLiteral("text hunter2-Secret"),
                                  test::realTimeBound(5000));
        // Qt's own read waits 5 s for each request to such an owner.
        QVERIFY2(longestGapMs < 2500, qPrintable(QString::number(longestGapMs)));
        QCOMPARE(ownerNow(), xcb_window_t(XCB_NONE));
        xcb_disconnect(silent);
    }
};

QTEST_MAIN(TestFocusedTextFieldDesktop)
#include "tst_focusedtextfielddesktop.moc"
