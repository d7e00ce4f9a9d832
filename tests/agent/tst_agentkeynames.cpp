#include "agent/AgentComputerTools.h"
#include "agent/AgentKeyNames.h"
#include "agent/OltoAgentToolExecutor.h"
#include "core/Scheduler.h"
#include "support/CoroTest.h"
#include "support/FakeSyntheticInput.h"

#include <QTest>

using namespace olto;

namespace {

AgentToolExecutionResult pressKey(const QJsonValue &key, ManualScheduler &clock)
{
    OltoAgentToolExecutor executor;
    QJsonObject input{{QStringLiteral("action"), QStringLiteral("key")}};
    if (!key.isUndefined())
        input.insert(QStringLiteral("key"), key);
    test::Started<AgentToolExecutionResult> started(AgentComputerTools::computer(&executor, QStringLiteral("k1"), input));
    for (int i = 0; i < 100 && !started.isDone(); ++i)
        clock.advance(0.01);
    return started.value();
}

} // namespace

class TestAgentKeyNames : public QObject {
    Q_OBJECT
    ManualScheduler m_clock;

private slots:
    void initTestCase() { Scheduler::setShared(&m_clock); }
    void cleanupTestCase() { Scheduler::setShared(nullptr); }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyName");
        QTest::addColumn<int>("keycode"); // -1: not a key
        QTest::addColumn<int>("modifiers");
        const int ctrl = int(ModifierKey::Control), shift = int(ModifierKey::Shift), alt = int(ModifierKey::Alt);
        QTest::newRow("Return") << "Return" << "return" << 36 << 0;
        QTest::newRow("return") << "return" << "return" << 36 << 0;
        QTest::newRow("RETURN") << "RETURN" << "return" << 36 << 0;
        QTest::newRow("enter is the main return key") << "enter" << "enter" << 36 << 0;
        QTest::newRow("cmd+shift+t") << "cmd+shift+t" << "t" << 28 << (ctrl | shift);
        QTest::newRow("shift+cmd+t") << "shift+cmd+t" << "t" << 28 << (ctrl | shift);
        QTest::newRow("repeated words") << "shift+shift+command+t" << "t" << 28 << (ctrl | shift);
        QTest::newRow("CMD+K") << "CMD+K" << "k" << 45 << ctrl;
        QTest::newRow("ctrl+control") << "ctrl+control+a" << "a" << 38 << ctrl;
        QTest::newRow("alt+f4") << "alt+f4" << "f4" << 70 << alt;
        QTest::newRow("option+f12") << "option+f12" << "f12" << 96 << alt;
        QTest::newRow("shift+1 keeps the digit key") << "shift+1" << "1" << 10 << shift;
        QTest::newRow("0") << "0" << "0" << 19 << 0;
        QTest::newRow("cmd+ drops the empty piece") << "cmd+" << "cmd" << -1 << 0;
        QTest::newRow("plus signs only") << "+++" << "+++" << -1 << 0;
        QTest::newRow("spaces stay in names") << "cmd + k" << " k" << -1 << 0;
        QTest::newRow("unknown word before k") << "hyper+k" << "k" << 45 << 0;
        QTest::newRow("f13") << "f13" << "f13" << -1 << 0;
        QTest::newRow("punctuation word") << "comma" << "comma" << -1 << 0;
        QTest::newRow("forwarddelete") << "forwarddelete" << "forwarddelete" << 119 << 0;
        QTest::newRow("backspace") << "backspace" << "backspace" << 22 << 0;
        QTest::newRow("esc") << "esc" << "esc" << 9 << 0;
        QTest::newRow("pagedown") << "pagedown" << "pagedown" << 117 << 0;
        QTest::newRow("z") << "z" << "z" << 52 << 0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyName);
        QFETCH(int, keycode);
        QFETCH(int, modifiers);
        const AgentKeyNames::ParsedKey parsed = AgentKeyNames::parse(text);
        QCOMPARE(parsed.keyName, keyName);
        QCOMPARE(parsed.keycode.value_or(-1), keycode);
        if (keycode >= 0)
            QCOMPARE(int(parsed.modifiers.toInt()), modifiers);
    }

    void keyAction_data()
    {
        QTest::addColumn<QJsonValue>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("Return") << QJsonValue(QStringLiteral("Return")) << QStringLiteral("Pressed: Return") << false
                                << QStringList{"key 36 down []", "key 36 up []"};
        QTest::newRow("cmd+shift+t") << QJsonValue(QStringLiteral("cmd+shift+t"))
                                     << QStringLiteral("Pressed: cmd+shift+t") << false
                                     << QStringList{"key 28 down [shift, control]", "key 28 up [shift, control]"};
        QTest::newRow("unknown") << QJsonValue(QStringLiteral("CMD+")) << QStringLiteral(
            "Unknown key 'cmd' in combo 'CMD+'. Supported: letters a-z, numbers 0-9, return, escape, tab, space, "
            "delete, arrow keys, f1-f12, and modifier prefixes cmd/shift/option/ctrl.")
                                 << true << QStringList();
        QTest::newRow("spaced") << QJsonValue(QStringLiteral("cmd + k")) << QStringLiteral(
            "Unknown key ' k' in combo 'cmd + k'. Supported: letters a-z, numbers 0-9, return, escape, tab, space, "
            "delete, arrow keys, f1-f12, and modifier prefixes cmd/shift/option/ctrl.")
                                << true << QStringList();
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("Missing 'key' parameter.")
                                 << true << QStringList();
        QTest::newRow("empty") << QJsonValue(QString()) << QStringLiteral("Missing 'key' parameter.") << true
                               << QStringList();
        QTest::newRow("number") << QJsonValue(5) << QStringLiteral("Missing 'key' parameter.") << true
                                << QStringList();
    }
    void keyAction()
    {
        QFETCH(QJsonValue, key);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QFETCH(QStringList, events);
        test::FakeSyntheticInput input;
        const AgentToolExecutionResult result = pressKey(key, m_clock);
        QCOMPARE(result.textContent, text);
        QCOMPARE(result.isError, isError);
        QCOMPARE(result.toolUseID, QStringLiteral("k1"));
        QVERIFY(!result.screenshotImageData);
        QCOMPARE(input.events, events);
    }

    void keyUpFollowsAfterThirtyMilliseconds()
    {
        test::FakeSyntheticInput input;
        OltoAgentToolExecutor executor;
        test::Started<AgentToolExecutionResult> started(AgentComputerTools::computer(
            &executor, QStringLiteral("k2"),
            QJsonObject{{QStringLiteral("action"), QStringLiteral("key")}, {QStringLiteral("key"), QStringLiteral("a")}}));
        QCOMPARE(input.events, QStringList{"key 38 down []"});
        m_clock.advance(0.029);
        QVERIFY(!started.isDone());
        m_clock.advance(0.002);
        QVERIFY(started.isDone());
        QCOMPARE(input.events, (QStringList{"key 38 down []", "key 38 up []"}));
    }

    void keyWithoutInputBackend()
    {
        test::FakeSyntheticInput input;
        input.isAvailable = false;
        const AgentToolExecutionResult result = pressKey(QStringLiteral("alt+f4"), m_clock);
        QCOMPARE(result.textContent, QStringLiteral("Failed to create CGEvent for key 'alt+f4'."));
        QVERIFY(result.isError);
    }
};

QTEST_MAIN(TestAgentKeyNames)
#include "tst_agentkeynames.moc"
