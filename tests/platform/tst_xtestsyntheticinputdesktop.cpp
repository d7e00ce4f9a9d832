// olto-test: desktop
#include "platform/linux/X11Display.h"
#include "platform/linux/XTestSyntheticInput.h"

#include "support/TargetWindowProcess.h"
#include "support/TypingWindow.h"
#include "support/XTestKeyboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace olto;

namespace {

// XTest input whose chosen release is reported as refused. The event itself still reaches the
// server, so the keyboard is left clean for the next test; what is checked is that a refusal
// reads as a failure and that every other key is let go regardless.
class RefusingRelease : public XTestSyntheticInput {
public:
    unsigned refusedKeycode = 0;
    unsigned refusedButton = 0;
    QStringList releases;

protected:
    bool postKeyEvent(unsigned keycode, bool isPress) override
    {
        const bool isSent = XTestSyntheticInput::postKeyEvent(keycode, isPress);
        if (isPress)
            return isSent;
        releases << QStringLiteral("key %1").arg(keycode);
        return isSent && keycode != refusedKeycode;
    }
    bool postButtonEvent(unsigned button, bool isPress) override
    {
        const bool isSent = XTestSyntheticInput::postButtonEvent(button, isPress);
        if (isPress)
            return isSent;
        releases << QStringLiteral("button %1").arg(button);
        return isSent && button != refusedButton;
    }
};

unsigned keycodeOf(KeySym sym)
{
    return XKeysymToKeycode(X11Display::shared(), sym);
}

// The keys the server holds down now.
QList<unsigned> keysDown()
{
    char keys[32] = {};
    XQueryKeymap(X11Display::shared(), keys);
    QList<unsigned> down;
    for (unsigned code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down << code;
    }
    return down;
}

} // namespace

