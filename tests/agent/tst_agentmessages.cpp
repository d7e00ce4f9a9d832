#include "agent/AgentMessages.h"
#include "agent/OltoAgentManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

using namespace olto;

Q_DECLARE_METATYPE(QList<ConversationTurn>)
Q_DECLARE_METATYPE(QList<ClaudeImage>)
Q_DECLARE_METATYPE(QList<AgentParsedToolCall>)
Q_DECLARE_METATYPE(QList<QJsonObject>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QJsonValue json(const char *text)
{
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().first();
}

QByteArray compact(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QList<QJsonObject> &messages)
{
    QJsonArray array;
    for (const QJsonObject &message : messages)
        array.append(message);
    return compact(QJsonValue(array));
}

const QByteArray kPng("\x89\x50\x4E\x47", 4);

} // namespace

// The tables hold JSON in raw string literals, which moc's own lexer does not need to see.
#ifndef Q_MOC_RUN
void initialMessagesRows()
{
    QTest::addColumn<QList<ConversationTurn>>("history");
    QTest::addColumn<QList<ClaudeImage>>("images");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QByteArray>("expected");
    using H = QList<ConversationTurn>;
    using I = QList<ClaudeImage>;
    QTest::newRow("nothing but the transcript")
        << H{} << I{} << "open mail" << compact(json(R"([{"role":"user","content":[{"type":"text","text":"open mail"}]}])"));
    QTest::newRow("turn without image, empty transcript")
        << H{{"", "ok", std::nullopt}} << I{} << "next"
        << compact(json(R"([{"role":"user","content":""},{"role":"assistant","content":"ok"},
                           {"role":"user","content":[{"type":"text","text":"next"}]}])"));
    // "abc" in Base64 is "YWJj"; the PNG signature alone is "iVBORw==".
    QTest::newRow("turn with a PNG")
        << H{{"what is this?", "a chart", kPng}} << I{} << "thanks"
        << compact(json(R"([{"role":"user","content":[
               {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw=="}},
               {"type":"text","text":"📱 Phone scan image"},{"type":"text","text":"what is this?"}]},
             {"role":"assistant","content":"a chart"},
             {"role":"user","content":[{"type":"text","text":"thanks"}]}])"));
    QTest::newRow("turn with 3 bytes of PNG signature")
        << H{{"t", "r", QByteArray("\x89\x50\x4E", 3)}} << I{} << "x"
        << compact(json(R"([{"role":"user","content":[
               {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"iVBO"}},
               {"type":"text","text":"📱 Phone scan image"},{"type":"text","text":"t"}]},
             {"role":"assistant","content":"r"},
             {"role":"user","content":[{"type":"text","text":"x"}]}])"));
    QTest::newRow("current images with labels, in order")
        << H{} << I{{"abc", "screen 1"}, {kPng, "screen 2"}} << "which one?"
        << compact(json(R"([{"role":"user","content":[
               {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"YWJj"}},
               {"type":"text","text":"screen 1"},
               {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw=="}},
               {"type":"text","text":"screen 2"},
               {"type":"text","text":"which one?"}]}])"));
}

