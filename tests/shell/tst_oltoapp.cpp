// olto-test: desktop timeout=240
// The real program under Xvfb with a tray host: the tray item registers, the panel opens with
// the sign-in form, the tray item toggles it, the notch handle shows, and signing in against the
// local backend starts the companion (the panel switches to its pages).
#include "support/AccessibleTreeSnapshot.h"
#include "support/AudioFeeder.h"
#include "support/FakeMprisPlayer.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/AuthRoutes.h"
#include "platform/AccessibilityReader.h"
#include "shell/OltoUpdater.h"
#include "support/ProcessProbe.h"
#include "support/TestEnvironment.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TrayHostLaunch.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <csignal>

using namespace olto;
using test::panelWindowHeight;

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("correct-horse");
const QColor kRootColour(0x70, 0x80, 0x60);

QString screenshotDir()
{
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The pixels in `rect` of the keyboard's ring colour (sky, #60a5fa).
int skyPixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0x60) + std::abs(c.green() - 0xa5) + std::abs(c.blue() - 0xfa) < 60)
                ++count;
        }
    return count;
}

// The share of pixels in `rect` that differ clearly from the desktop's background colour.
double coveredShare(const QImage &image, const QRect &rect)
{
    int covered = 0, total = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            if (std::abs(c.red() - kRootColour.red()) + std::abs(c.green() - kRootColour.green())
                    + std::abs(c.blue() - kRootColour.blue()) > 40)
                ++covered;
        }
    return total ? double(covered) / total : 0;
}

// Pixels close to the accent blue of the sign-in button (#2563eb, possibly dimmed on dark).
int accentPixels(const QImage &image, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 80 && c.blue() > c.red() * 2 && c.blue() > c.green() + 30 && c.red() < 120)
                ++n;
        }
    return n;
}

// The bounding box of the accent-blue pixels in `rect` (the Grant capsules, the Start button).
QRect accentBounds(const QImage &image, const QRect &rect)
{
    // Solid fill only (#2563eb and its 4-pixel neighbours), so no antialiased edge counts.
    auto isAccent = [&](int x, int y) {
        if (x >= image.width() || y >= image.height())
            return false;
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - 0x25) + std::abs(c.green() - 0x63) + std::abs(c.blue() - 0xeb) < 30;
    };
    QRect bounds;
    for (int y = rect.top(); y <= std::min(rect.bottom(), image.height() - 1); ++y)
        for (int x = rect.left(); x <= std::min(rect.right(), image.width() - 1); ++x)
            if (isAccent(x, y) && isAccent(x + 4, y) && isAccent(x, y + 4))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(test::realTimeBound(5000));
}


