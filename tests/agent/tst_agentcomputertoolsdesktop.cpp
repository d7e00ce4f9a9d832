// olto-test: desktop
#include "agent/AgentComputerTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "voice/FocusedTextField.h"
#include "support/AccessibleTreeSnapshot.h"
#include "support/CoroTest.h"
#include "support/EarlierClipboard.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QRasterWindow>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <QWheelEvent>
#include <QTest>

using namespace olto;

namespace {

// A window that writes down every pointer, wheel and key event it gets, as the X server delivers
// what XTest made up.
class RecordingWindow : public QRasterWindow {
public:
    QStringList events;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void mousePressEvent(QMouseEvent *event) override { record(QStringLiteral("press"), event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record(QStringLiteral("release"), event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { record(QStringLiteral("double"), event); }
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        events << QStringLiteral("wheel %1 %2 at %3,%4")
                      .arg(delta.x() > 0 ? 1 : delta.x() < 0 ? -1 : 0)
                      .arg(delta.y() > 0 ? 1 : delta.y() < 0 ? -1 : 0)
                      .arg(event->position().x())
                      .arg(event->position().y());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return;
        events << QStringLiteral("key %1 modifiers %2")
                      .arg(event->nativeScanCode())
                      .arg(int(event->modifiers().toInt()));
    }

private:
    void record(const QString &kind, QMouseEvent *event)
    {
        const char *button = event->button() == Qt::LeftButton ? "left" : event->button() == Qt::RightButton ? "right"
                                                                                                               : "other";
        events << QStringLiteral("%1 %2 at %3,%4")
                      .arg(kind, QLatin1String(button))
                      .arg(event->position().x())
                      .arg(event->position().y());
    }
};

QJsonObject action(const QString &name, QJsonObject rest = {})
{
    rest.insert(QStringLiteral("action"), name);
    return rest;
}

} // namespace

// The computer tool's pointer, wheel and key input through XTest on a real X server, read back by
// a window of this process, and its typed text pasted into another application.
class TestAgentComputerToolsDesktop : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;
    RecordingWindow m_window;
    OltoAgentToolExecutor m_executor;