// Releases through XTest on a real X server: a release that fails is reported, and every key the
// press held down is still let go.
class TestXTestSyntheticInputDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!X11Display::shared())
            QSKIP("Needs an X11 display");
        QVERIFY(keysDown().isEmpty());
    }
    void cleanup() { QVERIFY(keysDown().isEmpty()); }

    void keyReleaseLetsGoOfEveryKey_data()
    {
        QTest::addColumn<KeySym>("refused");
        QTest::newRow("the key's release refused") << KeySym(XK_a);
        QTest::newRow("a modifier's release refused") << KeySym(XK_Control_L);
        QTest::newRow("nothing refused") << KeySym(NoSymbol);
    }
    void keyReleaseLetsGoOfEveryKey()
    {
        QFETCH(KeySym, refused);
        const unsigned a = keycodeOf(XK_a);
        const unsigned control = keycodeOf(XK_Control_L);
        const unsigned shift = keycodeOf(XK_Shift_L);
        RefusingRelease input;
        input.refusedKeycode = refused == NoSymbol ? 0 : keycodeOf(refused);
        QVERIFY(input.sendKey(int(a), ModifierKey::Control | ModifierKey::Shift, true));
        QCOMPARE(keysDown().size(), 3);
        QCOMPARE(input.sendKey(int(a), ModifierKey::Control | ModifierKey::Shift, false), refused == NoSymbol);
        QCOMPARE(input.releases, (QStringList{QStringLiteral("key %1").arg(a), QStringLiteral("key %1").arg(shift),
                                              QStringLiteral("key %1").arg(control)}));
    }

    void keyCombinationLetsGoOfEveryKey()
    {
        RefusingRelease input;
        input.refusedKeycode = keycodeOf(XK_c);
        QVERIFY(!input.sendKeyCombination(ModifierKey::Control, Qt::Key_C));
        QCOMPARE(input.releases, (QStringList{QStringLiteral("key %1").arg(keycodeOf(XK_c)),
                                              QStringLiteral("key %1").arg(keycodeOf(XK_Control_L))}));
    }

    void buttonReleaseFailureIsReported()
    {
        RefusingRelease input;
        input.refusedButton = 1;
        QVERIFY(input.sendButton(1, true));
        QVERIFY(!input.sendButton(1, false));
        input.refusedButton = 4;
        QVERIFY(!input.sendWheelSteps(4, 2)); // a wheel step whose release failed stops the rest
        QCOMPARE(input.releases, (QStringList{"button 1", "button 4"}));
        input.refusedButton = 0;
        QVERIFY(input.sendButton(3, true));
        QVERIFY(input.sendButton(3, false));
    }

    // A combination sent while the user holds other modifiers reaches a GTK 3 window (which reads
    // XInput 2 and ignores keys sent to it directly) with exactly its own modifiers: the user's
    // extra ones are let go for it and held again after it, so the user's chord outlives it, and
    // nothing stays held once the user lets go. The window shows nothing to accessibility and holds
    // no PRIMARY: only the copy brings its selection out.
    void combinationReachesAGtkWindowWhileTheUserHoldsAChord_data()
    {
        QTest::addColumn<QList<KeySym>>("userHolds");
        QTest::addColumn<QString>("seen");
        QTest::newRow("Ctrl+Alt held") << QList<KeySym>{XK_Control_L, XK_Alt_L} << "ctrl+c";
        QTest::newRow("Alt held") << QList<KeySym>{XK_Alt_L} << "ctrl+c";
        QTest::newRow("Ctrl+Shift held") << QList<KeySym>{XK_Control_L, XK_Shift_L} << "ctrl+c";
        QTest::newRow("nothing held") << QList<KeySym>{} << "ctrl+c";
    }
    void combinationReachesAGtkWindowWhileTheUserHoldsAChord()
    {
        QFETCH(QList<KeySym>, userHolds);
        QFETCH(QString, seen);
        test::TargetWindowProcess gtk;
        const QString missing = gtk.startGtkCopySource();
        if (missing.contains(QLatin1String("python3")) && !QFile::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("needs python3 with GTK 3");
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(gtk.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        const QString words = QStringLiteral("Quarterly numbers look weak %1").arg(QTest::currentDataTag());
        QCOMPARE(gtk.ask(QStringLiteral("select ") + words), QStringLiteral("ok"));
        QCOMPARE(XGetSelectionOwner(X11Display::shared(), XA_PRIMARY), Window(None));
        QGuiApplication::clipboard()->setText(QStringLiteral("before the copy"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before the copy"));

        test::XTestKeyboard user;
        QVERIFY(user.open());
        QList<unsigned> held;
        for (KeySym sym : userHolds) {
            user.key(sym, true);
            held << keycodeOf(sym);
        }
        std::sort(held.begin(), held.end());
        // GTK has seen the user's keys before the copy comes.
        QTRY_COMPARE(gtk.ask(QStringLiteral("keys")).split(QLatin1Char(' ')).size() - 1, userHolds.size());
        QCOMPARE(gtk.ask(QStringLiteral("clear-keys")), QStringLiteral("ok"));

        XTestSyntheticInput input;
        const bool isSent = input.sendKeyCombination(ModifierKey::Control, Qt::Key_C);
        // The user's chord is still held afterwards, as the user holds it.
        const QList<unsigned> downAfter = keysDown();
        for (auto it = userHolds.rbegin(); it != userHolds.rend(); ++it)
            user.key(*it, false);
        QVERIFY(isSent);
        QCOMPARE(downAfter, held);
        QTRY_VERIFY(gtk.ask(QStringLiteral("keys")).contains(QLatin1String("+c")));
        const QStringList presses = gtk.ask(QStringLiteral("keys")).split(QLatin1Char(' ')).mid(1);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), words);
        QVERIFY2(presses.contains(seen), qPrintable(presses.join(QLatin1Char(' '))));
        // One c, and only with Ctrl.
        QVERIFY2(presses.filter(QRegularExpression(QStringLiteral("(^|\\+)c$"))).size() == 1,
                 qPrintable(presses.join(QLatin1Char(' '))));
    }

    // Typed key by key into the focused window: Shift where a key's second level gives the
    // character, a key the keyboard leaves empty for a character no key gives, line breaks as
    // Return. The empty keys keep their characters, so the same text types the same again.
    void typesTextKeyByKey()
    {
        test::TypingWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        XTestSyntheticInput input;
        const QString text = QStringLiteral("Hi! über 5 € — ok\tdone");
        QVERIFY(input.typeText(text));
        QTRY_COMPARE(window.text, text);
        window.text.clear();
        QVERIFY(input.typeText(text + QLatin1Char('\n')));
        QTRY_COMPARE(window.text, text + QLatin1Char('\r'));
    }
};

QTEST_MAIN(TestXTestSyntheticInputDesktop)
#include "tst_xtestsyntheticinputdesktop.moc"
