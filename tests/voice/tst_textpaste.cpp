// The one paste of dictation and of the agent: which keys each window gets and when, what the
// clipboard and PRIMARY hold, the line breaks a terminal never gets, a secret's short stay on the
// clipboard, and no keys at all while no window holds the keyboard.
#include "core/Scheduler.h"
#include "platform/ClipboardReader.h"
#include "support/CoroTest.h"
#include "support/FakeAccessibilityReader.h"
#include "support/FakeActiveWindowReader.h"
#include "support/FakePrimarySelection.h"
#include "support/FakeSyntheticInput.h"
#include "support/TestEnvironment.h"
#include "voice/TextPaste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QTest>

using namespace olto;
using namespace olto::test;

namespace {

ActiveWindowInfo windowOfClass(const char *instance, const char *name)
{
    return ActiveWindowInfo{42, QLatin1String(instance), QLatin1String(name), 7};
}

QString visible(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
}

QClipboard &clipboard()
{
    return *QGuiApplication::clipboard();
}

// What the user had on the clipboard: text, rich text and an application's own format.
QMimeData *earlierClipboard()
{
    auto *data = new QMimeData;
    data->setText(QStringLiteral("copied earlier"));
    data->setHtml(QStringLiteral("<b>copied earlier</b>"));
    data->setData(QStringLiteral("application/x-notes-item"), QByteArrayLiteral("\x01\x02item"));
    return data;
}

// What the user had, as it was (`isGivenBack` false) or as given back after a secret: the text
// and the rich text, but not the application's own format, which is never asked for.
void verifyEarlierClipboard(bool isGivenBack)
{
    const QMimeData *held = clipboard().mimeData(QClipboard::Clipboard);
    QVERIFY(held);
    QCOMPARE(held->text(), QStringLiteral("copied earlier"));
    QCOMPARE(held->html(), QStringLiteral("<b>copied earlier</b>"));
    QCOMPARE(held->hasFormat(QStringLiteral("application/x-notes-item")), !isGivenBack);
    QVERIFY(!held->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

// An element on the accessibility bus, as a lookup finds it.
AccessibleElementInfo element(const QString &path, bool isPassword = false)
{
    AccessibleElementInfo info;
    info.role = AccessibleRole::TextField;
    info.roleName = isPassword ? QStringLiteral("password text") : QStringLiteral("text");
    info.isEditable = true;
    info.busName = QStringLiteral(":1.42");
    info.objectPath = path;
    return info;
}

const QString kEntry = QStringLiteral("/org/a11y/atk/accessible/7");
const QString kPassword = QStringLiteral("/org/a11y/atk/accessible/8");

AccessibleTextState textState(const QString &before, int count)
{
    return AccessibleTextState{count, count, before};
}

PasteOptions secretPaste()
{
    PasteOptions options;
    options.isSecret = true;
    return options;
}

// A clipboard whose owner never says what it holds.
class SilentClipboardOwner : public ClipboardReader {
public:
    SilentClipboardOwner() { ClipboardReader::setShared(this); }
    ~SilentClipboardOwner() override { ClipboardReader::setShared(nullptr); }
    QFuture<std::optional<ClipboardContents>> read(const QStringList &, double) override
    {
        return QtFuture::makeReadyFuture(std::optional<ClipboardContents>());
    }
};

} // namespace

class TestTextPaste : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;

    // Runs until `isDone` on the manual clock, which moves only while no accessibility lookup is
    // at work (a lookup runs on a real thread); `advanced` gets the time it moved.
    bool runOnClock(const std::function<bool()> &isDone, double *advanced = nullptr)
    {
        for (int step = 0; step < 1000 && !isDone(); ++step) {
            if (!QTest::qWaitFor([] { return focusLookupPool().activeThreadCount() == 0; }, realTimeBound(10000)))
                return false;
            QCoreApplication::processEvents();
            if (isDone())
                break;
            m_clock.advance(0.01);
            if (advanced)
                *advanced += 0.01;
        }
        return isDone();
    }

    // Runs the paste to its end on the manual clock.
    PasteOutcome paste(const QString &text, PasteOptions options = {})
    {
        Started<PasteResult> started(pasteText(text, options));
        const bool isDone = runOnClock([&] { return started.isDone(); });
        [&] { QVERIFY(isDone); }();
        return isDone ? started.value().outcome : PasteOutcome::failed;
    }

private slots:
    void initTestCase() { Scheduler::setShared(&m_clock); }
    void cleanupTestCase() { Scheduler::setShared(nullptr); }
    void init() { clipboard().setText(QStringLiteral("before")); }

    // Into a terminal a line break is Return, and Return runs the command line: every kind of
    // line break becomes one space there, on every path. Anywhere else the text stays as written.
    void lineBreaksNeverReachATerminal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inTerminal");
        QTest::newRow("line feed") << "ls\nrm -rf x" << "ls rm -rf x";
        QTest::newRow("carriage return and line feed, one space") << "ls\r\nrm" << "ls rm";
        QTest::newRow("lone carriage return") << "ls\rrm" << "ls rm";
        QTest::newRow("Unicode line and paragraph separators") << QString::fromUtf8("a\u2028b\u2029c") << "a b c";
        QTest::newRow("vertical tab and form feed") << "a\vb\fc" << "a b c";
        QTest::newRow("next line") << QString::fromUtf8("a\u0085b") << "a b";
        QTest::newRow("trailing line break") << "echo hi\n" << "echo hi ";
        QTest::newRow("tabs and spaces stay") << "a\tb  c" << "a\tb  c";
    }
    void lineBreaksNeverReachATerminal()
    {
        QFETCH(QString, text);
        QFETCH(QString, inTerminal);
        QCOMPARE(textForPasteMethod(text, PasteMethod::controlV), text);
        for (PasteMethod method : {PasteMethod::controlShiftV, PasteMethod::shiftInsert, PasteMethod::typed})
            QCOMPARE(textForPasteMethod(text, method), inTerminal);
    }