    AgentToolExecutionResult run(const QJsonObject &input)
    {
        test::Started<AgentToolExecutionResult> started(
            AgentComputerTools::computer(&m_executor, QStringLiteral("d1"), input));
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(10000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_clock.advance(0.005);
        }
        if (!started.isDone())
            throw test::CoroutineTimedOut();
        // Let the server's events reach the window.
        QTest::qWait(50);
        return started.value();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Scheduler::setShared(&m_clock);
        m_window.setGeometry(100, 100, 400, 300);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window, test::realTimeBound(5000)));
        m_window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&m_window, test::realTimeBound(5000)));
        // Screenshot pixels are points on the primary display until a screenshot says otherwise.
        QCOMPARE(m_executor.capturedDisplayFrame(), std::nullopt);
    }
    void cleanupTestCase() { Scheduler::setShared(nullptr); }
    void init() { m_window.events.clear(); }

    void clicks()
    {
        QCOMPARE(run(action("left_click", {{"x", 150}, {"y", 130}})).textContent, QStringLiteral("Left click at (150, 130)"));
        QCOMPARE(run(action("right_click", {{"x", 420.7}, {"y", 350}})).textContent,
                 QStringLiteral("Right click at (420, 350)"));
        QCOMPARE(m_window.events, (QStringList{"press left at 50,30", "release left at 50,30", "press right at 320,250",
                                               "release right at 320,250"}));
    }

    void doubleClickIsSeenAsOne()
    {
        // Far from the earlier clicks, so Qt does not pair the first press with them.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QCOMPARE(run(action("double_click", {{"x", 300}, {"y", 200}})).textContent,
                 QStringLiteral("Double click at (300, 200)"));
        // Qt delivers the second press and then the double click it makes.
        QCOMPARE(m_window.events, (QStringList{"press left at 200,100", "release left at 200,100",
                                               "press left at 200,100", "double left at 200,100",
                                               "release left at 200,100"}));
    }

    void wheelSteps_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("step");
        QTest::newRow("up") << "up" << "wheel 0 1 at 100,100";
        QTest::newRow("down") << "down" << "wheel 0 -1 at 100,100";
        QTest::newRow("left") << "left" << "wheel 1 0 at 100,100";
        QTest::newRow("right") << "right" << "wheel -1 0 at 100,100";
    }
    void wheelSteps()
    {
        QFETCH(QString, direction);
        QFETCH(QString, step);
        const AgentToolExecutionResult result =
            run(action("scroll", {{"x", 200}, {"y", 200}, {"scroll_direction", direction}, {"scroll_amount", 2}}));
        QCOMPARE(result.textContent, QStringLiteral("Scrolled ") + direction + QStringLiteral(" 2 lines at (200, 200)"));
        QCOMPARE(m_window.events, (QStringList{step, step}));
    }

    void keyCombinations_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << "Return" << 36 << 0;
        QTest::newRow("cmd+shift+t") << "cmd+shift+t" << 28 << int((Qt::ControlModifier | Qt::ShiftModifier).toInt());
        QTest::newRow("alt+f4") << "alt+f4" << 70 << int(Qt::AltModifier);
        QTest::newRow("shift+1") << "shift+1" << 10 << int(Qt::ShiftModifier);
        QTest::newRow("ctrl+k") << "CTRL+K" << 45 << int(Qt::ControlModifier);
        // Every combination let its modifiers go: a plain key after them has none.
        QTest::newRow("a, no modifier left held") << "a" << 38 << 0;
    }
    void keyCombinations()
    {
        QFETCH(QString, key);
        QFETCH(int, scanCode);
        QFETCH(int, modifiers);
        QCOMPARE(run(action("key", {{"key", key}})).textContent, QStringLiteral("Pressed: ") + key);
        QCOMPARE(m_window.events, QStringList{QStringLiteral("key %1 modifiers %2").arg(scanCode).arg(modifiers)});
    }

    // Last: the other application takes the keyboard focus.
    void typedTextIsPasted()
    {
        test::TargetWindowProcess target;
        const QString missing = target.start(QStringLiteral(OLTO_FOCUS_TARGET), {}, 30000, 10000);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(target.ask(QStringLiteral("focus lineedit")), QStringLiteral("ok"));
        QTRY_VERIFY(!m_window.isActive());

        const QString text = QStringLiteral("héllo wörld → ok");
        QCOMPARE(run(action("type", {{"text", text}})).textContent, QStringLiteral("Typed: \"") + text + QLatin1Char('"'));
        // The other application asks this one for the clipboard while the event loop runs.
        QTRY_COMPARE(target.ask(QStringLiteral("text lineedit")), QStringLiteral("text ") + text);
        QCOMPARE(target.ask(QStringLiteral("lastkey")), QStringLiteral("lastkey Ctrl+V"));
        QVERIFY(target.finish());
    }

    // Into another application's password entry (GTK says over accessibility that it is one) the
    // text goes as a secret: the field gets it, and the clipboard then holds again what it held
    // before, with nothing of the text in any format.
    void typedTextIntoAPasswordFieldLeavesTheClipboard()
    {
        QVERIFY(test::enableAccessibilityBus());
        test::EarlierClipboard::put();

        test::TargetWindowProcess target;
        const QString missing = target.startGtkSearchField({QStringLiteral("--password")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QCOMPARE(target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        // Once the window has reached the accessibility registry, its entry says what it is.
        QTRY_VERIFY_WITH_TIMEOUT(currentFocusedTextInputInfo().isPasswordField, test::realTimeBound(10000));
        // The look at the field and the wait for its fetch race real work: real time, this once.
        Scheduler::setShared(nullptr);
        const auto manualAgain = qScopeGuard([this] { Scheduler::setShared(&m_clock); });

        const QString secret = QStringLiteral("agent-s3cret");
        QCOMPARE(run(action("type", {{"text", secret}})).textContent, QStringLiteral("Typed: \"agent-s3cret\""));
        QTRY_COMPARE_WITH_TIMEOUT(target.ask(QStringLiteral("text")), QStringLiteral("text ") + secret, test::realTimeBound(10000));
        const QString clipboardFault = test::EarlierClipboard::heldAgainWithout(secret);
        QVERIFY2(clipboardFault.isEmpty(), qPrintable(clipboardFault));
        QVERIFY(target.finish());
    }
};

QTEST_MAIN(TestAgentComputerToolsDesktop)
#include "tst_agentcomputertoolsdesktop.moc"
