#include "agent/AgentComputerTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "support/CoroTest.h"
#include "support/FakeAccessibilityReader.h"
#include "support/FakeActiveWindowReader.h"
#include "support/FakePrimarySelection.h"
#include "support/FakeScreenCaptureSource.h"
#include "support/FakeSyntheticInput.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QElapsedTimer>
#include <QThread>
#include <QTest>
#include <limits>

using namespace olto;

Q_DECLARE_METATYPE(olto::GlobalRect)

namespace {

QJsonObject action(const QString &name, QJsonObject rest = {})
{
    rest.insert(QStringLiteral("action"), name);
    return rest;
}

QJsonObject at(double x, double y)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

// Where a global point lies in Qt's coordinates (top-left of the primary display, y down).
QPointF qtPoint(GlobalPoint point)
{
    return ScreenGeometry::qtFromGlobal(point, QGuiApplication::primaryScreen()->geometry());
}

} // namespace

class TestAgentComputerTools : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;
    // The focused field a paste asks about: none, unless a test focuses one.
    test::FakeAccessibilityReader m_fields;

    AgentToolExecutionResult run(OltoAgentToolExecutor &executor, const QJsonObject &input)
    {
        test::Started<AgentToolExecutionResult> started(
            AgentComputerTools::computer(&executor, QStringLiteral("t1"), input));
        // Captures finish on worker threads; waits finish on the manual clock.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(10000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_clock.advance(0.005);
            QThread::usleep(200);
        }
        if (!started.isDone())
            throw test::CoroutineTimedOut();
        return started.value();
    }