    // Each window gets the paste its own keys take: Ctrl+V, a terminal's Ctrl+Shift+V, or the
    // Shift+Insert of xterm and rxvt from PRIMARY (which then holds the text); typed where no
    // paste key is known or PRIMARY cannot be ours. Copying is Ctrl+C, Ctrl+Shift+C in terminals.
    // A terminal's clipboard and PRIMARY get the text without its line breaks too: the paste keys
    // hand the terminal exactly what they hold.
    void copyAndPasteKeys_data()
    {
        QTest::addColumn<ActiveWindowInfo>("window");
        QTest::addColumn<bool>("canSetPrimary");
        QTest::addColumn<QString>("expected");
        ActiveWindowInfo gnomeConsole = windowOfClass("main", "Main");
        gnomeConsole.gtkApplicationId = QStringLiteral("org.gnome.Console");
        ActiveWindowInfo konsole = windowOfClass("renamed", "Renamed");
        konsole.kdeDesktopFile = QStringLiteral("org.kde.konsole");
        QTest::newRow("text editor") << windowOfClass("gedit", "Gedit") << true
                                     << "Ctrl+C CLIPBOARD=line one⏎ line two Ctrl+V";
        QTest::newRow("gnome terminal") << windowOfClass("gnome-terminal-server", "Gnome-terminal") << true
                                        << "Ctrl+Shift+C CLIPBOARD=line one  line two Ctrl+Shift+V";
        QTest::newRow("konsole by desktop file") << konsole << true
                                                 << "Ctrl+Shift+C CLIPBOARD=line one  line two Ctrl+Shift+V";
        QTest::newRow("console by application id") << gnomeConsole << true
                                                   << "Ctrl+Shift+C CLIPBOARD=line one  line two Ctrl+Shift+V";
        QTest::newRow("xterm by class") << windowOfClass("shell", "XTerm") << true
                                        << "Ctrl+Shift+C CLIPBOARD=line one  line two PRIMARY=line one  line two Shift+Ins";
        QTest::newRow("urxvt") << windowOfClass("urxvt", "URxvt") << true
                               << "Ctrl+Shift+C CLIPBOARD=line one  line two PRIMARY=line one  line two Shift+Ins";
        QTest::newRow("xterm without PRIMARY") << windowOfClass("xterm", "XTerm") << false
                                               << "Ctrl+Shift+C CLIPBOARD=line one  line two typed=line one  line two";
        QTest::newRow("terminal of unknown paste keys") << windowOfClass("Eterm", "Eterm") << true
                                                        << "Ctrl+Shift+C CLIPBOARD=line one  line two typed=line one  line two";
        QTest::newRow("name containing term is not enough") << windowOfClass("determined", "Determined") << true
                                                            << "Ctrl+C CLIPBOARD=line one⏎ line two Ctrl+V";
    }
    void copyAndPasteKeys()
    {
        QFETCH(ActiveWindowInfo, window);
        QFETCH(bool, canSetPrimary);
        QFETCH(QString, expected);
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakePrimarySelection primary;
        primary.canBeSet = canSetPrimary;
        windows.window = window;
        simulateCopyKeystroke();
        // Pasted text is what the model wrote.
        QCOMPARE(paste(QStringLiteral("line one\n line two")), PasteOutcome::sent);
        QStringList seen;
        auto chord = [](ModifierFlags modifiers, int key) {
            QStringList keys;
            if (modifiers.testFlag(ModifierKey::Control))
                keys << QStringLiteral("Ctrl");
            if (modifiers.testFlag(ModifierKey::Shift))
                keys << QStringLiteral("Shift");
            keys << QKeySequence(key).toString();
            return keys.join(QLatin1Char('+'));
        };
        seen << chord(input.sent.first().first, input.sent.first().second);
        seen << QStringLiteral("CLIPBOARD=") + visible(clipboard().text());
        if (primary.value)
            seen << QStringLiteral("PRIMARY=") + visible(*primary.value);
        for (qsizetype i = 1; i < input.sent.size(); ++i)
            seen << chord(input.sent.at(i).first, input.sent.at(i).second);
        for (const QString &typed : input.typedTexts)
            seen << QStringLiteral("typed=") + visible(typed);
        QCOMPARE(seen.join(QLatin1Char(' ')), expected);
    }

