#include "agent/AgentAccessibilityTools.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeAccessibilityReader.h"
#include "support/FakeActiveWindowReader.h"
#include "support/FakeSyntheticInput.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

using namespace olto;
using test::FakeAccessibleNode;

namespace {

using Node = std::shared_ptr<FakeAccessibleNode>;

// A rectangle given as Qt places it (top-left corner, y down) on the 800 × 800 offscreen display.
GlobalRect qtFrame(double x, double y, double width, double height)
{
    return GlobalRect{x, 800 - y - height, width, height};
}

Node node(const QString &role, const QString &title, GlobalRect frame, QList<Node> children = {})
{
    auto made = std::make_shared<FakeAccessibleNode>();
    made->roleName = role;
    if (!title.isNull())
        made->labels.insert(AccessibleLabel::Title, title);
    made->frame = frame;
    for (const Node &child : children)
        made->childNodes.append(child);
    return made;
}

Node button(const QString &title, double x = 10, double y = 10)
{
    return node(QStringLiteral("AXButton"), title, qtFrame(x, y, 80, 30));
}

void share(const Node &root, const std::shared_ptr<QStringList> &log)
{
    root->log = log;
    for (const auto &child : std::as_const(root->childNodes))
        share(std::static_pointer_cast<FakeAccessibleNode>(child), log);
}

QJsonObject inputOf(std::initializer_list<std::pair<QString, QJsonValue>> values)
{
    QJsonObject object;
    for (const auto &[key, value] : values)
        object.insert(key, value);
    return object;
}

} // namespace

