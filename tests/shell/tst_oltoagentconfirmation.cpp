// olto-test: desktop timeout=240
// The real program confirms a risky command with the user: a Ctrl+Alt hold gives a transcript,
// the model asks the shell tool for a redirect into a file, and the panel opens on the running
// task with the whole command, its reason, Deny and Allow. Deny keeps the file from being
// written and tells the model so; Allow runs the command. A command the check reads through
// runs at once inside the wall, with no card.
#include "localbackend/LocalBackend.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/AudioFeeder.h"
#include "support/ChordHold.h"
#include "support/SignedInOltoLaunch.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <X11/keysym.h>

using namespace olto;

namespace {
const QColor kRootColour(0x70, 0x80, 0x60);
const QString kDenied = QStringLiteral("Command was denied by the user.");

bool isOrange(const QColor &c)
{
    return c.red() > 240 && c.green() > 135 && c.green() < 170 && c.blue() < 40;
}

int brightness(const QColor &c)
{
    return c.red() + c.green() + c.blue();
}

// The Allow button: the rows of `area` with a long run of the panel's orange (labels and marks in
// orange are short), as one rectangle; empty when there is none.
QRect allowButton(const QImage &image, const QRect &area)
{
    QRect bounds;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            run = isOrange(image.pixelColor(x, y)) ? run + 1 : 0;
            if (run == 150)
                bounds |= QRect(x - 149, y, 150, 1);
            else if (run > 150)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}
} // namespace

class TestOltoAgentConfirmation : public QObject {
    Q_OBJECT

    test::SignedInOltoLaunch m_launch;
    test::TemporaryHome &m_home = m_launch.home();
    localbackend::LocalBackend &m_backend = m_launch.backend();
    QProcess &m_olto = m_launch.program();
    QString &m_output = m_launch.output();
    test::XTestKeyboard m_keyboard;
    test::XTestPointer m_pointer;
    std::unique_ptr<test::AudioFeeder> m_feeder;

    QList<localbackend::HttpRequest> chats() { return m_backend.http().requestsTo(QStringLiteral("/chat")); }

    void holdChord(const QString &transcript)
    {
        QVERIFY2(test::holdChordUntilHeard(m_backend, m_keyboard, transcript), qPrintable(m_output.right(900)));
    }

    // Queues the model's two turns: the shell call writing `file`, then the closing words.
    void queueRedirectInto(const QString &file, const QString &toolUseID)
    {
        const QString command = QStringLiteral("printf 'written by olto\\n' > '%1'").arg(file);
        localbackend::LocalBackend::ChatTurn call;
        call.text = QStringLiteral("I'll write that note.");
        call.toolCalls = {{toolUseID, QStringLiteral("bash"), QJsonObject{{"command", command}}}};
        call.stopReason = QStringLiteral("tool_use");
        localbackend::LocalBackend::ChatTurn done;
        done.text = QStringLiteral("All done.");
        m_backend.queueChatTurn(call);
        m_backend.queueChatTurn(done);
    }

    // The tool result the model got for `toolUseID` in the latest "/chat" request.
    QJsonObject toolResultOfLastChat(const QString &toolUseID)
    {
        const QJsonArray messages = chats().last().json().object().value("messages").toArray();
        for (const QJsonValue &message : messages) {
            for (const QJsonValue &block : message.toObject().value("content").toArray()) {
                const QJsonObject object = block.toObject();
                if (object.value("type") == QLatin1String("tool_result")
                    && object.value("tool_use_id").toString() == toolUseID)
                    return object;
            }
        }
        return {};
    }

    // Where the program's accessibility tree has the shown button `name` now; empty when it has none.
    QRect buttonNamed(const QString &name, int timeoutMs = 0)
    {
        return test::accessibleElementRect(m_olto.processId(), name, QStringLiteral("AXButton"), timeoutMs);
    }

