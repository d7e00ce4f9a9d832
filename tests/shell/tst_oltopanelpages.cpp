// olto-test: desktop timeout=240
// The real program's settings and connections pages, reached from the wide home of an onboarded,
// signed-in user against the local backend and driven by real clicks and key presses: a key typed
// and saved lands in the session's Secret Service and Remove takes it away; Connect for Google
// hands an https sign-in link to the desktop's opener (a recording `xdg-open` first on PATH), the
// browser's return finishes the sign-in and a polling round shows the account; Disconnect turns it
// back; two taps on Delete account end on the sign-in view. The controls are found by their names
// in the program's accessibility tree, as a screen reader finds them, and the home page's tree is
// checked for every control and text a person sees there, the memory page's and the skill form's
// for the names of their back button, instructions frame and scroll bars.
#include "localbackend/LocalBackend.h"
#include "platform/AccessibilityReader.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <X11/keysym.h>

using namespace olto;
using localbackend::LocalBackend;
using Launch = test::SignedInOltoLaunch;

namespace {
const QString kKey = QStringLiteral("sk-ant-olto-e2e-7");
const QColor kRootColour(0x70, 0x80, 0x60);
// The panel window: 760 wide, top centre of the 1920-wide screen.
const QPoint kPanel(580, 0);

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// A point of the panel window on the screen.
QPoint at(int x, int y)
{
    return kPanel + QPoint(x, y);
}

// The bounding box of the solid blue of the panel's filled buttons (Save, Connect) in `rect`.
QRect blueButton(const QImage &image, const QRect &rect)
{
    QRect bounds;
    for (int y = rect.top(); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = rect.left(); x <= std::min(rect.right(), image.width() - 1); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 110 && c.green() > 110 && c.green() < 170)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// Pixels in `rect` near white (the password field's bullets, the key typed shows none of its letters).
int whitePixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 220 && c.green() > 220 && c.blue() > 220;
        }
    return n;
}

// Pixels in `rect` of the green a connected account's icon and "Connected" dot show.
int greenPixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.green() > 150 && c.green() > c.red() + 60 && c.green() > c.blue() + 20;
        }
    return n;
}

// Pixels close to the sign-in button's accent blue (#2563eb).
int accentPixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - 0x25) + std::abs(c.green() - 0x63) + std::abs(c.blue() - 0xeb) < 30;
        }
    return n;
}


// What the session's Secret Service holds for the key, asked by another program.
QString keyringLookup(const QString &account)
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {"lookup", "service", "io.kelzo.olto.userapikeys", "account", account});
    lookup.waitForFinished(test::realTimeBound(10000));
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

void clearKeyring(const QString &account)
{
    QProcess::execute(QStringLiteral("secret-tool"), {"clear", "service", "io.kelzo.olto.userapikeys", "account", account});
}
} // namespace

class TestOltoPanelPages : public QObject {
    Q_OBJECT

    Launch m_launch;
    LocalBackend &m_backend = m_launch.backend();
    QProcess &m_olto = m_launch.program();
    QString &m_output = m_launch.output();
    test::XTestKeyboard m_keyboard;
    test::XTestPointer m_pointer;
    QTemporaryDir m_bin;
    QString m_record;

    void click(const QPoint &point) { m_pointer.click(point); }

    // A real click on the shown element named `name` (a button unless `role` says otherwise), found
    // in the program's accessibility tree once it stands still (a page sliding in moves it).
    void clickNamed(const QString &name, const QString &role = QStringLiteral("AXButton"))
    {
        const QRect rect = test::settledAccessibleElementRect(m_olto.processId(), name, role);
        QVERIFY2(!rect.isEmpty(), qPrintable(name + " is not in the accessibility tree: " + treeSummary()));
        click(rect.center());
    }

    bool showsNamed(const QString &name, const QString &role = QStringLiteral("AXButton"), int timeoutMs = 10000)
    {
        return !test::accessibleElementRect(m_olto.processId(), name, role, timeoutMs).isEmpty();
    }

    QString treeSummary() { return test::accessibleTreeSummary(m_olto.processId()); }

    // Every control shown has a name a screen reader can say.
    void verifyEveryControlNamed()
    {
        const QStringList unnamed = test::unnamedControlsOf(m_olto.processId());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ") + "\n" + treeSummary()));
    }

