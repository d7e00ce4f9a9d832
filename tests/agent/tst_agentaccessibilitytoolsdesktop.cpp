// olto-test: desktop
#include "agent/AgentAccessibilityTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "platform/AccessibilityReader.h"
#include "support/CoroTest.h"
#include "support/TargetWindowProcess.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStallMeter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

using namespace olto;

// The accessibility tools on another application's real tree (tests/agent/AccessibleTargetWindow)
// over the accessibility bus, with presses, text and a fallback click checked by that application.
class TestAgentAccessibilityToolsDesktop : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;
    test::TargetWindowProcess m_target;
    OltoAgentToolExecutor m_executor;

    static bool isOnTheBusSoon(const QString &applicationName)
    {
        return QTest::qWaitFor(
            [&] {
                for (const AccessibleApplication &app : AccessibilityReader::shared().applications()) {
                    if (app.name == applicationName)
                        return true;
                }
                return false;
            },
            test::realTimeBound(20000));
    }

    AgentToolExecutionResult run(QCoro::Task<AgentToolExecutionResult> task)
    {
        test::Started<AgentToolExecutionResult> started(std::move(task));
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(20000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_clock.advance(0.005);
        }
        if (!started.isDone())
            throw test::CoroutineTimedOut();
        return started.value();
    }
    AgentToolExecutionResult tool(const QString &name, const QJsonObject &input)
    {
        if (name == QLatin1String("get_ui"))
            return run(AgentAccessibilityTools::getUI(&m_executor, name, input));
        if (name == QLatin1String("ax_click"))
            return run(AgentAccessibilityTools::axClick(&m_executor, name, input));
        return run(AgentAccessibilityTools::axType(&m_executor, name, input));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Scheduler::setShared(&m_clock);
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(enable);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const QString missing = m_target.start(QStringLiteral(OLTO_ACCESSIBLE_TARGET), {}, 30000, 10000);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(isOnTheBusSoon(QStringLiteral("Accessible Target")));
    }
    void cleanupTestCase()
    {
        Scheduler::setShared(nullptr);
        m_target.stop();
    }

    void listsTheWindowsElements()
    {
        const AgentToolExecutionResult ui = tool(QStringLiteral("get_ui"), {{"app", "accessible TARGET"}});
        qInfo().noquote() << ui.textContent;
        QVERIFY(!ui.isError);
        QVERIFY(ui.textContent.startsWith(QStringLiteral("UI elements in 'Accessible Target' (")));
        const QStringList lines = ui.textContent.section(QStringLiteral("\n\n"), 1).split(QLatin1Char('\n'));
        const QRegularExpression line(QString::fromUtf8(R"re(^\[(\w+)\](?: "(.*)")? at \((\d+), (\d+)\) size (\d+)×(\d+)$)re"));
        QStringList summary;
        for (const QString &text : lines) {
            const QRegularExpressionMatch match = line.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            summary << match.captured(1) + QLatin1Char(' ') + match.captured(2);
            // Screen points of the window at (100, 100), 400 × 300, while the scales are 1.0.
            const int cx = match.captured(3).toInt(), cy = match.captured(4).toInt();
            QVERIFY2(cx >= 100 && cx < 500 && cy >= 100 && cy < 400, qPrintable(text));
        }
        for (const QString &expected : {QStringLiteral("Button Don't Save"), QStringLiteral("Button Save"),
                                        QStringLiteral("StaticText Full name"), QStringLiteral("StaticText Status: ready")}) {
            QVERIFY2(summary.contains(expected), qPrintable(summary.join(QLatin1Char('|'))));
        }
        QVERIFY2(summary.indexOf(QStringLiteral("Button Don't Save")) < summary.indexOf(QStringLiteral("Button Save")),
                 qPrintable(summary.join(QLatin1Char('|'))));
        QCOMPARE(summary.filter(QStringLiteral("TextField")).size(), 2);

        const AgentToolExecutionResult filtered = tool(QStringLiteral("get_ui"), {{"app", "Accessible"}, {"filter", "SAVE"}});
        QVERIFY2(filtered.textContent.contains(QStringLiteral("(2 found)")), qPrintable(filtered.textContent));
    }

    void clickPressesTheExactMatch()
    {
        const AgentToolExecutionResult clicked = tool(QStringLiteral("ax_click"), {{"name", "save"}, {"app", "Accessible"}});
        QCOMPARE(clicked.textContent, QStringLiteral("Clicked 'save' via AXPress."));
        QTRY_COMPARE(m_target.ask(QStringLiteral("log")), QStringLiteral("log pressed Save"));
    }

    void typeSetsTheFields()
    {
        QCOMPARE(tool(QStringLiteral("ax_type"), {{"field_name", "full name"}, {"text", "Ada"}, {"app", "Accessible"}})
                     .textContent,
                 QStringLiteral("Set 'full name' to \"Ada\"."));
        QTRY_COMPARE(m_target.ask(QStringLiteral("text name")), QStringLiteral("text Ada"));
        QCOMPARE(tool(QStringLiteral("ax_type"), {{"field_name", "search"}, {"text", "hello"}, {"app", "Accessible"}})
                     .textContent,
                 QStringLiteral("Set 'search' to \"hello\"."));
        QTRY_COMPARE(m_target.ask(QStringLiteral("text search")), QStringLiteral("text hello"));
    }

    void elementWithoutPressIsClickedAtItsCentre()
    {
        const AgentToolExecutionResult clicked = tool(QStringLiteral("ax_click"), {{"name", "status"}, {"app", "Accessible"}});
        QVERIFY2(clicked.textContent.startsWith(QStringLiteral("Clicked 'status' at (")), qPrintable(clicked.textContent));
        QTRY_COMPARE(m_target.ask(QStringLiteral("log")), QStringLiteral("log pressed Save;label click 80,15"));
    }

    // 2000 buttons in another process: the walk lists the right ones, in reading order, while the
    // GUI thread stays free (a 10 ms timer keeps ticking; its gaps count the GUI thread's own time).
    void largeTreeIsWalkedOffTheGuiThread()
    {
        QProcess large;
        large.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        large.start(QStringLiteral(OLTO_ACCESSIBLE_TARGET),
                    {QStringLiteral("--many"), QStringLiteral("2000"), QStringLiteral("--app-name"), QStringLiteral("Large Target")});
        QVERIFY(large.waitForStarted(test::realTimeBound(30000)));
        const auto stop = qScopeGuard([&] {
            large.closeWriteChannel();
            if (!large.waitForFinished(test::realTimeBound(5000)))
                large.kill();
        });
        QVERIFY(QTest::qWaitFor([&] { return large.canReadLine(); }, test::realTimeBound(20000)));
        QVERIFY(isOnTheBusSoon(QStringLiteral("Large Target")));
        // The target makes its 2000 accessible objects when first asked; on a loaded machine that
        // can outlast a call's time-out, after which a walk answers with what it has. Ask until
        // it has them all, then walk again to measure.
        const QJsonObject input{{"app", "large target"}, {"filter", "item 19"}};
        QTRY_VERIFY_WITH_TIMEOUT(tool(QStringLiteral("get_ui"), input).textContent.contains(QStringLiteral("(111 found)")),
                                 test::realTimeBound(90000));

        // Every measured walk must leave the GUI thread free; a walk on a starved machine (or a
        // sanitized target) may still meet a call's time-out and answer with part of the tree, so
        // the listing is checked on the first walk that is whole.
        // (The gaps leave out the time the machine kept the GUI thread from a processor: a walk
        // on this thread would hold it for the whole walk, far more than the bound.)
        AgentToolExecutionResult ui;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QElapsedTimer clock;
            clock.start();
            test::ThreadStallMeter stalls(10);
            stalls.start();
            ui = tool(QStringLiteral("get_ui"), input);
            stalls.stop();
            const qint64 widestGap = stalls.longestOwnStallMs();
            qInfo() << "walk" << clock.elapsed() << "ms, widest GUI gap" << widestGap << "ms of its own,"
                    << stalls.longestWallGapMs() << "ms on the wall clock";
            QVERIFY2(widestGap < 200, qPrintable(QString::number(widestGap)));
            if (ui.textContent.startsWith(QStringLiteral("UI elements in 'Large Target' (111 found).")))
                break;
        }

        QVERIFY2(ui.textContent.startsWith(QStringLiteral("UI elements in 'Large Target' (111 found).")),
                 qPrintable(ui.textContent.left(300)));
        QStringList expected = {QStringLiteral("Item 19")};
        for (int i = 190; i <= 199; ++i)
            expected << QStringLiteral("Item %1").arg(i);
        for (int i = 1900; i <= 1999; ++i)
            expected << QStringLiteral("Item %1").arg(i);
        const QRegularExpression line(QString::fromUtf8(R"re(^\[Button\] "(Item \d+)" at \((\d+), (\d+)\) size 36×18$)re"));
        QStringList listed;
        for (const QString &text : ui.textContent.section(QStringLiteral("\n\n"), 1).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            listed << match.captured(1);
        }
        QCOMPARE(listed, expected);
    }

    void frontmostIsTheActiveWindowsApplication()
    {
        QCOMPARE(m_target.ask(QStringLiteral("focus")), QStringLiteral("ok"));
        QTRY_VERIFY(tool(QStringLiteral("get_ui"), {}).textContent.startsWith(
            QStringLiteral("UI elements in 'Accessible Target' (")));
    }
};

QTEST_MAIN(TestAgentAccessibilityToolsDesktop)
#include "tst_agentaccessibilitytoolsdesktop.moc"