private slots:
    void initTestCase() { Scheduler::setShared(&m_clock); }
    void cleanupTestCase() { Scheduler::setShared(nullptr); }

    void mapping_data()
    {
        QTest::addColumn<GlobalRect>("display");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<QPointF>("expected"); // Qt coordinates of the posted point
        const double scale = 1440.0 / 1568.0;
        QTest::newRow("1440x900 as 1568x980") << GlobalRect{0, 0, 1440, 900} << scale << QPointF(784, 490)
                                              << QPointF(720, 450);
        QTest::newRow("display at x 1920") << GlobalRect{1920, 0, 1440, 900} << scale << QPointF(784, 490)
                                           << QPointF(2640, 450);
        QTest::newRow("fraction kept unrounded") << GlobalRect{0, 0, 1440, 900} << 1.0 << QPointF(100.9, 20.25)
                                                 << QPointF(100.9, 20.25);
    }
    void mapping()
    {
        QFETCH(GlobalRect, display);
        QFETCH(double, scale);
        QFETCH(QPointF, pixel);
        QFETCH(QPointF, expected);
        // The primary display is 1440 × 900 here, so Qt's y runs down from its top edge at 900.
        const GlobalPoint point = AgentComputerTools::screenPoint(pixel.x(), pixel.y(), scale, scale, display);
        const QPointF qt = ScreenGeometry::qtFromGlobal(point, QRect(0, 0, 1440, 900));
        QVERIFY2(qAbs(qt.x() - expected.x()) < 1e-9 && qAbs(qt.y() - expected.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(qt.x()).arg(qt.y())));
    }

    void zoomCrop_data()
    {
        QTest::addColumn<QList<double>>("region"); // x, y, width, height
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("inside") << QList<double>{784, 490, 200, 100} << QList<double>{720, 450, 183.673, 91.837};
        QTest::newRow("past the right edge") << QList<double>{1560, 0, 200, 100}
                                             << QList<double>{1432.653, 0, 7.347, 91.837};
        QTest::newRow("x beyond the image") << QList<double>{5000, 0, 200, 100} << QList<double>{1439, 0, 1, 91.837};
        QTest::newRow("negative corner") << QList<double>{-50, -50, 10, 10} << QList<double>{0, 0, 9.184, 9.184};
        QTest::newRow("nan corner") << QList<double>{qQNaN(), 0, 10, 10} << QList<double>{0, 0, 9.184, 9.184};
        QTest::newRow("infinite size") << QList<double>{0, 0, qInf(), qInf()} << QList<double>{0, 0, 1440, 900};
    }
    void zoomCrop()
    {
        QFETCH(QList<double>, region);
        QFETCH(QList<double>, expected);
        const double scale = 1440.0 / 1568.0;
        const AgentComputerTools::ZoomCrop crop =
            AgentComputerTools::zoomCrop(region[0], region[1], region[2], region[3], scale, scale, 1440, 900);
        const QList<double> got{crop.left, crop.top, crop.width, crop.height};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(got[i] - expected[i]) < 0.001, qPrintable(QString::number(got[i])));
    }

    void wheel_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("steps");
        QTest::newRow("up") << "up" << 3.0 << 4 << 3;
        QTest::newRow("down") << "down" << 3.0 << 5 << 3;
        QTest::newRow("left") << "left" << 2.0 << 6 << 2;
        QTest::newRow("right") << "right" << 2.0 << 7 << 2;
        QTest::newRow("unknown direction scrolls down") << "sideways" << 1.0 << 5 << 1;
        QTest::newRow("2.7 is 2") << "down" << 2.7 << 5 << 2;
        QTest::newRow("negative up is down") << "up" << -2.0 << 5 << 2;
        QTest::newRow("nan is nothing") << "down" << qQNaN() << 5 << 0;
        QTest::newRow("huge amount is bounded") << "up" << 1e300 << 4 << AgentComputerTools::maxWheelSteps;
        QTest::newRow("huge negative is bounded") << "up" << -qInf() << 5 << AgentComputerTools::maxWheelSteps;
    }
    void wheel()
    {
        QFETCH(QString, direction);
        QFETCH(double, amount);
        QFETCH(int, button);
        QFETCH(int, steps);
        const AgentComputerTools::WheelPlan plan = AgentComputerTools::wheelPlan(direction, amount);
        QCOMPARE(plan.steps, steps);
        if (steps)
            QCOMPARE(plan.button, button);
    }

    void actions_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QStringList>("events");
        // Before any screenshot the primary display (offscreen: 800 × 800) takes the pixels as points.
        QTest::newRow("left click") << action("left_click", at(100, 200)) << "Left click at (100, 200)" << false
                                    << QStringList{"move 100,600", "button 1 down", "button 1 up"};
        QTest::newRow("right click, fraction truncated")
            << action("right_click", at(100.9, 200)) << "Right click at (100, 200)" << false
            << QStringList{"move 100.9,600", "button 3 down", "button 3 up"};
        QTest::newRow("x as a string of digits")
            << action("left_click", QJsonObject{{"x", "100"}, {"y", 2}}) << "Missing 'x' or 'y' coordinate for left click."
            << true << QStringList();
        QTest::newRow("right click without y") << action("right_click", QJsonObject{{"x", 1}})
                                               << "Missing 'x' or 'y' coordinate for right click." << true
                                               << QStringList();
        QTest::newRow("double click") << action("double_click", at(10, 20)) << "Double click at (10, 20)" << false
                                      << QStringList{"move 10,780", "button 1 down", "button 1 up", "button 1 down",
                                                     "button 1 up"};
        QTest::newRow("double click without x") << action("double_click", QJsonObject{{"y", 1}})
                                                << "Missing 'x' or 'y' coordinate for double click." << true
                                                << QStringList();
        QTest::newRow("move") << action("move_mouse", at(-3.5, 0)) << "Mouse moved to (-3, 0)" << false
                              << QStringList{"move -3.5,800"};
        QTest::newRow("move without y") << action("move_mouse", QJsonObject{{"x", 1}})
                                        << "Missing 'x' or 'y' for move_mouse." << true << QStringList();
        QTest::newRow("scroll defaults") << action("scroll", at(5, 6)) << "Scrolled down 3 lines at (5, 6)" << false
                                         << QStringList{"move 5,794", "wheel 5 x3"};
        QJsonObject sideways = at(5, 6);
        sideways.insert("scroll_direction", "Sideways");
        sideways.insert("scroll_amount", 2.7);
        QTest::newRow("scroll unknown direction, 2.7") << action("scroll", sideways)
                                                       << "Scrolled Sideways 2 lines at (5, 6)" << false
                                                       << QStringList{"move 5,794", "wheel 5 x2"};
        QJsonObject left = at(5, 6);
        left.insert("scroll_direction", "left");
        left.insert("scroll_amount", 1);
        QTest::newRow("scroll left") << action("scroll", left) << "Scrolled left 1 lines at (5, 6)" << false
                                     << QStringList{"move 5,794", "wheel 6 x1"};
        QTest::newRow("scroll without x") << action("scroll", QJsonObject{{"y", 1}})
                                          << "Missing 'x' or 'y' for scroll." << true << QStringList();
        QTest::newRow("nan coordinate shown") << action("left_click", at(qQNaN(), 1)) << "Left click at (nan, 1)"
                                              << false << QStringList{"move nan,799", "button 1 down", "button 1 up"};
        QTest::newRow("type") << action("type", QJsonObject{{"text", "hello"}}) << "Typed: \"hello\"" << false
                              << QStringList{"key 55 down [control]", "key 55 up [control]"};
        QTest::newRow("type 60 characters") << action("type", QJsonObject{{"text", QString(60, 'a')}})
                                            << "Typed: \"" + QString(60, 'a') + "\"" << false
                                            << QStringList{"key 55 down [control]", "key 55 up [control]"};
        QTest::newRow("type 61 characters") << action("type", QJsonObject{{"text", QString(61, 'a')}})
                                            << "Typed: \"" + QString(60, 'a') + "…\"" << false
                                            << QStringList{"key 55 down [control]", "key 55 up [control]"};
        QTest::newRow("type empty") << action("type", QJsonObject{{"text", ""}}) << "Typed: \"\"" << false
                                    << QStringList{"key 55 down [control]", "key 55 up [control]"};
        QTest::newRow("type without text") << action("type", QJsonObject{{"text", 3}})
                                           << "Missing 'text' parameter." << true << QStringList();
        QTest::newRow("no action") << QJsonObject{{"x", 1}} << "Missing 'action' parameter." << true << QStringList();
        QTest::newRow("action not a string") << QJsonObject{{"action", 1}} << "Missing 'action' parameter." << true
                                             << QStringList();
        QTest::newRow("Zoom is not zoom")
            << action("Zoom") << "Unknown computer action: 'Zoom'. Valid actions: screenshot, left_click, right_click, "
                                 "double_click, move_mouse, scroll, type, key."
            << true << QStringList();
        QTest::newRow("zoom width 0") << action("zoom", QJsonObject{{"x", 1}, {"y", 1}, {"width", 0}, {"height", 5}})
                                      << "zoom requires x, y, width, height." << true << QStringList();
        QTest::newRow("zoom negative height")
            << action("zoom", QJsonObject{{"x", 1}, {"y", 1}, {"width", 5}, {"height", -1}})
            << "zoom requires x, y, width, height." << true << QStringList();
        QTest::newRow("zoom without y") << action("zoom", QJsonObject{{"x", 1}, {"width", 5}, {"height", 1}})
                                        << "zoom requires x, y, width, height." << true << QStringList();
    }
    void actions()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QFETCH(QStringList, events);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
        test::FakeSyntheticInput synthetic;
        test::FakeScreenCaptureSource source; // a zoom that got past its checks would find no display
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        OltoAgentToolExecutor executor;
        const AgentToolExecutionResult result = run(executor, input);
        QCOMPARE(result.textContent, text);
        QCOMPARE(result.isError, isError);
        QCOMPARE(result.toolUseID, QStringLiteral("t1"));
        QVERIFY(!result.screenshotImageData);
        QCOMPARE(synthetic.events, events);
        QVERIFY(source.grabbed.isEmpty());
        if (input.value("action") == QLatin1String("type") && !isError)
            QCOMPARE(QGuiApplication::clipboard()->text(), input.value("text").toString());
    }

    void clickReleasesAfterFiftyMilliseconds()
    {
        test::FakeSyntheticInput synthetic;
        OltoAgentToolExecutor executor;
        test::Started<AgentToolExecutionResult> started(
            AgentComputerTools::computer(&executor, QStringLiteral("t"), action("left_click", at(1, 1))));
        QCOMPARE(synthetic.events.size(), 2);
        m_clock.advance(0.049);
        QCOMPARE(synthetic.events.size(), 2);
        m_clock.advance(0.002);
        QVERIFY(started.isDone());
        QCOMPARE(synthetic.events.last(), QStringLiteral("button 1 up"));
    }

    // Each window gets the paste keys it binds: xterm pastes only PRIMARY with Shift+Insert, so
    // Ctrl+Shift+V there typed nothing while the tool answered "Typed".
    void typePastesTheWayTheWindowDoes_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<bool>("primaryCanBeSet");
        QTest::addColumn<QStringList>("keyEvents");
        QTest::addColumn<int>("combinations");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("editor") << "gedit" << true
                                << QStringList{"key 55 down [control]", "key 55 up [control]"} << 0 << QStringList{};
        QTest::newRow("gnome-terminal") << "gnome-terminal-server" << true
                                        << QStringList{"key 55 down [shift, control]", "key 55 up [shift, control]"}
                                        << 0 << QStringList{};
        QTest::newRow("xterm") << "xterm" << true << QStringList{} << 1 << QStringList{};
        QTest::newRow("xterm without PRIMARY") << "xterm" << false << QStringList{} << 0 << QStringList{"ls"};
        QTest::newRow("unknown terminal") << "eterm" << true << QStringList{} << 0 << QStringList{"ls"};
    }
    void typePastesTheWayTheWindowDoes()
    {
        QFETCH(QString, wmClass);
        QFETCH(bool, primaryCanBeSet);
        QFETCH(QStringList, keyEvents);
        QFETCH(int, combinations);
        QFETCH(QStringList, typed);
        test::FakeSyntheticInput synthetic;
        test::FakePrimarySelection primary;
        primary.canBeSet = primaryCanBeSet;
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, wmClass, wmClass, 42, {}, {}};
        OltoAgentToolExecutor executor;
        const AgentToolExecutionResult result = run(executor, action("type", QJsonObject{{"text", "ls"}}));
        QCOMPARE(result.textContent, QStringLiteral("Typed: \"ls\""));
        QCOMPARE(synthetic.events, keyEvents);
        QCOMPARE(synthetic.sent.size(), combinations);
        if (combinations) {
            QCOMPARE(synthetic.sent.first().first, ModifierFlags(ModifierKey::Shift));
            QCOMPARE(synthetic.sent.first().second, int(Qt::Key_Insert));
            QCOMPARE(primary.value, std::optional<QString>(QStringLiteral("ls")));
        }
        QCOMPARE(synthetic.typedTexts, typed);
    }

    // The agent types with the same paste as dictation: a terminal never gets a line break, and
    // with no window holding the keyboard nothing is sent and the model is told so. The result
    // tells the model what the window got: a space where the line break was.
    void typeIntoATerminalRunsNothingAndNeedsAKeyboardOwner()
    {
        test::FakeSyntheticInput synthetic;
        test::FakePrimarySelection primary;
        test::FakeActiveWindowReader windows;
        OltoAgentToolExecutor executor;
        const QJsonObject twoLines = action("type", QJsonObject{{"text", "cd /tmp\nrm -rf build"}});
        for (const char *terminal : {"xterm", "eterm"}) {
            windows.window = ActiveWindowInfo{7, QLatin1String(terminal), QLatin1String(terminal), 42, {}, {}};
            const AgentToolExecutionResult typed = run(executor, twoLines);
            QVERIFY(!typed.isError);
            QCOMPARE(typed.textContent, QStringLiteral("Typed: \"cd /tmp rm -rf build\""));
        }
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        QCOMPARE(run(executor, twoLines).textContent, QStringLiteral("Typed: \"cd /tmp\nrm -rf build\""));
        synthetic.events.clear();
        QCOMPARE(primary.value, std::optional<QString>(QStringLiteral("cd /tmp rm -rf build")));
        QCOMPARE(synthetic.typedTexts, QStringList{QStringLiteral("cd /tmp rm -rf build")});

        windows.window.reset();
        const AgentToolExecutionResult nowhere = run(executor, twoLines);
        QVERIFY(nowhere.isError);
        QCOMPARE(nowhere.textContent, AgentComputerTools::noKeyboardOwnerText());
        QCOMPARE(synthetic.sent.size(), 1);
        QCOMPARE(synthetic.typedTexts.size(), 1);
        QVERIFY(synthetic.events.isEmpty());
    }

    // Typed into a password entry, the text is the field's alone: pasted, and then the clipboard
    // holds again what it held before, every format of it; no format offers the text afterwards.
    void typeIntoAPasswordFieldGivesTheClipboardBack()
    {
        test::FakeSyntheticInput synthetic;
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        AccessibleElementInfo password;
        password.role = AccessibleRole::TextField;
        password.roleName = QStringLiteral("password text");
        password.isEditable = true;
        m_fields.focus(password);
        const auto unfocus = qScopeGuard([this] { m_fields.element = {}; });
        auto *earlier = new QMimeData;
        earlier->setText(QStringLiteral("copied earlier"));
        earlier->setHtml(QStringLiteral("<b>copied earlier</b>"));
        QGuiApplication::clipboard()->setMimeData(earlier);
        OltoAgentToolExecutor executor;

        const QString secret = QStringLiteral("agent-s3cret");
        const AgentToolExecutionResult result = run(executor, action("type", QJsonObject{{"text", secret}}));
        QCOMPARE(result.textContent, QStringLiteral("Typed: \"agent-s3cret\""));
        QVERIFY(!result.isError);
        QCOMPARE(synthetic.events, (QStringList{"key 55 down [control]", "key 55 up [control]"}));
        const QMimeData *held = QGuiApplication::clipboard()->mimeData();
        QVERIFY(held);
        QCOMPARE(held->text(), QStringLiteral("copied earlier"));
        QVERIFY2(held->html().contains(QStringLiteral("<b>copied earlier</b>")), qPrintable(held->html()));
        for (const QString &format : held->formats())
            QVERIFY2(!held->data(format).contains(secret.toUtf8()), qPrintable(format));
    }

    // The paste keys go 50 ms after the text is on the clipboard, and are held 50 ms.
    void typePastesFiftyMillisecondsAfterTheClipboard()
    {
        test::FakeSyntheticInput synthetic;
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        OltoAgentToolExecutor executor;
        QGuiApplication::clipboard()->clear();
        test::Started<AgentToolExecutionResult> started(
            AgentComputerTools::computer(&executor, QStringLiteral("t"), action("type", QJsonObject{{"text", "hi"}})));
        // The focused field is asked first, off this thread.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hi"));
        m_clock.advance(0.049);
        QVERIFY(synthetic.events.isEmpty());
        m_clock.advance(0.002);
        QCOMPARE(synthetic.events, QStringList{"key 55 down [control]"});
        m_clock.advance(0.05);
        QCOMPARE(synthetic.events.size(), 2);
    }

    void withoutInputBackend_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("left click") << action("left_click", at(1, 1)) << "Failed to create CGEvent for left click.";
        QTest::newRow("right click") << action("right_click", at(1, 1)) << "Failed to create CGEvent for right click.";
        QTest::newRow("double click") << action("double_click", at(1, 1))
                                      << "Failed to create CGEvent for double click.";
        QTest::newRow("move") << action("move_mouse", at(1, 1)) << "Failed to create CGEvent for mouse move.";
        QTest::newRow("scroll") << action("scroll", at(1, 1)) << "Failed to create CGEvent for scroll.";
        QTest::newRow("type") << action("type", QJsonObject{{"text", "x"}}) << "Failed to create paste event.";
    }
    void withoutInputBackend()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QString, text);
        test::FakeSyntheticInput synthetic;
        synthetic.isAvailable = false;
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        OltoAgentToolExecutor executor;
        const AgentToolExecutionResult result = run(executor, input);
        QCOMPARE(result.textContent, text);
        QVERIFY(result.isError);
    }

    void aFailedReleaseIsAFailure_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("left click") << action("left_click", at(1, 1))
                                    << "Failed to release the mouse button after left click."
                                    << QStringList{"move 1,799", "button 1 down", "button 1 up"};
        QTest::newRow("right click") << action("right_click", at(1, 1))
                                     << "Failed to release the mouse button after right click."
                                     << QStringList{"move 1,799", "button 3 down", "button 3 up"};
        // The second click is not tried once the first could not be let go.
        QTest::newRow("double click") << action("double_click", at(1, 1))
                                      << "Failed to release the mouse button after double click."
                                      << QStringList{"move 1,799", "button 1 down", "button 1 up"};
        QTest::newRow("key combination") << action("key", QJsonObject{{"key", "ctrl+shift+a"}})
                                         << "Failed to release key 'ctrl+shift+a'."
                                         << QStringList{"key 38 down [shift, control]", "key 38 up [shift, control]"};
        QTest::newRow("type") << action("type", QJsonObject{{"text", "x"}}) << "Failed to create paste event."
                              << QStringList{"key 55 down [control]", "key 55 up [control]"};
    }
    void aFailedReleaseIsAFailure()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QString, text);
        QFETCH(QStringList, events);
        test::FakeSyntheticInput synthetic;
        synthetic.failsReleases = true;
        test::FakeActiveWindowReader windows;
        windows.window = ActiveWindowInfo{7, QStringLiteral("gedit"), QStringLiteral("Gedit"), 42, {}, {}};
        OltoAgentToolExecutor executor;
        const AgentToolExecutionResult result = run(executor, input);
        QCOMPARE(result.textContent, text);
        QVERIFY(result.isError);
        // The release was still sent for everything that went down.
        QCOMPARE(synthetic.events, events);
    }

    void screenshotSetsDisplayAndScales()
    {
        test::FakeSyntheticInput synthetic;
        test::FakeScreenCaptureSource source;
        source.addDisplay(GlobalRect{0, 0, 800, 600});
        source.addDisplay(GlobalRect{800, 0, 1440, 900});
        source.pointer = GlobalPoint{900, 100}; // on the second display, which comes first
        OltoAgentToolExecutor executor;

        const AgentToolExecutionResult shot = run(executor, action("screenshot"));
        QCOMPARE(shot.textContent, QStringLiteral("Screenshot captured. Dimensions: 1568×980 px. Read x,y coordinates "
                                                  "straight off this image (its pixel space) for all click/scroll "
                                                  "actions and for request_user_step."));
        QVERIFY(!shot.isError);
        QVERIFY(shot.screenshotImageData && !shot.screenshotImageData->isEmpty());
        QCOMPARE(QImage::fromData(*shot.screenshotImageData).size(), QSize(1568, 980));
        QCOMPARE(executor.lastScreenshotScaleX(), 1440.0 / 1568.0);
        QCOMPARE(executor.lastScreenshotScaleY(), 900.0 / 980.0);
        QCOMPARE(executor.capturedDisplayFrame(), std::optional<GlobalRect>(GlobalRect{800, 0, 1440, 900}));

        // A zoom crops the captured display and changes nothing; the click lands on that display.
        const AgentToolExecutionResult zoomed = run(
            executor, action("zoom", QJsonObject{{"x", 784}, {"y", 490}, {"width", 200}, {"height", 100}}));
        QCOMPARE(zoomed.textContent,
                 QStringLiteral("Zoomed region (720,450) 183×91 px. Click coordinates are still in full-screen space."));
        QVERIFY(!zoomed.isError);
        const QImage crop = QImage::fromData(*zoomed.screenshotImageData, "JPEG");
        QCOMPARE(crop.size(), QSize(184, 92)); // the crop rectangle's pixels, edges included
        QCOMPARE(QColor(crop.pixel(5, 5)).red(), 10); // the second display's grab
        QCOMPARE(executor.lastScreenshotScaleX(), 1440.0 / 1568.0);

        const AgentToolExecutionResult clicked = run(executor, action("left_click", at(784, 490)));
        QCOMPARE(clicked.textContent, QStringLiteral("Left click at (784, 490)"));
        QCOMPARE(synthetic.movedTo.size(), 1);
        const QPointF posted = qtPoint(synthetic.movedTo.first());
        QVERIFY2(qAbs(posted.x() - 1520) < 1e-9 && qAbs(posted.y() - (800 - 900 + 450)) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(posted.x()).arg(posted.y())));
    }

    void zoomFallsBackToTheFirstDisplay()
    {
        test::FakeScreenCaptureSource source;
        source.addDisplay(GlobalRect{0, 0, 400, 300});
        OltoAgentToolExecutor executor;
        executor.setCapturedDisplay(GlobalRect{5000, 0, 100, 100}, 1, 1); // a display that is gone
        const AgentToolExecutionResult zoomed =
            run(executor, action("zoom", QJsonObject{{"x", 390}, {"y", 0}, {"width", 50}, {"height", 10}}));
        QCOMPARE(zoomed.textContent,
                 QStringLiteral("Zoomed region (390,0) 10×10 px. Click coordinates are still in full-screen space."));
        QCOMPARE(QImage::fromData(*zoomed.screenshotImageData, "JPEG").size(), QSize(10, 10));
    }

    void captureFailures()
    {
        OltoAgentToolExecutor executor;
        executor.setCapturedDisplay(GlobalRect{0, 0, 100, 100}, 0.5, 0.25);
        {
            // No display at all: the capture's own failure, told in the tool's words.
            test::FakeScreenCaptureSource none;
            const AgentToolExecutionResult shot = run(executor, action("screenshot"));
            QCOMPARE(shot.textContent, QStringLiteral("Screenshot failed: No display available for capture"));
            QVERIFY(shot.isError);
            const AgentToolExecutionResult zoomed =
                run(executor, action("zoom", QJsonObject{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}}));
            QCOMPARE(zoomed.textContent, QStringLiteral("Zoom failed: No display available for capture"));
            QVERIFY(zoomed.isError);
        }
        {
            test::FakeScreenCaptureSource failing;
            failing.addDisplay(GlobalRect{0, 0, 100, 100});
            failing.failing.append(failing.screens.first().grabRect);
            const AgentToolExecutionResult shot = run(executor, action("screenshot"));
            QVERIFY2(shot.textContent.startsWith(QStringLiteral("Screenshot failed: ")), qPrintable(shot.textContent));
            QVERIFY(shot.isError);
            const AgentToolExecutionResult zoomed =
                run(executor, action("zoom", QJsonObject{{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}}));
            QVERIFY2(zoomed.textContent.startsWith(QStringLiteral("Zoom failed: ")), qPrintable(zoomed.textContent));
        }
        // Failed screenshots keep what the last good one set.
        QCOMPARE(executor.lastScreenshotScaleX(), 0.5);
        QCOMPARE(executor.lastScreenshotScaleY(), 0.25);
    }

    void handlersInstalled()
    {
        test::FakeSyntheticInput synthetic;
        OltoAgentToolExecutor executor;
        executor.setToolMode(OltoToolMode::agentTask);
        AgentComputerTools::install(executor);
        QVERIFY(executor.hasHandler(QStringLiteral("take_screenshot")));
        test::Started<AgentToolExecutionResult> started(executor.execute(
            AgentParsedToolCall{QStringLiteral("c9"), QStringLiteral("computer"), action("move_mouse", at(1, 2))}));
        m_clock.advance(0.3);
        QVERIFY(started.isDone());
        QCOMPARE(started.value().textContent, QStringLiteral("Mouse moved to (1, 2)"));
        QCOMPARE(started.value().toolUseID, QStringLiteral("c9"));
    }
};

QTEST_MAIN(TestAgentComputerTools)
#include "tst_agentcomputertools.moc"