    // Lower-case letters, digits and '-', key by key.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            const unsigned long keysym = c == QLatin1Char('-') ? XK_minus : c.unicode();
            m_keyboard.key(keysym, true);
            m_keyboard.key(keysym, false);
        }
    }

    // The screen once the panel window stands still: the same pixels of it on three grabs in a
    // row. A page fading in or a window growing changes them with every frame it draws.
    QImage settledScreen()
    {
        QImage screen = grabScreen();
        QImage previous;
        int still = 0;
        const bool isStill = QTest::qWaitFor([&] {
            const QImage panel = screen.copy(QRect(kPanel, QSize(760, 540)));
            still = panel == previous ? still + 1 : 0;
            previous = panel;
            if (still < 2)
                screen = grabScreen();
            return still >= 2;
        }, test::realTimeBound(10000));
        if (!isStill)
            qWarning("the panel was still changing when its picture was taken");
        return screen;
    }

    // The panel window's 760 × `height` on the screen once it stands still, saved for a person to
    // look at.
    QImage shoot(const QString &name, int height = 540)
    {
        const QImage screen = settledScreen();
        screen.copy(QRect(kPanel, QSize(760, height))).save(test::ViewTestHarness::artifactFolder() + "/" + name + ".png");
        return screen;
    }

    // Whether the program's own panel window reaches a height `isWanted` takes, as the X server
    // has it. The window gets there when the program has built the page and moved the window,
    // which a busy machine does late: the bound is only for a height that never comes.
    bool waitForPanelHeight(const std::function<bool(int)> &isWanted)
    {
        int height = -1;
        const bool reached = QTest::qWaitFor([&] { return isWanted(height = test::panelWindowHeight(m_olto.processId())); },
                                             test::realTimeBound(20000));
        if (!reached)
            qWarning() << "the panel window stayed" << height << "high";
        return reached;
    }
    static bool isPageHeight(int height) { return height == 540; }
    static bool isHomeHeight(int height) { return height > 0 && height < 300; }

    // The settings page fills the 540-high window (the wide home is far lower), once it has
    // faded in.
    void waitForPage()
    {
        QVERIFY2(waitForPanelHeight(isPageHeight), qPrintable(m_output.right(900)));
        settledScreen();
    }

    // The wide home, grown and still.
    void waitForHome()
    {
        QVERIFY2(waitForPanelHeight(isHomeHeight), qPrintable(m_output.right(900)));
        settledScreen();
    }

    // From the wide home, a click on its gear.
    void openSettingsFromHome()
    {
        waitForHome();
        clickNamed(QStringLiteral("Settings"));
        waitForPage();
    }

    QStringList recordedOpens() const
    {
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kRootColour.name()});
        // The session's keyring outlives this test: start without a key of an earlier run.
        clearKeyring(QStringLiteral("anthropic"));
        QCOMPARE(keyringLookup(QStringLiteral("anthropic")), QString());

        // Signed in already, past onboarding.
        const QString missing = m_launch.prepare();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        // The desktop's opener as the test's own program, found first on the program's PATH.
        QVERIFY(m_bin.isValid());
        m_record = m_bin.filePath(QStringLiteral("opened.txt"));
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m_record.toUtf8() + "'; done\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), m_bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        QVERIFY(m_launch.launch(env));
        // Started, and its permission poll has seen the accessibility bus and the microphone (at
        // the start already, or on a later round).
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
        const QRegularExpression granted(QStringLiteral("🔑 (Pindle start|Permissions) — accessibility: true, screen: \\w+, mic: true"));
        QVERIFY2(QTest::qWaitFor([&] {
            m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
            return granted.match(m_output).hasMatch();
        }, test::realTimeBound(15000)), qPrintable(m_output.right(900)));

        // Signed in, the panel opens by itself at launch: the wide home, covering beside the
        // compact card's sides. It is awaited rather than opened from the tray, as the tray item
        // toggles it and would close a panel the program is showing just then.
        QVERIFY2(waitForPanelHeight([](int height) { return height > 0; }),
                 qPrintable(m_output.right(900)));
        auto wideShows = [] {
            const QColor beside = grabScreen().pixelColor(at(80, 60));
            return std::abs(beside.red() - kRootColour.red()) + std::abs(beside.green() - kRootColour.green()) > 40;
        };
        QVERIFY2(QTest::qWaitFor(wideShows, test::realTimeBound(10000)), qPrintable(m_output.right(900)));
        shoot(QStringLiteral("panel-settings-olto-home"), 300);
    }

    void cleanupTestCase()
    {
        m_launch.stop();
        // The keyring outlives this test: later programs start without a key.
        clearKeyring(QStringLiteral("anthropic"));
        m_pointer.close();
        m_keyboard.close();
    }

    // A screen reader finds every control of the wide home by its name and role (the cursor
    // colours as radio buttons), and its texts; a button's label is read once, as its name.
    void theHomePageReadsOutOverAccessibility()
    {
        QVERIFY(waitForPanelHeight(isHomeHeight));
        const QStringList expected{"AXTab Home", "AXTab Agents", "AXButton Settings", "AXButton Close",
              "AXButton Tap to talk", "AXButton Connect apps", "AXButton Memory", "AXRadioButton Blue cursor",
              "AXRadioButton Green cursor", "AXButton Quit Olto", "AXStaticText Active"};
        // The home fills in as the program gets to it (the voice card's state follows the
        // permission poll).
        QSet<QString> shown;
        static_cast<void>(QTest::qWaitFor([&] {
            shown.clear();
            for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(m_olto.processId()))
                if (!e.isHidden && !e.name.isEmpty())
                    shown.insert(e.role + QLatin1Char(' ') + e.name);
            return shown.contains(QSet<QString>(expected.begin(), expected.end()));
        }, test::realTimeBound(10000)));
        for (const QString &name : expected)
            QVERIFY2(shown.contains(name), qPrintable(name + " not in " + treeSummary()));
        for (const QString &label : {"Tap to talk", "Connect apps", "Memory"})
            QVERIFY2(!shown.contains(QStringLiteral("AXStaticText ") + label), qPrintable(treeSummary()));
        bool isChordSaid = false;
        for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(m_olto.processId()))
            isChordSaid = isChordSaid || (e.name == QLatin1String("Tap to talk") && e.description.contains(QLatin1String("Ctrl")));
        QVERIFY(isChordSaid);
        verifyEveryControlNamed();
    }

    void ownKeyIsSavedToTheKeyringAndRemoved()
    {
        openSettingsFromHome();
        if (QTest::currentTestFailed())
            return;
        // Save stays dimmed while the field is empty.
        const QRect saveArea(at(600, 230), QSize(100, 50));
        QCOMPARE(blueButton(shoot(QStringLiteral("panel-settings-olto-no-key")), saveArea), QRect());
        verifyEveryControlNamed();

        // A screen reader names every field on the page by its label, the secret key fields too,
        // and each row's Save button by its key.
        QStringList fields;
        for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(m_olto.processId()))
            if (!e.isHidden && (e.role == QLatin1String("AXTextField") || e.role == QLatin1String("AXTextArea")))
                fields << e.name;
        QCOMPARE(fields, (QStringList{"Anthropic API key", "ElevenLabs API key"}));
        for (const QString &save : {QStringLiteral("Save Anthropic key"), QStringLiteral("Save ElevenLabs key")})
            QVERIFY2(!test::accessibleElementRect(m_olto.processId(), save, QStringLiteral("AXButton")).isEmpty(),
                     qPrintable(treeSummary()));
        const QRect keyField = test::accessibleElementRect(m_olto.processId(), QStringLiteral("Anthropic API key"), QStringLiteral("AXTextField"));
        QVERIFY2(!keyField.isEmpty(), qPrintable(treeSummary()));
        click(keyField.center());
        QString focused;
        QVERIFY2(test::waitForKeyboardOn(QStringLiteral("Anthropic API key"), focused), qPrintable(focused));
        type(kKey);
        QImage screen;
        QVERIFY(QTest::qWaitFor([&] { return blueButton(screen = grabScreen(), saveArea).width() > 40; }, test::realTimeBound(5000)));
        screen = shoot(QStringLiteral("panel-settings-olto-typed"));
        // Bullets, one a character: white dots along the field, no letters.
        QVERIFY2(whitePixels(screen, QRect(at(130, 254), QSize(270, 20))) > 10 * kKey.size(),
                 qPrintable(QString::number(whitePixels(screen, QRect(at(130, 254), QSize(270, 20))))));

        clickNamed(QStringLiteral("Save Anthropic key"));
        QVERIFY2(QTest::qWaitFor([] { return keyringLookup(QStringLiteral("anthropic")) == kKey; }, test::realTimeBound(10000)),
                 qPrintable(m_output.right(900)));
        // "Your key is set" with Remove in Save's place; the brain icon turns green.
        QVERIFY(QTest::qWaitFor([&] { return greenPixels(screen = grabScreen(), QRect(at(80, 232), QSize(40, 40))) > 20; },
                                test::realTimeBound(5000)));
        shoot(QStringLiteral("panel-settings-olto-saved"));

        QVERIFY2(showsNamed(QStringLiteral("Your key is set"), QStringLiteral("AXStaticText")), qPrintable(treeSummary()));
        clickNamed(QStringLiteral("Remove Anthropic key"));
        QVERIFY2(QTest::qWaitFor([] { return keyringLookup(QStringLiteral("anthropic")).isEmpty(); }, test::realTimeBound(10000)),
                 qPrintable(m_output.right(900)));
        QVERIFY(QTest::qWaitFor([&] { return greenPixels(grabScreen(), QRect(at(80, 232), QSize(40, 40))) == 0; }, test::realTimeBound(5000)));
        shoot(QStringLiteral("panel-settings-olto-removed"));

        // The Home pill back to the wide home.
        clickNamed(QStringLiteral("Home"), QStringLiteral("AXTab"));
        QVERIFY(waitForPanelHeight(isHomeHeight));
    }

    void connectAndDisconnectGoogle()
    {
        waitForHome();
        const qsizetype statusBefore = m_backend.http().requestsTo(QStringLiteral("/integrations/status")).size();
        clickNamed(QStringLiteral("Connect apps"));
        waitForPage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] {
            return m_backend.http().requestsTo(QStringLiteral("/integrations/status")).size() > statusBefore;
        }, test::realTimeBound(10000)));
        // The row's button only: the cursor overlay's blue dot follows the pointer just below it.
        const QRect googleButton(at(560, 97), QSize(150, 22));
        QImage screen;
        QVERIFY(QTest::qWaitFor([&] { return blueButton(screen = grabScreen(), googleButton).width() > 50; }, test::realTimeBound(5000)));
        shoot(QStringLiteral("panel-connections-olto-none"));
        verifyEveryControlNamed();

        clickNamed(QStringLiteral("Connect Google Calendar"));
        QVERIFY2(QTest::qWaitFor([&] { return recordedOpens().size() == 1; }, test::realTimeBound(10000)), qPrintable(m_output.right(900)));
        const QString opened = recordedOpens().first();
        QCOMPARE(opened, LocalBackend::oauthSignInUrl(QStringLiteral("google")));
        QVERIFY(opened.startsWith(QStringLiteral("https://")));
        shoot(QStringLiteral("panel-connections-olto-connecting"));

        // The browser comes back to the proxy; the program's next poll (every 2.5 s) sees the account.
        QNetworkAccessManager network;
        QNetworkReply *callback = network.get(
            QNetworkRequest(QUrl(m_backend.baseUrl().toString() + LocalBackend::oauthCallbackPath(QStringLiteral("google")))));
        QTRY_VERIFY(callback->isFinished());
        QCOMPARE(callback->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        callback->deleteLater();
        QVERIFY(QTest::qWaitFor([&] { return greenPixels(grabScreen(), QRect(at(64, 88), QSize(200, 40))) > 30; }, test::realTimeBound(10000)));
        QVERIFY(QTest::qWaitFor([&] { return blueButton(grabScreen(), googleButton).width() < 20; }, test::realTimeBound(5000)));
        shoot(QStringLiteral("panel-connections-olto-connected"));

        QVERIFY(showsNamed(QStringLiteral("Connected"), QStringLiteral("AXStaticText")));
        clickNamed(QStringLiteral("Disconnect Google Calendar"));
        QVERIFY(QTest::qWaitFor([&] { return blueButton(grabScreen(), googleButton).width() > 50; }, test::realTimeBound(10000)));
        QVERIFY(m_backend.connectedIntegrations().isEmpty());
        QCOMPARE(greenPixels(grabScreen(), QRect(at(64, 88), QSize(200, 40))), 0);
        shoot(QStringLiteral("panel-connections-olto-disconnected"));
        QCOMPARE(recordedOpens().size(), 1);

        clickNamed(QStringLiteral("Home"), QStringLiteral("AXTab"));
        QVERIFY(waitForPanelHeight(isHomeHeight));
    }

    // The memory page and the skill form as a screen reader reads them: the memory page's back
    // button says where it goes, and the skill form's instructions are framed under the field's
    // name, with no shown scroll bar that has none.
    void theMemoryPageAndTheSkillFormReadOutOverAccessibility()
    {
        waitForHome();
        clickNamed(QStringLiteral("Memory"));
        waitForPage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(showsNamed(QStringLiteral("Back to Home")), qPrintable(treeSummary()));
        QVERIFY2(!showsNamed(QStringLiteral("Home"), QStringLiteral("AXButton"), 0), qPrintable(treeSummary()));
        shoot(QStringLiteral("panel-memory-olto-reader"));
        verifyEveryControlNamed();
        clickNamed(QStringLiteral("Back to Home"));
        QVERIFY(waitForPanelHeight(isHomeHeight));

        openSettingsFromHome();
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Skills Reusable instructions that shape Olto and its agents"));
        QVERIFY2(showsNamed(QStringLiteral("Create a skill")), qPrintable(treeSummary()));
        verifyEveryControlNamed();
        clickNamed(QStringLiteral("Create a skill"));
        QVERIFY2(showsNamed(QStringLiteral("Instructions"), QStringLiteral("AXTextField")), qPrintable(treeSummary()));
        verifyEveryControlNamed();
        QStringList frames;
        for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(m_olto.processId()))
            if (e.name == QLatin1String("Instructions"))
                frames << e.role;
        frames.sort();
        QCOMPARE(frames, (QStringList{"AXGroup", "AXTextField", "scroll bar"}));
        shoot(QStringLiteral("panel-skills-olto-form-reader"));
        clickNamed(QStringLiteral("Back to Home"));
        QVERIFY(waitForPanelHeight(isHomeHeight));
    }

    // Signing out brings the sign-in into the panel the user is working in: typing goes into its
    // E-mail field at once, Tab goes on to the password, and Return there signs in again.
    void signOutGivesTheSignInTheTypingAtOnce()
    {
        openSettingsFromHome();
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Sign out"));
        QVERIFY2(showsNamed(QStringLiteral("Email"), QStringLiteral("AXTextField")), qPrintable(treeSummary()));
        QString focused;
        const bool onEmail = test::waitForKeyboardOn(QStringLiteral("Email"), focused);
        qInfo().noquote() << "after Sign out the keyboard is on:" << focused;
        QVERIFY2(onEmail, qPrintable(focused));
        QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", Launch::email});
        QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+a"});
        QTRY_COMPARE_WITH_TIMEOUT(AccessibilityReader::shared().focusedSelection().selectedText, Launch::email,
                                  test::realTimeBound(5000));
        shoot(QStringLiteral("panel-signin-olto-after-sign-out"), 420);
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Tab"});
        QVERIFY2(test::waitForKeyboardOn(QStringLiteral("Password"), focused), qPrintable(focused));
        QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", Launch::password});
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"});
        // Signed in again: the pages are back (the Settings page the user left).
        QVERIFY2(showsNamed(QStringLiteral("Delete account"), QStringLiteral("AXButton"), 15000),
                 qPrintable(treeSummary() + "\n" + m_output.right(900)));
        clickNamed(QStringLiteral("Home"), QStringLiteral("AXTab"));
        QVERIFY(waitForPanelHeight(isHomeHeight));
    }

    void twoTapsOnDeleteAccountEndOnTheSignInView()
    {
        openSettingsFromHome();
        if (QTest::currentTestFailed())
            return;
        clickNamed(QStringLiteral("Delete account"));
        // Confirming: the warning below pushes nothing off the page; the button now asks again.
        QVERIFY2(showsNamed(QStringLiteral("Tap again to permanently delete")), qPrintable(treeSummary()));
        shoot(QStringLiteral("panel-settings-olto-confirming"));
        QVERIFY(m_backend.auth().hasUser(Launch::email));
        clickNamed(QStringLiteral("Tap again to permanently delete"));
        QVERIFY2(QTest::qWaitFor([&] { return !m_backend.auth().hasUser(Launch::email); }, test::realTimeBound(10000)), qPrintable(m_output.right(900)));
        // The sign-in view with its accent-blue button.
        QVERIFY2(QTest::qWaitFor([] { return accentPixels(grabScreen(), QRect(kPanel, QSize(760, 540))) > 200; }, test::realTimeBound(10000)),
                 qPrintable(m_output.right(900)));
        shoot(QStringLiteral("panel-settings-olto-signed-out"));
    }
};

QTEST_MAIN(TestOltoPanelPages)
#include "tst_oltopanelpages.moc"