    // Keys held down (the agent's paste) go by the V key's position, down and up apart.
    void heldPasteKeys()
    {
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        windows.window = windowOfClass("gnome-terminal-server", "Gnome-terminal");
        PasteOptions options;
        options.keyHoldSeconds = 0.05;
        QCOMPARE(paste(QStringLiteral("ls\n"), options), PasteOutcome::sent);
        QCOMPARE(input.events, (QStringList{"key 55 down [shift, control]", "key 55 up [shift, control]"}));
        QCOMPARE(clipboard().text(), QStringLiteral("ls "));
    }

    // The keys wait for the clipboard (or PRIMARY) to settle as long as the caller asks: 0.15 s
    // for a dictation, 50 ms for the agent. The result carries the text as the window got it.
    void pasteKeysFollowTheClipboardAfterTheSettleTime_data()
    {
        QTest::addColumn<ActiveWindowInfo>("window");
        QTest::addColumn<double>("settleSeconds");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("dictation into an editor") << windowOfClass("gedit", "Gedit") << 0.15 << "echo A\necho B";
        QTest::newRow("dictation into xterm") << windowOfClass("xterm", "XTerm") << 0.15 << "echo A echo B";
        QTest::newRow("agent into a terminal") << windowOfClass("gnome-terminal-server", "Gnome-terminal") << 0.05
                                               << "echo A echo B";
    }
    void pasteKeysFollowTheClipboardAfterTheSettleTime()
    {
        QFETCH(ActiveWindowInfo, window);
        QFETCH(double, settleSeconds);
        QFETCH(QString, pasted);
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakePrimarySelection primary;
        windows.window = window;
        PasteOptions options;
        options.clipboardSettleSeconds = settleSeconds;
        Started<PasteResult> started(pasteText(QStringLiteral("echo A\necho B"), options));
        QCOMPARE(clipboard().text(), pasted);
        m_clock.advance(settleSeconds - 0.005);
        QVERIFY(input.sent.isEmpty());
        m_clock.advance(0.01);
        QTRY_VERIFY(started.isDone());
        QCOMPARE(input.sent.size(), 1);
        QCOMPARE(started.value().outcome, PasteOutcome::sent);
        QCOMPARE(started.value().text, pasted);
    }