// The name of the window with the keyboard focus.
QString focusedWindowName()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowname"});
    p.waitForFinished(test::realTimeBound(5000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestOltoApp : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    QProcess m_olto;
    test::TrayHostLaunch m_trayHost;
    QString m_output;

    // Waits for `text` in the program's output, from position `from` of everything it printed.
    bool waitForOutput(const QString &text, int ms = 10000, qsizetype from = 0)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < test::realTimeBound(ms)) {
            m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
            if (m_output.indexOf(text, from) >= 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QString latestOutput(qsizetype length)
    {
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        return m_output.right(length);
    }

    // Holds Ctrl+Alt until the program says it records (opening the microphone and the streaming
    // service takes as long as the machine makes it), then until the service has heard
    // `speechFrames` frames of speech.
    bool holdTalkChord(int speechFrames)
    {
        m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
        const qsizetype mark = m_output.size();
        auto &streaming = m_backend.transcription().streaming();
        const qsizetype connectionsBefore = streaming.connections().size();
        run(QStringLiteral("xdotool"), {"keydown", "ctrl", "alt"});
        const bool isRecording =
            waitForOutput(QStringLiteral("🎙️ WispDictationManager: recognition session started"), 30000, mark)
            && QTest::qWaitFor([&] {
                   const auto connections = streaming.connections();
                   return connections.size() > connectionsBefore && connections.last().audioFrames.size() >= speechFrames;
               }, test::realTimeBound(15000));
        run(QStringLiteral("xdotool"), {"keyup", "alt", "ctrl"});
        return isRecording;
    }

    QString trayItem()
    {
        QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher);
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        return items.isEmpty() ? QString() : items.constFirst();
    }

    // The centre of the shown element `name` (of `role`) in the program's accessibility tree, waiting
    // up to `timeoutMs` for it; a null point when it did not show.
    QPoint centreOfNamed(const QString &name, const QString &role = QStringLiteral("AXButton"), int timeoutMs = 10000)
    {
        const QRect rect = test::accessibleElementRect(m_olto.processId(), name, role, timeoutMs);
        return rect.isEmpty() ? QPoint() : rect.center();
    }

    // The sign-in form's password field, named by its label as the e-mail field is.
    QPoint passwordFieldCentre()
    {
        const QRect rect = test::accessibleElementRect(m_olto.processId(), QStringLiteral("Password"),
                                                       QStringLiteral("AXTextField"));
        return rect.isEmpty() ? QPoint() : rect.center();
    }

    QString treeSummary() { return test::accessibleTreeSummary(m_olto.processId()); }

    void activateTrayItem()
    {
        const QString id = trayItem();
        const int slash = id.indexOf(QLatin1Char('/'));
        QDBusInterface item(id.left(slash), id.mid(slash), QStringLiteral("org.kde.StatusNotifierItem"));
        item.call(QStringLiteral("Activate"), 1900, 10);
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        QVERIFY(m_backend.start());
        QVERIFY(test::enableAccessibilityBus());
        m_backend.auth().addUser(kEmail, kPassword);
        m_home.setInfo(m_backend.infoIni() + QStringLiteral("\nCFBundleShortVersionString = 0.1.0\n"));
        run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kRootColour.name()});
        QVERIFY(m_trayHost.ensureRunning());
    }

    void cleanupTestCase()
    {
        if (m_olto.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_olto.processId()), SIGKILL);
            m_olto.waitForFinished(test::realTimeBound(3000));
        }
    }

    void startsAsTrayAppWithPanelAndHandles()
    {
        QVERIFY(test::startRealProgram(m_olto));
        QVERIFY2(waitForOutput(QStringLiteral("🎯 Olto: Starting...\n🎯 Olto: Version 0.1.0\n")), qPrintable(m_output));
        // This build names no update feed: said once, as information, and not as a failure.
        const QString noFeed = QString::fromUtf8(OltoUpdater::noFeedLine);
        QVERIFY2(waitForOutput(noFeed), qPrintable(m_output));
        QCOMPARE(m_output.count(noFeed), 1);
        QVERIFY2(!m_output.contains(QStringLiteral("Failed to start updater")), qPrintable(m_output));
        QVERIFY(m_output.contains(QStringLiteral("🎯 Pindle: Registered as login item")));
        QVERIFY(QFile::exists(m_home.path() + QStringLiteral("/.config/autostart/olto.desktop")));

        // The tray item over D-Bus.
        QTRY_VERIFY_WITH_TIMEOUT(!trayItem().isEmpty(), test::realTimeBound(10000));

        // Signed out: the panel opens 0.3 s after launch with the sign-in form, top centre.
        const QRect panelArea(580, 0, 760, 420);
        QImage screen;
        QTRY_VERIFY_WITH_TIMEOUT((screen = grabScreen(), accentPixels(screen, panelArea) > 200), test::realTimeBound(10000));
        // The reveal animation takes as long as a loaded machine makes it: the card is whole when
        // it covers its area, however many frames that took.
        QTRY_VERIFY_WITH_TIMEOUT((screen = grabScreen(), coveredShare(screen, QRect(700, 20, 520, 200)) > 0.9), test::realTimeBound(10000));
        screen.copy(panelArea).save(screenshotDir() + QStringLiteral("/olto-panel-signin.png"));
        screen.save(screenshotDir() + QStringLiteral("/olto-desktop-panel.png"));
        // No notch handle while the panel shows (the handle's area outside the panel is background).
        QVERIFY(coveredShare(screen, QRect(0, 0, 500, 36)) < 0.05);
        // No compositor runs here: the window is shaped to the card, so its transparent sides
        // (the 760-point window around the 720-point card) show the desktop, not black.
        QVERIFY(coveredShare(screen, QRect(582, 60, 16, 200)) < 0.05);
        QVERIFY(coveredShare(screen, QRect(1322, 60, 16, 200)) < 0.05);

        // The panel opened itself without the keyboard: the first tray click gives it the
        // keyboard where it stands, the second hides it and the notch handle comes back.
        activateTrayItem();
        QTRY_VERIFY_WITH_TIMEOUT(focusedWindowName() == QLatin1String("Olto"), test::realTimeBound(5000));
        QVERIFY(accentPixels(grabScreen(), panelArea) > 200);
        // With the keyboard, the sign-in takes typing at once, in its E-mail field.
        QString focused;
        const bool onEmail = test::waitForKeyboardOn(QStringLiteral("Email"), focused);
        qInfo().noquote() << "after the first tray click the keyboard is on:" << focused;
        QVERIFY2(onEmail, qPrintable(focused));
        run(QStringLiteral("xdotool"), {"type", "--delay", "20", "ada"});
        run(QStringLiteral("xdotool"), {"key", "ctrl+a"});
        QTRY_COMPARE_WITH_TIMEOUT(AccessibilityReader::shared().focusedSelection().selectedText, QStringLiteral("ada"),
                                  test::realTimeBound(5000));
        run(QStringLiteral("xdotool"), {"key", "BackSpace"});
        activateTrayItem();
        QTRY_VERIFY_WITH_TIMEOUT((screen = grabScreen(), accentPixels(screen, panelArea) == 0), test::realTimeBound(5000));
        // The idle capsule (74 x 22, 6 below the top edge) is drawn; the rest of the handle window
        // is shaped away, so the desktop shows there although no compositor runs.
        // The handle shows, then takes its shape: its final look is awaited.
        const bool showsCapsule = QTest::qWaitFor([&] {
            screen = grabScreen();
            return coveredShare(screen, QRect(930, 10, 60, 14)) > 0.9 && coveredShare(screen, QRect(734, 0, 180, 36)) < 0.05
                && coveredShare(screen, QRect(1006, 0, 180, 36)) < 0.05;
        }, test::realTimeBound(5000));
        screen.copy(QRect(730, 0, 460, 36)).save(screenshotDir() + QStringLiteral("/olto-notch-idle.png"));
        screen.save(screenshotDir() + QStringLiteral("/olto-desktop-notch.png"));
        QVERIFY2(showsCapsule, qPrintable(QStringLiteral("capsule %1, beside it %2 and %3")
                                              .arg(coveredShare(screen, QRect(930, 10, 60, 14)))
                                              .arg(coveredShare(screen, QRect(734, 0, 180, 36)))
                                              .arg(coveredShare(screen, QRect(1006, 0, 180, 36)))));

        // And opens it again.
        activateTrayItem();
        QTRY_VERIFY_WITH_TIMEOUT((screen = grabScreen(), accentPixels(screen, panelArea) > 200), test::realTimeBound(5000));
    }

    void signingInStartsTheCompanion()
    {
        // Once the reveal has ended the fields stand where the accessibility tree says.
        QTRY_VERIFY_WITH_TIMEOUT(coveredShare(grabScreen(), QRect(700, 20, 520, 200)) > 0.9, test::realTimeBound(10000));
        // The sign-in form's fields and button, by their names.
        const QPoint email = centreOfNamed(QStringLiteral("Email"), QStringLiteral("AXTextField"));
        const QPoint password = passwordFieldCentre();
        const QPoint button = centreOfNamed(QStringLiteral("Sign In"));
        QVERIFY2(!email.isNull() && !password.isNull() && !button.isNull(), qPrintable(treeSummary()));
        auto xdotool = [&](const QStringList &args) { run(QStringLiteral("xdotool"), args); };
        auto clickAt = [&](QPoint at) {
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        };
        clickAt(email);
        // The panel opened without the keyboard; the click into it gives it the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(focusedWindowName() == QLatin1String("Olto"), test::realTimeBound(5000));
        xdotool({"type", "--delay", "20", kEmail});

        // Tab takes the keyboard to the password field: the ring goes round its row and leaves the
        // e-mail row.
        const QRect passwordField = test::accessibleElementRect(m_olto.processId(), QStringLiteral("Password"),
                                                                QStringLiteral("AXTextField"));
        const QRect emailField = test::accessibleElementRect(m_olto.processId(), QStringLiteral("Email"),
                                                             QStringLiteral("AXTextField"));
        QVERIFY2(!passwordField.isEmpty() && !emailField.isEmpty(), qPrintable(treeSummary()));
        // Just left of the field's row (its symbol and padding are 38 wide), where the ring's
        // left side runs.
        auto ringSide = [](const QRect &field) { return QRect(field.left() - 38 - 4, field.top(), 5, field.height()); };
        QTRY_VERIFY_WITH_TIMEOUT(skyPixels(grabScreen(), ringSide(emailField)) > emailField.height(),
                                 test::realTimeBound(5000));
        xdotool({"key", "Tab"});
        QImage ringed;
        QTRY_VERIFY_WITH_TIMEOUT((ringed = grabScreen(), skyPixels(ringed, ringSide(passwordField)) > passwordField.height()),
                                 test::realTimeBound(5000));
        ringed.copy(passwordField.adjusted(-80, -120, 80, 60)).save(screenshotDir() + QStringLiteral("/olto-sign-in-tab-ring.png"));
        QCOMPARE(skyPixels(ringed, ringSide(emailField)), 0);
        clickAt(password);
        xdotool({"type", "--delay", "20", QStringLiteral("wrong-password")});
        QTest::qWait(300);
        grabScreen().copy(QRect(580, 0, 760, 420)).save(screenshotDir() + QStringLiteral("/olto-panel-filled.png"));

        // A refused sign-in adds the error line: the window grows with its content, so the
        // card's bottom (the mode link under the button) stays whole.
        const int heightBefore = panelWindowHeight();
        QVERIFY(heightBefore > 0);
        clickAt(button);
        QTRY_VERIFY_WITH_TIMEOUT(panelWindowHeight() > heightBefore, test::realTimeBound(10000));
        // The height the resize animation ends at: the same on three reads in a row.
        int heightWithError = -1;
        int sameReads = 0;
        QVERIFY(QTest::qWaitFor([&] {
            const int height = panelWindowHeight();
            sameReads = height == heightWithError ? sameReads + 1 : 0;
            heightWithError = height;
            return sameReads >= 2;
        }, test::realTimeBound(10000)));
        // The card reaches the window's bottom edge (once drawn at that height), and the desktop
        // shows right below it.
        QImage screen;
        const bool reachesBottom = QTest::qWaitFor([&] {
            screen = grabScreen();
            return coveredShare(screen, QRect(900, heightWithError - 8, 120, 6)) > 0.9;
        }, test::realTimeBound(5000));
        screen.copy(QRect(580, 0, 760, heightWithError + 20)).save(screenshotDir() + QStringLiteral("/olto-panel-error.png"));
        QVERIFY(reachesBottom);
        QVERIFY(coveredShare(screen, QRect(900, heightWithError + 2, 120, 6)) < 0.05);

        // Return in the password field signs in with the corrected password. The error line may
        // have moved the field: find it afresh.
        const QPoint passwordAfterError = passwordFieldCentre();
        QVERIFY2(!passwordAfterError.isNull(), qPrintable(treeSummary()));
        clickAt(passwordAfterError);
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "20", kPassword});
        xdotool({"key", "Return"});

        QTRY_COMPARE_WITH_TIMEOUT(m_backend.auth().activeSessionCount(kEmail), 1, test::realTimeBound(10000));
        // Signed in: the sign-in form (720 wide) gives way to the compact home (460 wide), so the
        // desktop shows again beside the narrower card.
        const bool switched = QTest::qWaitFor([&] {
            screen = grabScreen();
            return coveredShare(screen, QRect(620, 60, 60, 150)) < 0.05
                && coveredShare(screen, QRect(800, 60, 320, 150)) > 0.9;
        }, test::realTimeBound(10000));
        QTest::qWait(600);
        grabScreen().copy(QRect(580, 0, 760, 600)).save(screenshotDir() + QStringLiteral("/olto-panel-signed-in.png"));
        QVERIFY(switched);
        // The companion started with what the session grants; screen content waits for its probe.
        QVERIFY2(waitForOutput(QStringLiteral("🔑 Pindle start — accessibility: true, screen: true, mic: true, "
                                              "screenContent: false, onboarded: false")),
                 qPrintable(m_output.right(900)));
    }

    void holdingCtrlAltDictatesThroughTheStreamingService()
    {
        // Signed in, the companion listens for the chord: the hold's speech goes to the local
        // streaming service and its final transcript comes back to the program.
        const QString wav = m_home.path() + QStringLiteral("/speech.wav");
        QVERIFY(olto::test::AudioFeeder::synthesize(QStringLiteral("open the settings please"), wav));
        olto::test::AudioFeeder feeder(wav);
        feeder.start();
        const qsizetype chatsBefore = m_backend.http().requestsTo(QStringLiteral("/chat")).size();
        const qsizetype ttsBefore = m_backend.http().requestsTo(QStringLiteral("/tts")).size();
        // The permission poll has seen the accessibility bus and the microphone (at the start
        // already, or on a later round).
        const QRegularExpression granted(QStringLiteral("🔑 (Pindle start|Permissions) — accessibility: true, screen: \\w+, mic: true"));
        QVERIFY2(QTest::qWaitFor([&] {
            m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
            return granted.match(m_output).hasMatch();
        }, test::realTimeBound(15000)), qPrintable(m_output.right(900)));
        QVERIFY2(holdTalkChord(20), qPrintable(latestOutput(900)));
        QVERIFY2(waitForOutput(QStringLiteral("🗣️ Companion received transcript: ")), qPrintable(m_output.right(900)));
        QVERIFY(m_output.contains(QStringLiteral("from the local backend")));
        feeder.stop();
        QVERIFY(!m_backend.transcription().streaming().connections().isEmpty());
        // The turn ends with the model's reply spoken: the next step counts its own requests
        // from here, so this turn's "/chat" and "/tts" must not land in its count.
        QVERIFY2(QTest::qWaitFor([&] {
            return m_backend.http().requestsTo(QStringLiteral("/chat")).size() > chatsBefore
                && m_backend.http().requestsTo(QStringLiteral("/tts")).size() > ttsBefore;
        }, test::realTimeBound(30000)), qPrintable(m_output.right(900)));
    }

    void askingForTheKeysGivesTheSpokenKeyboardTour()
    {
        // A walkthrough instead of the model: the keyboard panel lights each shortcut while the
        // line about it is spoken through the voice service.
        auto &streaming = m_backend.transcription().streaming();
        streaming.script.turnTranscript = QStringLiteral("what keys do I press");
        streaming.script.formattedTurnTranscript = QStringLiteral("What keys do I press?");
        auto texts = [&](const QString &path) {
            QStringList list;
            for (const auto &request : m_backend.http().requestsTo(path))
                list.append(request.json().object().value("text").toString());
            return list;
        };
        const qsizetype chatsBefore = m_backend.http().requestsTo(QStringLiteral("/chat")).size();
        const qsizetype ttsBefore = texts(QStringLiteral("/tts")).size();

        const QString wav = m_home.path() + QStringLiteral("/keys.wav");
        QVERIFY(olto::test::AudioFeeder::synthesize(QStringLiteral("what keys do I press"), wav));
        olto::test::AudioFeeder feeder(wav);
        feeder.start();
        QVERIFY2(holdTalkChord(20), qPrintable(latestOutput(900)));

        // The keyboard panel stands 40 points above the centre of the available area.
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        const QRect panel(available.center().x() + 1 - 246, available.center().y() + 1 - 170 - 40, 492, 340);
        // The accent-blue pixels of lit keys, in the keyboard's lower left (Shift, Ctrl, Alt).
        const QRect litArea(panel.x() + 20, panel.y() + 120, 200, 180);
        auto litPixels = [&](const QImage &image) {
            int n = 0;
            for (int y = litArea.top(); y <= litArea.bottom(); ++y)
                for (int x = litArea.left(); x <= litArea.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.blue() > 150 && c.blue() > c.red() + 60 && c.green() > 60)
                        ++n;
                }
            return n;
        };
        // During the first hint's line (its "/tts" is the second of the tour).
        QVERIFY2(QTest::qWaitFor([&] { return texts(QStringLiteral("/tts")).size() >= ttsBefore + 2; }, test::realTimeBound(30000)),
                 qPrintable(m_output.right(900)));
        // The keys light with a spring.
        QImage firstHint;
        const bool isLit = QTest::qWaitFor([&] { return litPixels(firstHint = grabScreen()) > 300; },
                                           test::realTimeBound(5000));
        firstHint.copy(panel).save(screenshotDir() + QStringLiteral("/olto-keyboard-tour-first-hint.png"));
        QVERIFY(texts(QStringLiteral("/tts")).size() == ttsBefore + 2);
        QVERIFY2(isLit, qPrintable(QString::number(litPixels(firstHint))));

        QVERIFY(QTest::qWaitFor([&] { return texts(QStringLiteral("/tts")).size() >= ttsBefore + 5; }, test::realTimeBound(60000)));
        feeder.stop();
        QCOMPARE(texts(QStringLiteral("/tts")).mid(ttsBefore),
                 (QStringList{
                     QStringLiteral("Here are the keys I use."),
                     QStringLiteral("To talk to me, hold control and alt — anywhere, anytime — and just speak."),
                     QStringLiteral("To dictate into a text field, hold shift and control, then say what you want typed."),
                     QStringLiteral("And to point me at just part of your screen, hold alt and draw a box around it."),
                     QStringLiteral("That's really all there is to it."),
                 }));
        QCOMPARE(m_backend.http().requestsTo(QStringLiteral("/chat")).size(), chatsBefore);
        // The panel goes 2 s after the closing line.
        QTRY_VERIFY_WITH_TIMEOUT(litPixels(grabScreen()) == 0 && coveredShare(grabScreen(), panel.adjusted(60, 60, -60, -60)) < 0.05, test::realTimeBound(20000));
    }

    void theBackendHearsWhatWasGranted()
    {
        // Analytics go out in batches, 10 s after the first waiting event.
        auto events = [&] {
            QStringList names;
            for (const QJsonObject &event : m_backend.analyticsEvents())
                names << event.value("event").toString() + QLatin1Char(':')
                             + event.value("properties").toObject().value("permission").toString();
            return names;
        };
        QTRY_VERIFY_WITH_TIMEOUT(events().contains("permission_granted:microphone"), test::realTimeBound(20000));
        const QStringList names = events();
        QCOMPARE(names.count("permission_granted:accessibility"), 1);
        QCOMPARE(names.count("permission_granted:screen_recording"), 1);
        QCOMPARE(names.count("permission_granted:microphone"), 1);
        QCOMPARE(names.count("all_permissions_granted:"), 0);
    }

    void aNewUserGrantsScreenContentAndStarts()
    {
        // The session grants the microphone, accessibility and screen recording: on the compact
        // home only the Screen Content row offers Grant, the one accent capsule of the card.
        const QRect card(730, 0, 460, 700);
        // A Ctrl+Alt press dismisses the panel: bring it back from the tray.
        if (panelWindowHeight() < 0) {
            activateTrayItem();
            QTRY_VERIFY_WITH_TIMEOUT(panelWindowHeight() > 0, test::realTimeBound(5000));
        }
        // Grant shows once the reveal has drawn the card; where it is counts once the reveal has
        // ended, the same on three looks in a row (a busy machine draws the reveal in few, far
        // apart frames). A wait that runs out fails just below.
        QImage screen;
        QRect grant;
        int sameGrantLooks = 0;
        static_cast<void>(QTest::qWaitFor([&] {
            const QRect now = accentBounds(screen = grabScreen(), card);
            sameGrantLooks = now == grant ? sameGrantLooks + 1 : 0;
            grant = now;
            return grant.isValid() && sameGrantLooks >= 2;
        }, test::realTimeBound(5000)));
        screen.copy(QRect(580, 0, 760, 700)).save(screenshotDir() + QStringLiteral("/olto-home-new-user.png"));
        QVERIFY2(grant.isValid() && grant.width() < 80 && grant.height() < 34,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(grant.x()).arg(grant.y()).arg(grant.width()).arg(grant.height())));
        QVERIFY(grant.center().x() > 1050); // at the row's trailing edge

        // An XTest click on Grant, found by its name, runs the real probe; the row turns Granted
        // and the checklist gives way to the ready text and Start (a full-width accent button)
        // within two polls.
        const QPoint grantCentre = centreOfNamed(QStringLiteral("Grant Screen Content"));
        QVERIFY2(grant.contains(grantCentre), qPrintable(treeSummary()));
        run(QStringLiteral("xdotool"), {"mousemove", QString::number(grantCentre.x()), QString::number(grantCentre.y()),
                                        "click", "1"});
        QVERIFY2(waitForOutput(QStringLiteral("🔑 Screen content capture result — width: 320, height: 240, didCapture: true"),
                               5000),
                 qPrintable(m_output.right(600)));
        // Where Start is once the card settled (the first sight of it may be mid-change): the same
        // on three looks in a row.
        QRect start;
        int sameLooks = 0;
        const bool settled = QTest::qWaitFor([&] {
            const QRect now = accentBounds(screen = grabScreen(), card);
            sameLooks = now == start ? sameLooks + 1 : 0;
            start = now;
            return start.isValid() && start.width() > 300 && sameLooks >= 2;
        }, test::realTimeBound(6000));
        screen.copy(QRect(580, 0, 760, 700)).save(screenshotDir() + QStringLiteral("/olto-home-ready.png"));
        QVERIFY(settled);
        const QPoint startCentre = centreOfNamed(QStringLiteral("Start"));
        QVERIFY2(start.contains(startCentre), qPrintable(treeSummary()));

        // Start remembers onboarding, hides the panel and shows the cursor overlay. The setting is
        // written as the click is handled, so it shows the click landed before the hide is
        // awaited; the program answers the click as fast as the machine lets it.
        run(QStringLiteral("xdotool"), {"mousemove", QString::number(startCentre.x()), QString::number(startCentre.y()),
                                        "click", "1"});
        QSettings defaults(m_home.path() + QStringLiteral("/.config/Olto/Olto.conf"), QSettings::IniFormat);
        QTRY_VERIFY2_WITH_TIMEOUT((defaults.sync(), defaults.value(QStringLiteral("hasCompletedOnboarding")).toBool()),
                                  qPrintable(latestOutput(900)), test::realTimeBound(20000));
        QTRY_VERIFY2_WITH_TIMEOUT(panelWindowHeight() < 0, qPrintable(latestOutput(900)), test::realTimeBound(20000));
        grabScreen().save(screenshotDir() + QStringLiteral("/olto-after-start.png"));

        // Reopened from the tray: home is the wide layout (720 wide, covering beside the compact card).
        activateTrayItem();
        QTRY_VERIFY_WITH_TIMEOUT(panelWindowHeight() > 0, test::realTimeBound(5000));
        const bool isWide = QTest::qWaitFor([&] {
            screen = grabScreen();
            return coveredShare(screen, QRect(640, 40, 60, 40)) > 0.9 && coveredShare(screen, QRect(1220, 40, 60, 40)) > 0.9;
        }, test::realTimeBound(5000));
        screen.copy(QRect(580, 0, 760, 420)).save(screenshotDir() + QStringLiteral("/olto-home-wide.png"));
        QVERIFY(isWide);
    }

    void theWideHomeTalksOnATapAndPlaysTheMusic()
    {
        // The wide home is open (the previous step reopened it). A player on the session bus
        // under the music application's name; the panel polls it every 3 s while it shows.
        FakeMprisPlayer player(QStringLiteral("org.mpris.MediaPlayer2.spotify"));
        player.setMetadata(FakeMprisPlayer::trackMetadata("/t/1", "Clair de Lune", {"Claude Debussy"}));
        player.setPlaybackStatus(QStringLiteral("Playing"));

        auto click = [](QPoint at) {
            run(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        };
        if (panelWindowHeight() < 0) {
            activateTrayItem();
            QTRY_VERIFY_WITH_TIMEOUT(panelWindowHeight() > 0, test::realTimeBound(5000));
        }
        // The music card comes with the next poll, its controls named by what they do.
        const QPoint playPause = centreOfNamed(QStringLiteral("Pause"));
        QVERIFY2(!playPause.isNull() && !centreOfNamed(QStringLiteral("Next track")).isNull(), qPrintable(treeSummary()));
        QTest::qWait(400);
        grabScreen().copy(QRect(580, 0, 760, 420)).save(screenshotDir() + QStringLiteral("/olto-home-wide-music.png"));
        // The companion's cursor follows the pointer: it goes out of the way.
        run(QStringLiteral("xdotool"), {"mousemove", "100", "900"});
        // The voice card, named "Tap to talk" once idle again (while the companion still answers
        // it is "Thinking…" and takes no taps).
        const QPoint voiceCard = centreOfNamed(QStringLiteral("Tap to talk"), QStringLiteral("AXButton"), 30000);
        QVERIFY2(!voiceCard.isNull(), qPrintable(treeSummary()));

        // A tap records from the virtual microphone into the streaming service; a second tap
        // stops, and the scripted transcript goes to the model as a spoken request.
        auto &streaming = m_backend.transcription().streaming();
        streaming.script.turnTranscript = QStringLiteral("what is on my screen");
        streaming.script.formattedTurnTranscript = QStringLiteral("What is on my screen?");
        const qsizetype connectionsBefore = streaming.connections().size();
        const qsizetype chatsBefore = m_backend.http().requestsTo(QStringLiteral("/chat")).size();
        const QString wav = m_home.path() + QStringLiteral("/tap.wav");
        QVERIFY(olto::test::AudioFeeder::synthesize(QStringLiteral("what is on my screen"), wav));
        olto::test::AudioFeeder feeder(wav);
        feeder.start();
        click(voiceCard);
        QVERIFY2(QTest::qWaitFor([&] {
            const auto connections = streaming.connections();
            return connections.size() > connectionsBefore && connections.last().audioFrames.size() >= 3;
        }, test::realTimeBound(15000)), qPrintable(m_output.right(900)));
        // While it listens the card is "Listening…"; a tap on it stops.
        const QPoint listeningCard = centreOfNamed(QStringLiteral("Listening\u2026"));
        QVERIFY2(!listeningCard.isNull(), qPrintable(treeSummary()));
        grabScreen().copy(QRect(580, 0, 760, 420)).save(screenshotDir() + QStringLiteral("/olto-home-wide-listening.png"));
        click(listeningCard);
        QVERIFY2(QTest::qWaitFor([&] {
            const auto chats = m_backend.http().requestsTo(QStringLiteral("/chat"));
            return chats.size() > chatsBefore && QString::fromUtf8(chats.last().body).contains(QStringLiteral("what is on my screen"), Qt::CaseInsensitive);
        }, test::realTimeBound(20000)), qPrintable(m_output.right(900)));
        feeder.stop();
        QVERIFY(streaming.connections().last().audioFrames.size() >= 3);

        // The play/pause control reaches the player as PlayPause.
        player.clearCalls();
        click(playPause);
        QTRY_VERIFY_WITH_TIMEOUT(player.calledMethods().contains(QStringLiteral("PlayPause")), test::realTimeBound(5000));
        QTRY_COMPARE_WITH_TIMEOUT(player.playbackStatus(), QStringLiteral("Paused"), test::realTimeBound(5000));
        QCOMPARE(player.calledMethods().count(QStringLiteral("PlayPause")), 1);
    }

    void sigtermQuitsCleanly()
    {
        ::kill(pid_t(m_olto.processId()), SIGTERM);
        QVERIFY(m_olto.waitForFinished(test::realTimeBound(10000)));
        QCOMPARE(m_olto.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_olto.exitCode(), 0);
    }
};

QTEST_MAIN(TestOltoApp)
#include "tst_oltoapp.moc"