void assistantMessageRows()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<AgentParsedToolCall>>("calls");
    QTest::addColumn<QList<QJsonObject>>("replay");
    QTest::addColumn<QByteArray>("expected");
    const QList<AgentParsedToolCall> twoCalls{
        {"toolu_1", "computer", json(R"({"action":"screenshot"})").toObject()},
        {"toolu_2", "bash", QJsonObject()}};
    const QJsonObject thinking = json(R"({"type":"thinking","thinking":"look first","signature":"c2ln"})").toObject();
    const QJsonObject redacted = json(R"({"type":"redacted_thinking","data":"ZW5j"})").toObject();
    QTest::newRow("empty text, one thinking block, two calls")
        << "" << twoCalls << QList<QJsonObject>{thinking}
        << compact(json(R"({"role":"assistant","content":[
               {"type":"thinking","thinking":"look first","signature":"c2ln"},
               {"type":"tool_use","id":"toolu_1","name":"computer","input":{"action":"screenshot"}},
               {"type":"tool_use","id":"toolu_2","name":"bash","input":{}}]})"));
    QTest::newRow("text and no replay blocks")
        << "Let me look." << twoCalls << QList<QJsonObject>{}
        << compact(json(R"({"role":"assistant","content":[
               {"type":"text","text":"Let me look."},
               {"type":"tool_use","id":"toolu_1","name":"computer","input":{"action":"screenshot"}},
               {"type":"tool_use","id":"toolu_2","name":"bash","input":{}}]})"));
    QTest::newRow("replay blocks unchanged and first, then text")
        << " " << QList<AgentParsedToolCall>{} << QList<QJsonObject>{redacted, thinking}
        << compact(json(R"({"role":"assistant","content":[
               {"type":"redacted_thinking","data":"ZW5j"},
               {"type":"thinking","thinking":"look first","signature":"c2ln"},
               {"type":"text","text":" "}]})"));
}