    // With no window holding the keyboard (a click on the empty desktop) the keys would go
    // nowhere: none are sent, and the text waits on the clipboard, as written. A secret does not.
    void noKeyboardOwnerNoKeys()
    {
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakePrimarySelection primary;
        QCOMPARE(paste(QStringLiteral("line one\nline two")), PasteOutcome::noKeyboardOwner);
        QVERIFY(input.sent.isEmpty());
        QVERIFY(input.events.isEmpty());
        QVERIFY(input.typedTexts.isEmpty());
        QCOMPARE(clipboard().text(), QStringLiteral("line one\nline two"));
        QVERIFY(!primary.value);

        clipboard().setMimeData(earlierClipboard());
        QCOMPARE(paste(QStringLiteral("hunter2"), secretPaste()), PasteOutcome::noKeyboardOwner);
        verifyEarlierClipboard(false);
    }

    void pasteThatCouldNotBeSentSaysSo()
    {
        FakeSyntheticInput input;
        input.isAvailable = false;
        FakeActiveWindowReader windows;
        FakePrimarySelection primary;
        for (const ActiveWindowInfo &window : {windowOfClass("gedit", "Gedit"), windowOfClass("xterm", "XTerm"),
                                               windowOfClass("Eterm", "Eterm")}) {
            windows.window = window;
            QCOMPARE(paste(QStringLiteral("text")), PasteOutcome::failed);
            QCOMPARE(paste(QStringLiteral("text"), secretPaste()), PasteOutcome::failed);
        }
    }