class TestAgentAccessibilityTools : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;
    test::FakeAccessibilityReader m_reader;
    test::FakeActiveWindowReader m_windows;
    test::FakeSyntheticInput m_input;
    OltoAgentToolExecutor m_executor;
    std::shared_ptr<QStringList> m_log = std::make_shared<QStringList>();

    AgentToolExecutionResult run(QCoro::Task<AgentToolExecutionResult> task)
    {
        test::Started<AgentToolExecutionResult> started(std::move(task));
        QElapsedTimer elapsed;
        elapsed.start();
        while (!started.isDone() && elapsed.elapsed() < test::realTimeBound(10000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_clock.advance(0.005);
        }
        if (!started.isDone())
            throw test::CoroutineTimedOut();
        return started.value();
    }
    AgentToolExecutionResult getUI(const QJsonObject &input = {})
    {
        return run(AgentAccessibilityTools::getUI(&m_executor, QStringLiteral("g"), input));
    }
    AgentToolExecutionResult axClick(const QJsonObject &input)
    {
        return run(AgentAccessibilityTools::axClick(&m_executor, QStringLiteral("c"), input));
    }
    AgentToolExecutionResult axType(const QJsonObject &input)
    {
        return run(AgentAccessibilityTools::axType(&m_executor, QStringLiteral("t"), input));
    }

    // The frontmost application, pid 42, with `root` as its tree.
    void frontmost(const Node &root, const QString &name = QStringLiteral("Editor"))
    {
        share(root, m_log);
        m_reader.applicationList = {{QStringLiteral("Other"), 7, node("application", "Other", {})},
                                    {name, 42, root}};
        m_windows.window = ActiveWindowInfo{1, QStringLiteral("editor"), QStringLiteral("Editor"), 42};
    }

    // Title, value and description as given (a null text leaves the label out).
    static Node labelled(const QString &role, const QString &title, const QString &value, const QString &description,
                         GlobalRect frame)
    {
        Node made = node(role, title, frame);
        if (!value.isNull())
            made->labels.insert(AccessibleLabel::Value, value);
        if (!description.isNull())
            made->labels.insert(AccessibleLabel::Description, description);
        return made;
    }

private slots:
    void initTestCase()
    {
        Scheduler::setShared(&m_clock);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 800));
    }
    void cleanupTestCase() { Scheduler::setShared(nullptr); }
    void init()
    {
        m_log->clear();
        m_input.events.clear();
        m_input.isAvailable = true;
        m_executor.setCapturedDisplay(GlobalRect{0, 0, 800, 800}, 1, 1);
    }

    void walk()
    {
        Node hiddenGroup = node("AXGroup", "Hidden", qtFrame(0, 0, 100, 100), {button("Secret")});
        hiddenGroup->hidden = true;
        Node flatGroup = node("AXGroup", "Flat", qtFrame(0, 0, 100, 0), {button("Ghost")});
        Node slider = labelled("AXSlider", QString(), QString(), QStringLiteral("Volume"), qtFrame(0, 100, 200, 20));
        Node field = labelled("AXTextField", QString(""), QStringLiteral("typed"), QStringLiteral("Query"),
                              qtFrame(0, 200, 300, 24));
        Node toolbar = node("AXToolbar", QString(), qtFrame(0, 0, 400, 40),
                            {button("Save", 10, 5), button("Open", 100, 5)});
        Node window = node("frame", "Main", qtFrame(0, 0, 800, 600),
                           {toolbar, hiddenGroup, flatGroup, node("scroll pane", "S", qtFrame(0, 0, 1, 1), {slider, field})});
        frontmost(node("application", "Editor", {}, {window}));

        const AgentToolExecutionResult all = getUI();
        QCOMPARE(all.textContent, QStringLiteral("UI elements in 'Editor' (5 found). Coordinates are exact screen points "
                                                 "— use these directly for left_click:\n\n"
                                                 "[Toolbar] at (200, 20) size 400×40\n"
                                                 "[Button] \"Save\" at (50, 20) size 80×30\n"
                                                 "[Button] \"Open\" at (140, 20) size 80×30\n"
                                                 "[Slider] \"Volume\" at (100, 110) size 200×20\n"
                                                 "[TextField] \"typed\" at (150, 212) size 300×24"));
        QVERIFY(!all.isError);
        QVERIFY(!all.screenshotImageData);
        QCOMPARE(all.toolUseID, QStringLiteral("g"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("title in other case") << "SAVE" << QStringList{"Save"};
        QTest::newRow("role word") << "button" << QStringList{"Toolbar button", "Save", "Open"};
        QTest::newRow("children of an unmatched toolbar") << "open" << QStringList{"Open"};
        QTest::newRow("role and label together") << "axbutton op" << QStringList{"Open"};
        QTest::newRow("empty filter lists nothing") << "" << QStringList();
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, labels);
        Node toolbar = node("AXToolbar", "Toolbar button", qtFrame(0, 0, 400, 40), {button("Save"), button("Open")});
        frontmost(node("application", "Editor", {}, {toolbar}));
        const AgentToolExecutionResult result = getUI(inputOf({{"filter", filter}}));
        QStringList seen;
        const QStringList lines = result.textContent.section(QStringLiteral("\n\n"), 1).split(QLatin1Char('\n'),
                                                                                              Qt::SkipEmptyParts);
        for (const QString &line : lines)
            seen << line.section(QLatin1Char('"'), 1, 1);
        QCOMPARE(seen, labels);
        if (labels.isEmpty())
            QCOMPARE(result.textContent, QStringLiteral("No accessible UI elements found in 'Editor'. The app may not "
                                                        "expose accessibility data, or may need accessibility "
                                                        "permission. Try using the computer screenshot tool instead."));
        QVERIFY(!result.isError);
    }

    void limits()
    {
        // Only deeper than 14 levels: nothing listed.
        Node deep = button("Deep");
        for (int depth = 0; depth < 15; ++depth)
            deep = node("filler", "", {}, {deep});
        frontmost(deep, QStringLiteral("Deep app"));
        const AgentToolExecutionResult none = getUI();
        QVERIFY(none.textContent.startsWith(QStringLiteral("No accessible UI elements found in 'Deep app'.")));
        QVERIFY(!none.isError);

        // At depth 14 it is listed.
        frontmost(std::static_pointer_cast<FakeAccessibleNode>(deep->childNodes.first()), QStringLiteral("Deep app"));
        QVERIFY(getUI().textContent.contains(QStringLiteral("(1 found)")));

        // The 201st line is never made.
        QList<Node> many;
        for (int i = 0; i < 201; ++i)
            many << button(QStringLiteral("B%1").arg(i));
        frontmost(node("application", "Many", {}, many), QStringLiteral("Many"));
        const AgentToolExecutionResult capped = getUI();
        QVERIFY(capped.textContent.contains(QStringLiteral("(200 found)")));
        QVERIFY(capped.textContent.endsWith(QStringLiteral("[Button] \"B199\" at (50, 25) size 80×30")));
    }

    void pixelSpaceOfTheLastScreenshot()
    {
        // The screenshot showed a 1440 × 900 display at x 1920 as 1568 × 980 pixels.
        const double scale = 1440.0 / 1568.0;
        m_executor.setCapturedDisplay(GlobalRect{1920, -100, 1440, 900}, scale, scale);
        // Its element at (720, 450) points from that display's top-left corner, 80 × 30 points.
        Node save = node("AXButton", "Save", GlobalRect{1920 + 720 - 40, -100 + 900 - 450 - 15, 80, 30});
        frontmost(node("application", "Editor", {}, {save}));
        QVERIFY2(getUI().textContent.endsWith(QStringLiteral("[Button] \"Save\" at (784, 490) size 87×32")),
                 qPrintable(getUI().textContent));
    }

    void applications()
    {
        Node root = node("application", "Editor", {}, {button("Save")});
        share(root, m_log);
        m_reader.applicationList = {{QString(), 3, node("application", "", {})},
                                    {QStringLiteral("Text Editor"), 5, root},
                                    {QStringLiteral("Editor Two"), 6, node("application", "", {})}};
        m_windows.window.reset();
        QVERIFY(getUI(inputOf({{"app", "EDIT"}})).textContent.startsWith(QStringLiteral("UI elements in 'Text Editor' (1 found)")));
        const AgentToolExecutionResult missing = getUI(inputOf({{"app", "Nope"}}));
        QCOMPARE(missing.textContent, QStringLiteral("App 'Nope' is not running."));
        QVERIFY(missing.isError);
        const AgentToolExecutionResult noFront = getUI();
        QCOMPARE(noFront.textContent, QStringLiteral("No frontmost application."));
        QVERIFY(noFront.isError);
        QCOMPARE(getUI(inputOf({{"app", ""}})).textContent, QStringLiteral("No frontmost application."));
        // An active window whose process is not on the bus is named after its window class.
        m_windows.window = ActiveWindowInfo{9, QStringLiteral("xterm"), QStringLiteral("XTerm"), 99};
        const AgentToolExecutionResult offBus = getUI();
        QVERIFY(offBus.textContent.startsWith(QStringLiteral("No accessible UI elements found in 'XTerm'.")));
        QVERIFY(!offBus.isError);
        QCOMPARE(axClick(inputOf({{"name", "Save"}})).textContent,
                 QStringLiteral("Could not find element 'Save'. Try get_ui to see available elements, or use computer "
                                "left_click with coordinates."));
        QCOMPARE(axClick(inputOf({{"name", "Save"}, {"app", "text ed"}})).textContent,
                 QStringLiteral("Clicked 'Save' via AXPress."));
    }

    void ranking_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pressed");
        QTest::newRow("Save is not Don't Save") << "Save" << "press Save";
        QTest::newRow("lower case") << "save" << "press Save";
        QTest::newRow("starts with") << "save a" << "press Save As…";
        QTest::newRow("contains only") << "don" << "press Don't Save";
        QTest::newRow("description contains") << "discard" << "press Don't Save";
        QTest::newRow("ties keep depth-first order") << "a" << "press Don't Save";
    }
    void ranking()
    {
        QFETCH(QString, name);
        QFETCH(QString, pressed);
        Node dont = button("Don't Save");
        dont->labels.insert(AccessibleLabel::Description, QStringLiteral("Discard the changes"));
        frontmost(node("application", "Editor", {}, {node("panel", "", {}, {dont, button("Save As…")}), button("Save")}));
        const AgentToolExecutionResult clicked = axClick(inputOf({{"name", name}}));
        QCOMPARE(clicked.textContent, QStringLiteral("Clicked '") + name + QStringLiteral("' via AXPress."));
        QCOMPARE(*m_log, QStringList{pressed});
    }

    void clickFallback()
    {
        Node noPress = button("Go", 100, 200);
        noPress->pressResult = -1;
        Node flat = node("AXButton", "Flat", qtFrame(0, 0, 0, 10));
        flat->pressResult = -1;
        Node broken = node("AXButton", "Broken", GlobalRect{qQNaN(), 0, 10, 10});
        broken->pressResult = -2;
        frontmost(node("application", "Editor", {}, {noPress, flat, broken}));

        const AgentToolExecutionResult clicked = axClick(inputOf({{"name", "go"}}));
        QCOMPARE(clicked.textContent, QStringLiteral("Clicked 'go' at (140, 215)."));
        QVERIFY(!clicked.isError);
        QCOMPARE(m_input.events, (QStringList{"move 140,585", "button 1 down", "button 1 up"}));

        m_input.events.clear();
        const AgentToolExecutionResult zeroSize = axClick(inputOf({{"name", "Flat"}}));
        QCOMPARE(zeroSize.textContent, QStringLiteral("AXPress returned -1 for 'Flat'."));
        QVERIFY(zeroSize.isError);
        const AgentToolExecutionResult unreadable = axClick(inputOf({{"name", "Broken"}}));
        QCOMPARE(unreadable.textContent, QStringLiteral("AXPress returned -2 for 'Broken'."));
        QVERIFY(unreadable.isError);
        QVERIFY(m_input.events.isEmpty());

        m_input.isAvailable = false;
        const AgentToolExecutionResult noInput = axClick(inputOf({{"name", "Go"}}));
        QCOMPARE(noInput.textContent, QStringLiteral("AXPress returned -1 for 'Go'."));
        QVERIFY(noInput.isError);

        const AgentToolExecutionResult missing = axClick(inputOf({{"name", ""}}));
        QCOMPARE(missing.textContent, QStringLiteral("Missing 'name'."));
        QVERIFY(missing.isError);
    }

    void typing()
    {
        Node label = node("AXStaticText", "Search", qtFrame(0, 0, 50, 20));
        Node search = node("AXTextField", "Search box", qtFrame(60, 0, 200, 20));
        Node fixed = node("AXTextField", "Fixed", qtFrame(60, 30, 200, 20));
        fixed->canSetText = false;
        Node notes = node("AXStaticText", "Notes", qtFrame(0, 60, 50, 20));
        frontmost(node("application", "Editor", {}, {label, search, fixed, notes}));

        QCOMPARE(axType(inputOf({{"field_name", "search"}, {"text", "hello"}})).textContent,
                 QStringLiteral("Set 'search' to \"hello\"."));
        QCOMPARE(*m_log, (QStringList{"focus Search box", "set Search box hello"}));
        m_log->clear();
        QCOMPARE(axType(inputOf({{"field_name", "Search"}, {"text", ""}})).textContent,
                 QStringLiteral("Set 'Search' to \"\"."));
        m_log->clear();
        // No text field matches: the first match of any role.
        QCOMPARE(axType(inputOf({{"field_name", "notes"}, {"text", "x"}})).textContent,
                 QStringLiteral("Set 'notes' to \"x\"."));
        QCOMPARE(m_log->last(), QStringLiteral("set Notes x"));

        const QString longText(61, QLatin1Char('z'));
        const AgentToolExecutionResult pasted = axType(inputOf({{"field_name", "fixed"}, {"text", longText}}));
        QCOMPARE(pasted.textContent,
                 QStringLiteral("Typed into 'fixed': \"") + QString(60, QLatin1Char('z')) + QStringLiteral("…\" (via paste fallback)."));
        QVERIFY(!pasted.isError);
        QCOMPARE(QGuiApplication::clipboard()->text(), longText);
        QCOMPARE(m_input.events, (QStringList{"key 55 down [control]", "key 55 up [control]"}));

        m_input.isAvailable = false;
        const AgentToolExecutionResult failed = axType(inputOf({{"field_name", "fixed"}, {"text", "y"}}));
        QCOMPARE(failed.textContent, QStringLiteral("Failed to create paste event."));
        QVERIFY(failed.isError);

        const AgentToolExecutionResult notFound = axType(inputOf({{"field_name", "zip"}, {"text", "y"}}));
        QCOMPARE(notFound.textContent, QStringLiteral("Could not find text field 'zip'. Try get_ui to see available fields."));
        QVERIFY(notFound.isError);
        for (const QJsonObject &input : {inputOf({{"text", "y"}}), inputOf({{"field_name", ""}, {"text", "y"}}),
                                         inputOf({{"field_name", "a"}}), inputOf({{"field_name", "a"}, {"text", 1}})}) {
            const AgentToolExecutionResult missing = axType(input);
            QCOMPARE(missing.textContent, QStringLiteral("Missing 'field_name' or 'text'."));
            QVERIFY(missing.isError);
        }
    }

    void handlersInstalled()
    {
        OltoAgentToolExecutor executor;
        AgentAccessibilityTools::install(executor);
        for (const char *name : {"get_ui", "ax_click", "ax_type"})
            QVERIFY(executor.hasHandler(QString::fromLatin1(name)));
    }
};

QTEST_MAIN(TestAgentAccessibilityTools)
#include "tst_agentaccessibilitytools.moc"