void toolResultBlocksAndMessageRows()
{
    // A screenshot goes first and is always called JPEG, even when its bytes say PNG.
    const QJsonObject withImage =
        AgentMessages::toolResultBlock(AgentToolExecutionResult{"toolu_1", "Screenshot captured.", kPng, false});
    QCOMPARE(compact(withImage), compact(json(R"({"type":"tool_result","tool_use_id":"toolu_1","is_error":false,
             "content":[{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"iVBORw=="}},
                        {"type":"text","text":"Screenshot captured."}]})")));
    const QJsonObject failed =
        AgentMessages::toolResultBlock(AgentToolExecutionResult{"toolu_2", "", std::nullopt, true});
    QCOMPARE(compact(failed), compact(json(R"({"type":"tool_result","tool_use_id":"toolu_2","is_error":true,
             "content":[{"type":"text","text":""}]})")));
    const QJsonObject guided = AgentMessages::guidedStepResultBlock("toolu_3", "The user said: \"done\".");
    QCOMPARE(compact(guided), compact(json(R"({"type":"tool_result","tool_use_id":"toolu_3","is_error":false,
             "content":"The user said: \"done\"."})")));
    const QJsonObject denied = AgentMessages::deniedCommandResultBlock("toolu_4");
    QCOMPARE(compact(denied), compact(json(R"({"type":"tool_result","tool_use_id":"toolu_4","is_error":true,
             "content":"Command was denied by the user."})")));

    const QJsonObject message = AgentMessages::toolResultsMessage({guided, withImage, denied});
    QCOMPARE(message.value("role").toString(), QStringLiteral("user"));
    QCOMPARE(message.value("content").toArray(), (QJsonArray{guided, withImage, denied}));
}

void stepSummaryRows()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<QString>("summary");
    const auto in = [](const char *text) { return json(text).toObject(); };
    const QString command200 = QString(200, QLatin1Char('a'));
    QTest::newRow("bash") << "bash" << in(R"({"command":"ls -la"})") << "ls -la";
    QTest::newRow("bash, 200 characters")
        << "bash" << QJsonObject{{"command", command200}} << QString(80, QLatin1Char('a'));
    QString thumbs;
    for (int i = 0; i < 81; ++i)
        thumbs += QStringLiteral("👍🏽");
    QTest::newRow("bash, 81 emoji with modifiers")
        << "bash" << QJsonObject{{"command", thumbs}} << thumbs.left(thumbs.size() / 81 * 80);
    QTest::newRow("bash, no command") << "bash" << in("{}") << "";
    QTest::newRow("bash, command a number") << "bash" << in(R"({"command":5})") << "";
    QTest::newRow("read_file") << "read_file" << in(R"({"path":"~/a.txt"})") << "~/a.txt";
    QTest::newRow("read_file, no path") << "read_file" << in("{}") << "unknown path";
    QTest::newRow("write_file") << "write_file" << in(R"({"path":"/tmp/b"})") << "→ /tmp/b";
    QTest::newRow("write_file, no path") << "write_file" << in(R"({"path":1})") << "→ unknown path";
    QTest::newRow("get_ui") << "get_ui" << in("{}") << "read UI of frontmost app";
    QTest::newRow("get_ui, app and filter")
        << "get_ui" << in(R"({"app":"Files","filter":"save"})") << "read UI of Files — filter: save";
    QTest::newRow("get_ui, filter not text") << "get_ui" << in(R"({"filter":3})") << "read UI of frontmost app";
    QTest::newRow("ax_click") << "ax_click" << in(R"({"name":"Save"})") << "click \"Save\"";
    QTest::newRow("ax_click, no name") << "ax_click" << in("{}") << "click \"element\"";
    QTest::newRow("ax_type") << "ax_type" << in(R"({"field_name":"To"})") << "type into \"To\"";
    QTest::newRow("ax_type, no field") << "ax_type" << in("{}") << "type into \"field\"";
    QTest::newRow("request_user_step")
        << "request_user_step" << in(R"({"label":"click Send"})") << "waiting for you to click Send";
    QTest::newRow("request_user_step, no label") << "request_user_step" << in("{}") << "waiting for you to click here";
    QTest::newRow("spotify_play") << "spotify_play" << in(R"({"query":"jazz"})") << "play \"jazz\" on Spotify";
    QTest::newRow("spotify_play, no query") << "spotify_play" << in("{}") << "play \"music\" on Spotify";
    QTest::newRow("list events") << "google_calendar_list_events" << in(R"({"query":"x"})") << "check your calendar";
    QTest::newRow("create event")
        << "google_calendar_create_event" << in(R"({"summary":"Lunch"})") << "add \"Lunch\" to your calendar";
    QTest::newRow("create event, no summary")
        << "google_calendar_create_event" << in("{}") << "add \"an event\" to your calendar";
    QTest::newRow("delete event") << "google_calendar_delete_event" << in("{}") << "remove an event from your calendar";
    QTest::newRow("list issues") << "github_list_issues" << in("{}") << "check your GitHub issues";
    QTest::newRow("list pull requests") << "github_list_pull_requests" << in("{}") << "check your GitHub pull requests";
    QTest::newRow("create issue") << "github_create_issue" << in(R"({"repo":"olto"})") << "open an issue in olto";
    QTest::newRow("create issue, no repo") << "github_create_issue" << in("{}") << "open an issue in GitHub";
    QTest::newRow("take_screenshot") << "take_screenshot" << in("{}") << "take_screenshot";
    QTest::newRow("web_search") << "web_search" << in(R"({"query":"x"})") << "web_search";
    QTest::newRow("name in other case") << "Bash" << in(R"({"command":"ls"})") << "Bash";

    QTest::newRow("computer, no action") << "computer" << in("{}") << "unknown";
    QTest::newRow("computer screenshot") << "computer" << in(R"({"action":"screenshot"})") << "take screenshot";
    QTest::newRow("computer left_click")
        << "computer" << in(R"({"action":"left_click","x":100.7,"y":200})") << "left click at (100, 200)";
    QTest::newRow("computer right_click")
        << "computer" << in(R"({"action":"right_click","x":-3.9,"y":0.2})") << "right click at (-3, 0)";
    QTest::newRow("computer double_click")
        << "computer" << in(R"({"action":"double_click","x":5,"y":6})") << "double click at (5, 6)";
    QTest::newRow("computer click without y")
        << "computer" << in(R"({"action":"left_click","x":100.7})") << "left_click";
    QTest::newRow("computer click with x as digits")
        << "computer" << in(R"({"action":"left_click","x":"100","y":2})") << "left_click";
    QTest::newRow("computer click far out")
        << "computer" << in(R"({"action":"left_click","x":1e20,"y":-1e19})")
        << "left click at (100000000000000000000, -10000000000000000000)";
    QTest::newRow("computer click not finite")
        << "computer"
        << QJsonObject{{"action", "left_click"},
                       {"x", std::numeric_limits<double>::infinity()},
                       {"y", std::numeric_limits<double>::quiet_NaN()}}
        << "left click at (inf, nan)";
    QTest::newRow("computer type")
        << "computer" << QJsonObject{{"action", "type"}, {"text", QString(41, QLatin1Char('b'))}}
        << "type \"" + QString(40, QLatin1Char('b')) + "\"";
    QTest::newRow("computer type, no text") << "computer" << in(R"({"action":"type"})") << "type text";
    QTest::newRow("computer key") << "computer" << in(R"({"action":"key","key":"ctrl+s"})") << "press ctrl+s";
    QTest::newRow("computer key, no key") << "computer" << in(R"({"action":"key"})") << "press unknown";
    QTest::newRow("computer zoom") << "computer" << in(R"({"action":"zoom","x":1,"y":2})") << "zoom";
    QTest::newRow("computer scroll") << "computer" << in(R"({"action":"scroll"})") << "scroll";
    QTest::newRow("computer move_mouse") << "computer" << in(R"({"action":"move_mouse","x":1,"y":2})") << "move_mouse";
    QTest::newRow("computer unknown action") << "computer" << in(R"({"action":"Zoom"})") << "Zoom";
}
#endif

class TestAgentMessages : public QObject {
    Q_OBJECT
private slots:
    void initialMessages_data()
    {
        initialMessagesRows();
    }

    void initialMessages()
    {
        QFETCH(QList<ConversationTurn>, history);
        QFETCH(QList<ClaudeImage>, images);
        QFETCH(QString, transcript);
        QTEST(compact(AgentMessages::buildInitialMessages(history, images, transcript)), "expected");
    }

    void assistantMessage_data()
    {
        assistantMessageRows();
    }

    void assistantMessage()
    {
        QFETCH(QString, text);
        QFETCH(QList<AgentParsedToolCall>, calls);
        QFETCH(QList<QJsonObject>, replay);
        QTEST(compact(AgentMessages::buildAssistantMessage(text, calls, replay)), "expected");
    }

    void toolResultBlocksAndMessage()
    {
        toolResultBlocksAndMessageRows();
    }

    void missionTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("mission");
        const std::optional<QString> none;
        QTest::newRow("plain") << "On it. [MISSION:Book flights]" << std::optional<QString>("Book flights");
        QTest::newRow("spaces and line breaks inside")
            << "[MISSION:  \n Clean the inbox \t]" << std::optional<QString>("Clean the inbox");
        QTest::newRow("nothing inside") << "[MISSION:]" << none;
        QTest::newRow("only spaces inside") << "x [MISSION:   ] y" << none;
        QTest::newRow("no closing bracket") << "[MISSION: Book flights" << none;
        QTest::newRow("lower case") << "[mission: Book flights]" << none;
        QTest::newRow("first tag counts")
            << "[MISSION: one] then [MISSION: two]" << std::optional<QString>("one");
        QTest::newRow("closing bracket before the tag is not used")
            << "] [MISSION: late ]" << std::optional<QString>("late");
        QTest::newRow("continue marker is not a mission") << "[MISSION-CONTINUE] go on" << none;
        QTest::newRow("no tag") << "Done." << none;
    }

    void missionTag()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, mission);
        QCOMPARE(AgentMessages::parseMissionTag(text), mission);
        // The companion reads replies through the manager: the same reader.
        QCOMPARE(OltoAgentManager::parseMissionTag(text), mission);
    }

    void stepSummary_data()
    {
        stepSummaryRows();
    }

    void stepSummary()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, input);
        QTEST(AgentMessages::stepSummary(tool, input), "summary");
    }
};

QTEST_GUILESS_MAIN(TestAgentMessages)
#include "tst_agentmessages.moc"