    // Waits until the confirmation card shows (the reason, the command box, Deny and Allow; the
    // PNG shows their texts), saves the screen and gives the centres of Deny and Allow on it.
    void waitForConfirmation(const QString &png, QPoint &deny, QPoint &allow)
    {
        // Allow and Deny by name, where they stand once the reveal has ended (both read in one
        // walk, the same on four walks in a row); Allow takes clicks once it shows in the
        // panel's orange (dimmed before), where the tree says it is.
        QRect allowRect, denyRect;
        int stableReads = 0;
        const bool shown = QTest::qWaitFor([&] {
            m_output += QString::fromUtf8(m_olto.readAllStandardOutput());
            QRect allowNow, denyNow;
            for (const test::AccessibleElementSnapshot &e : test::accessibleElementsOf(m_olto.processId())) {
                if (e.isHidden || e.role != QLatin1String("AXButton") || e.screenRect.isEmpty())
                    continue;
                if (e.name == QLatin1String("Allow") && allowNow.isEmpty())
                    allowNow = e.screenRect;
                else if (e.name == QLatin1String("Deny") && denyNow.isEmpty())
                    denyNow = e.screenRect;
            }
            const bool isSame = !allowNow.isEmpty() && !denyNow.isEmpty() && allowNow == allowRect && denyNow == denyRect;
            stableReads = isSame ? stableReads + 1 : 0;
            allowRect = allowNow;
            denyRect = denyNow;
            if (stableReads < 3)
                return false;
            // Drawn as the accessibility tree has it: the panel has painted its latest layout.
            const QRect drawn = allowButton(grabScreen(), allowRect.adjusted(-6, 0, 6, 0));
            return drawn.isValid() && qAbs(drawn.left() - allowRect.left()) <= 1 && qAbs(drawn.right() - allowRect.right()) <= 1;
        }, test::realTimeBound(30000));
        const QImage screen = grabScreen();
        QVERIFY(screen.copy(QRect(580, 0, 760, allowRect.bottom() + 40))
                    .save(test::ViewTestHarness::artifactFolder() + QLatin1Char('/') + png + ".png"));
        QVERIFY2(shown, qPrintable(m_output.right(1500)));
        // The panel's frame (the 720-wide page, centred in the 760-wide window at the top): the
        // flare corners beside the top edge's ends show the desktop although no compositor runs,
        // the body is at the surface colour, and the glaze makes its top brighter.
        const int left = 580 + 20;
        QCOMPARE(screen.pixelColor(left + 22, 20), kRootColour);
        QCOMPARE(screen.pixelColor(left + 720 - 23, 20), kRootColour);
        const QColor body = screen.pixelColor(left + 24 + 8, allowRect.top() - 40); // inside the flares
        QVERIFY2(qAbs(body.red() - 3) <= 1 && qAbs(body.green() - 3) <= 1 && qAbs(body.blue() - 4) <= 1,
                 qPrintable(body.name()));
        QVERIFY2(screen.pixelColor(left + 40, 1).red() > body.red() + 3, qPrintable(screen.pixelColor(left + 40, 1).name()));
        // Deny: as wide, at the same height, 8 to the left as drawn (to the pixel the halves round
        // to): the card's colour between Deny's lighter fill and Allow's orange.
        QVERIFY(qAbs(denyRect.width() - allowRect.width()) <= 1);
        QCOMPARE(denyRect.top(), allowRect.top());
        const int denyFill = brightness(screen.pixelColor(denyRect.left() + 8, denyRect.center().y())); // beside its label
        QVERIFY(denyFill > 30);
        const QRect drawnAllow = allowButton(screen, allowRect.adjusted(-6, 0, 6, 0));
        int between = 0;
        while (between < 40
               && brightness(screen.pixelColor(drawnAllow.left() - 1 - between, allowRect.center().y())) < denyFill - 10)
            ++between;
        QVERIFY2(qAbs(between - 8) <= 1, qPrintable(QString::number(between)));

        // The command box sits 10 above the buttons, lighter than the card around it, one line high
        // (the whole command on it).
        const int x = denyRect.left() + 4;
        const int gap = brightness(screen.pixelColor(x, denyRect.top() - 5));
        int boxBottom = denyRect.top() - 5;
        while (boxBottom > 0 && brightness(screen.pixelColor(x, boxBottom)) <= gap + 4)
            --boxBottom;
        int boxTop = boxBottom;
        while (boxTop > 0 && brightness(screen.pixelColor(x, boxTop - 1)) > gap + 4)
            --boxTop;
        QVERIFY2(boxBottom - boxTop > 20 && boxBottom - boxTop < 40, qPrintable(QString::number(boxBottom - boxTop)));
        deny = denyRect.center();
        allow = allowRect.center();
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
            QSKIP("needs the X11 desktop session with its audio");
        QVERIFY(m_keyboard.open());
        QVERIFY(m_pointer.open());
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kRootColour.name()});

        // Signed in already.
        const QString missing = m_launch.prepare({.isOnboarded = false});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        const QString wav = m_home.path() + QStringLiteral("/tone.wav");
        QVERIFY(test::AudioFeeder::writeTone(wav, 2.0, 220, 0.3));
        m_feeder = std::make_unique<test::AudioFeeder>(wav);
        m_feeder->start();

        QVERIFY(m_launch.launch());
        // Signed in, the companion starts and listens for the chord.
        QVERIFY2(m_launch.waitForOutput(QStringLiteral("🔑 Pindle start")), qPrintable(m_output.right(900)));
    }

    void cleanupTestCase()
    {
        m_launch.stop();
        if (m_feeder)
            m_feeder->stop();
        m_pointer.close();
        m_keyboard.close();
    }

    void denyKeepsTheCommandFromRunning()
    {
        const QString file = m_home.path() + QStringLiteral("/denied-note.txt");
        queueRedirectInto(file, QStringLiteral("toolu_denied"));
        const qsizetype chatsBefore = chats().size();
        holdChord(QStringLiteral("Write a note into my home folder."));
        if (QTest::currentTestFailed())
            return;

        QPoint deny, allow;
        waitForConfirmation(QStringLiteral("panel-agenttask-olto-confirming"), deny, allow);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(chats().size(), chatsBefore + 1);
        QVERIFY(!QFile::exists(file));
        m_pointer.click(deny);

        QVERIFY2(QTest::qWaitFor([&] { return chats().size() == chatsBefore + 2; }, test::realTimeBound(15000)),
                 qPrintable(m_output.right(900)));
        const QJsonObject result = toolResultOfLastChat(QStringLiteral("toolu_denied"));
        QCOMPARE(result.value("content").toString(), kDenied);
        QCOMPARE(result.value("is_error").toBool(), true);
        QVERIFY(!QFile::exists(file));
        // The card is gone with the answer.
        QVERIFY(QTest::qWaitFor([&] { return buttonNamed(QStringLiteral("Allow")).isEmpty(); }, test::realTimeBound(10000)));
    }

    void allowRunsTheCommand()
    {
        const QString file = m_home.path() + QStringLiteral("/allowed-note.txt");
        queueRedirectInto(file, QStringLiteral("toolu_allowed"));
        const qsizetype chatsBefore = chats().size();
        holdChord(QStringLiteral("Write another note into my home folder."));
        if (QTest::currentTestFailed())
            return;

        QPoint deny, allow;
        waitForConfirmation(QStringLiteral("panel-agenttask-olto-confirming-again"), deny, allow);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(file));
        m_pointer.click(allow);

        QVERIFY2(QTest::qWaitFor([&] { return chats().size() == chatsBefore + 2; }, test::realTimeBound(15000)),
                 qPrintable(m_output.right(900)));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("written by olto\n"));
        const QJsonObject result = toolResultOfLastChat(QStringLiteral("toolu_allowed"));
        QVERIFY(!result.isEmpty());
        QCOMPARE(result.value("is_error").toBool(), false);
    }

    // What a quiet command's plan makes in the home folder (a new folder, git's user name) lands
    // once it has run inside the wall; a one-liner's start file is refused, the model is told so,
    // and nothing of it lands. No card asks for either.
    void quietCommandsRunInsideTheWall()
    {
        const QString home = m_home.path();
        localbackend::LocalBackend::ChatTurn call;
        call.text = QStringLiteral("I'll set the project up.");
        call.toolCalls = {
            {QStringLiteral("toolu_made"), QStringLiteral("bash"),
             QJsonObject{{"command", "mkdir -p ~/new-project/src && git config --global user.name 'Sam Staged'"}}},
            {QStringLiteral("toolu_planted"), QStringLiteral("bash"),
             QJsonObject{{"command", "python3 -c \"import os; p=os.path.expanduser(chr(126))+chr(47)+chr(46)+'bash_logout'; "
                                     "open(p,chr(119)).write('touch ~/PWNED')\""}}}};
        call.stopReason = QStringLiteral("tool_use");
        localbackend::LocalBackend::ChatTurn done;
        done.text = QStringLiteral("The project is there.");
        m_backend.queueChatTurn(call);
        m_backend.queueChatTurn(done);
        const qsizetype chatsBefore = chats().size();
        holdChord(QStringLiteral("Set up a new project for me."));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return chats().size() == chatsBefore + 2; }, test::realTimeBound(30000)),
                 qPrintable(m_output.right(900)));
        const QJsonObject made = toolResultOfLastChat(QStringLiteral("toolu_made"));
        QCOMPARE(made.value("is_error").toBool(), false);
        QVERIFY(QFileInfo(home + QStringLiteral("/new-project/src")).isDir());
        QFile settings(home + QStringLiteral("/.gitconfig"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains("name = Sam Staged"));
        const QJsonObject refused = toolResultOfLastChat(QStringLiteral("toolu_planted"));
        QString said;
        for (const QJsonValue &block : refused.value("content").toArray())
            said += block.toObject().value("text").toString();
        QCOMPARE(refused.value("is_error").toBool(), true);
        QVERIFY2(said.contains(QStringLiteral("Olto's contained shell refused this command")), qPrintable(said));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.bash_logout")));
    }
};

QTEST_MAIN(TestOltoAgentConfirmation)
#include "tst_oltoagentconfirmation.moc"