    // A secret is offered only until the window has fetched it after its paste keys (a clipboard
    // manager's fetch before them does not count), marked for clipboard managers to keep no copy.
    // Then the clipboard holds again what it held; or nothing, when it held nothing or its owner
    // never said what it held; or what the user copied meanwhile. A window that does not fetch it
    // gets the clipboard back after two seconds.
    void aSecretLeavesTheClipboard_data()
    {
        QTest::addColumn<bool>("hadContents");
        QTest::addColumn<bool>("isOwnerSilent");
        QTest::addColumn<bool>("isFetched");
        QTest::addColumn<bool>("isReplacedMeanwhile");
        QTest::newRow("fetched") << true << false << true << false;
        QTest::newRow("never fetched") << true << false << false << false;
        QTest::newRow("empty clipboard before") << false << false << true << false;
        QTest::newRow("owner never answered") << true << true << true << false;
        QTest::newRow("the user copied meanwhile") << true << false << false << true;
    }
    void aSecretLeavesTheClipboard()
    {
        QFETCH(bool, hadContents);
        QFETCH(bool, isOwnerSilent);
        QFETCH(bool, isFetched);
        QFETCH(bool, isReplacedMeanwhile);
        std::optional<SilentClipboardOwner> silentOwner;
        if (isOwnerSilent)
            silentOwner.emplace();
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        windows.window = windowOfClass("gedit", "Gedit");
        if (hadContents)
            clipboard().setMimeData(earlierClipboard());
        else
            clipboard().clear();

        Started<PasteResult> started(pasteText(QStringLiteral("hunter2"), secretPaste()));
        // Offered once what the clipboard held has been read.
        QTRY_VERIFY(clipboard().mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
        const QMimeData *offered = clipboard().mimeData();
        QCOMPARE(offered->text(), QStringLiteral("hunter2")); // a clipboard manager's look: not the paste
        QCOMPARE(offered->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
        QVERIFY(input.sent.isEmpty());
        m_clock.advance(0.05);
        QCOMPARE(input.sent.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!started.isDone());
        if (isFetched)
            QCOMPARE(clipboard().text(), QStringLiteral("hunter2")); // the window's fetch
        if (isReplacedMeanwhile)
            clipboard().setText(QStringLiteral("copied meanwhile"));
        QCoreApplication::processEvents();
        if (!isFetched) {
            QVERIFY(!started.isDone());
            m_clock.advance(1.99);
            QCoreApplication::processEvents();
            QVERIFY(!started.isDone());
            m_clock.advance(0.02);
        }
        QTRY_VERIFY(started.isDone());
        QCOMPARE(started.value().outcome, PasteOutcome::sent);
        if (isReplacedMeanwhile)
            QCOMPARE(clipboard().text(), QStringLiteral("copied meanwhile"));
        else if (hadContents && !isOwnerSilent)
            verifyEarlierClipboard(true);
        else
            QVERIFY(!clipboard().mimeData() || clipboard().mimeData()->formats().isEmpty());
    }

    // Dictated words go only into the field they were said for: the same element when the press
    // named one, else the same window. Another field gets nothing (plain words wait on the
    // clipboard, a secret nowhere), and neither does a password entry plain words were not said
    // into; a secret waits for no field it cannot confirm.
    void dictatedWordsGoOnlyToTheirField_data()
    {
        QTest::addColumn<QString>("pressedPath");   // "" when the press named no element
        QTest::addColumn<bool>("isSecret");
        QTest::addColumn<quint64>("pressedWindow");
        QTest::addColumn<QString>("nowPath");       // "" when the lookup now fails
        QTest::addColumn<bool>("isNowPassword");
        QTest::addColumn<PasteOutcome>("outcome");
        QTest::newRow("same entry") << kEntry << false << quint64(42) << kEntry << false << PasteOutcome::sent;
        QTest::newRow("same password entry") << kPassword << true << quint64(42) << kPassword << true << PasteOutcome::sent;
        QTest::newRow("password moved to the plain entry")
            << kPassword << true << quint64(42) << kEntry << false << PasteOutcome::fieldChanged;
        QTest::newRow("plain words moved to the password entry")
            << kEntry << false << quint64(42) << kPassword << true << PasteOutcome::fieldChanged;
        QTest::newRow("another window") << kEntry << false << quint64(43) << kEntry << false << PasteOutcome::fieldChanged;
        QTest::newRow("plain words, field not read now") << kEntry << false << quint64(42) << "" << false << PasteOutcome::sent;
        QTest::newRow("secret, field not read now")
            << kPassword << true << quint64(42) << "" << false << PasteOutcome::fieldUnconfirmed;
        QTest::newRow("no element at the press, same window")
            << "" << false << quint64(42) << kEntry << false << PasteOutcome::sent;
        QTest::newRow("no element at the press, a password entry now")
            << "" << false << quint64(42) << kPassword << true << PasteOutcome::fieldChanged;
        QTest::newRow("window not known at the press") << kEntry << false << quint64(0) << kEntry << false << PasteOutcome::sent;
    }
    void dictatedWordsGoOnlyToTheirField()
    {
        QFETCH(QString, pressedPath);
        QFETCH(bool, isSecret);
        QFETCH(quint64, pressedWindow);
        QFETCH(QString, nowPath);
        QFETCH(bool, isNowPassword);
        QFETCH(PasteOutcome, outcome);
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakeAccessibilityReader accessibility;
        windows.window = windowOfClass("gedit", "Gedit");
        if (!nowPath.isEmpty())
            accessibility.focus(element(nowPath, isNowPassword));
        else
            accessibility.element = {AccessibilityResult::Failure, std::nullopt};
        PasteOptions options;
        options.isSecret = isSecret;
        options.focusSettleSeconds = 0.15;
        options.target = PasteTarget{pressedWindow, FocusedFieldIdentity{}};
        if (!pressedPath.isEmpty())
            options.target->field = FocusedFieldIdentity{QStringLiteral(":1.42"), pressedPath, isSecret};
        QCOMPARE(paste(QStringLiteral("S3cret-moved-d9"), options), outcome);
        const bool isSent = outcome == PasteOutcome::sent;
        QCOMPARE(input.sent.size(), isSent ? 1 : 0);
        if (!isSent)
            QCOMPARE(clipboard().text(), isSecret ? QStringLiteral("before") : QStringLiteral("S3cret-moved-d9"));
    }

    // Plain words join the field's last word with a space where the language puts one; a secret
    // goes in as said.
    void wordsJoinTheFieldsLastWord_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("joined");
        QTest::newRow("after a word") << "Hung owner test" << "show me around" << " show me around";
        QTest::newRow("after a sentence") << "Done." << "Next one" << " Next one";
        QTest::newRow("after a comma") << "well," << "maybe" << " maybe";
        QTest::newRow("after a digit") << "room 4" << "B" << " B";
        QTest::newRow("empty field") << "" << "show me" << "show me";
        QTest::newRow("after a space") << "Hung owner " << "test" << "test";
        QTest::newRow("after a line break") << "Dear Ann,\n" << "thanks" << "thanks";
        QTest::newRow("after a tab") << "a\t" << "b" << "b";
        QTest::newRow("after an opening bracket") << "note (" << "see above" << "see above";
        QTest::newRow("after an opening quote") << QString::fromUtf8("he said “") << "fine" << "fine";
        QTest::newRow("after a slash") << "and/" << "or" << "or";
        QTest::newRow("after a dash") << "sk-" << "ant-123" << "ant-123";
        QTest::newRow("before a full stop") << "at six" << "." << ".";
        QTest::newRow("before a comma") << "Yes" << ", please" << ", please";
        QTest::newRow("before a closing bracket") << "(see above" << ")" << ")";
        QTest::newRow("Chinese after Chinese") << QString::fromUtf8("我们明天") << QString::fromUtf8("见面")
                                               << QString::fromUtf8("见面");
        QTest::newRow("Japanese after Japanese") << QString::fromUtf8("会議は") << QString::fromUtf8("明日です")
                                                 << QString::fromUtf8("明日です");
        QTest::newRow("Thai after Thai") << QString::fromUtf8("สวัสดี") << QString::fromUtf8("ครับ")
                                         << QString::fromUtf8("ครับ");
        QTest::newRow("after a CJK full stop") << QString::fromUtf8("好。") << "OK" << "OK";
        QTest::newRow("Latin after Chinese") << QString::fromUtf8("我们") << "OK" << "OK";
        QTest::newRow("after an emoji") << QString::fromUtf8("great 👍") << "thanks" << " thanks";
        QTest::newRow("Cyrillic") << QString::fromUtf8("Привет") << QString::fromUtf8("мир")
                                  << QString::fromUtf8(" мир");
    }
    void wordsJoinTheFieldsLastWord()
    {
        QFETCH(QString, before);
        QFETCH(QString, text);
        QFETCH(QString, joined);
        QCOMPARE(textJoinedAfter(before, text), joined);
    }

    // The paste itself carries the joined text, read from the field at paste time; a secret is
    // never changed.
    void thePasteJoinsTheFieldsLastWord()
    {
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakeAccessibilityReader accessibility;
        windows.window = windowOfClass("gedit", "Gedit");
        accessibility.focus(element(kEntry));
        accessibility.textStates = {textState(QStringLiteral("Hung owner test"), 15),
                                    textState(QStringLiteral("test show me around"), 30)};
        PasteOptions options;
        options.target = PasteTarget{42, FocusedFieldIdentity{QStringLiteral(":1.42"), kEntry, false}};
        QCOMPARE(paste(QStringLiteral("show me around"), options), PasteOutcome::sent);
        QCOMPARE(clipboard().text(), QStringLiteral(" show me around"));

        accessibility.focus(element(kPassword, true));
        accessibility.textStates = {textState(QStringLiteral("●●●"), 3), textState(QStringLiteral("●●●●●●"), 6)};
        accessibility.textStateCalls = 0;
        options.isSecret = true;
        options.target->field = FocusedFieldIdentity{QStringLiteral(":1.42"), kPassword, true};
        Started<PasteResult> secret(pasteText(QStringLiteral("abc"), options));
        QVERIFY(runOnClock([&] { return secret.isDone(); }));
        QCOMPARE(secret.value().outcome, PasteOutcome::sent);
        QCOMPARE(secret.value().text, QStringLiteral("abc"));
    }

    // A paste counts once the field's text changed. One that changes nothing within the bound (a
    // read-only view takes the keys and keeps its text) is not inserted, and the words wait on
    // the clipboard. A field whose text cannot be read is taken at its keys' word.
    void aPasteThatChangesNothingIsNotInserted_data()
    {
        QTest::addColumn<bool>("isChanged");
        QTest::addColumn<bool>("isReadable");
        QTest::addColumn<PasteOutcome>("outcome");
        QTest::newRow("text changed") << true << true << PasteOutcome::sent;
        QTest::newRow("text unchanged") << false << true << PasteOutcome::notInserted;
        QTest::newRow("text not readable") << false << false << PasteOutcome::sent;
    }
    void aPasteThatChangesNothingIsNotInserted()
    {
        QFETCH(bool, isChanged);
        QFETCH(bool, isReadable);
        QFETCH(PasteOutcome, outcome);
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakeAccessibilityReader accessibility;
        windows.window = windowOfClass("gedit", "Gedit");
        accessibility.focus(element(kEntry));
        const AccessibleTextState before = textState(QStringLiteral("Read only"), 9);
        if (isReadable) {
            // The look before the keys, then looks while the window is still at it, then its paste.
            accessibility.textStates = {before, before, before};
            if (isChanged)
                accessibility.textStates.append(textState(QStringLiteral("only Meet at 6pm"), 21));
        }
        PasteOptions options;
        options.target = PasteTarget{42, FocusedFieldIdentity{QStringLiteral(":1.42"), kEntry, false}};
        Started<PasteResult> started(pasteText(QStringLiteral("Meet at 6pm"), options));
        double waited = 0;
        QVERIFY(runOnClock([&] { return started.isDone(); }, &waited));
        QCOMPARE(started.value().outcome, outcome);
        QCOMPARE(input.sent.size(), 1);
        if (outcome == PasteOutcome::notInserted) {
            // Given its whole bound after the keys.
            QVERIFY(waited >= maxPasteLandingSeconds);
            QCOMPARE(clipboard().text(), QStringLiteral(" Meet at 6pm"));
        }
    }

    // PRIMARY cannot be handed back to its owner, and a middle click anywhere reads it: a secret
    // for a window that pastes from PRIMARY is typed, and neither selection is touched.
    void aSecretIsTypedWherePrimaryWouldCarryIt()
    {
        FakeSyntheticInput input;
        FakeActiveWindowReader windows;
        FakePrimarySelection primary;
        primary.value = QStringLiteral("selected earlier");
        windows.window = windowOfClass("xterm", "XTerm");
        QCOMPARE(paste(QStringLiteral("hunter2"), secretPaste()), PasteOutcome::sent);
        QCOMPARE(input.typedTexts, QStringList{QStringLiteral("hunter2")});
        QVERIFY(input.sent.isEmpty());
        QCOMPARE(primary.value, std::optional<QString>(QStringLiteral("selected earlier")));
        QCOMPARE(clipboard().text(), QStringLiteral("before"));
    }
};

QTEST_MAIN(TestTextPaste)
#include "tst_textpaste.moc"
