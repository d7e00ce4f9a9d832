#include "agent/AgentMessages.h"

#include "agent/AgentToolInput.h"
#include "app/TextGraphemes.h"
#include "clients/ClaudeAPI.h"

#include <QJsonArray>

namespace olto::AgentMessages {

namespace {

QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{"type", "text"}, {"text", text}};
}

QJsonObject message(const QString &role, const QJsonValue &content)
{
    return QJsonObject{{"role", role}, {"content", content}};
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString computerSummary(const QJsonObject &input)
{
    const QString action = AgentToolInput::text(input, u"action").value_or(QStringLiteral("unknown"));
    if (action == QLatin1String("screenshot"))
        return QStringLiteral("take screenshot");
    if (action == QLatin1String("left_click") || action == QLatin1String("right_click")
        || action == QLatin1String("double_click")) {
        const std::optional<double> x = AgentToolInput::number(input, u"x");
        const std::optional<double> y = AgentToolInput::number(input, u"y");
        if (!x || !y)
            return action;
        return QString(action).replace(QLatin1Char('_'), QLatin1Char(' ')) + QStringLiteral(" at (")
            + AgentToolInput::truncatedText(*x) + QStringLiteral(", ") + AgentToolInput::truncatedText(*y)
            + QLatin1Char(')');
    }
    if (action == QLatin1String("type")) {
        const std::optional<QString> text = AgentToolInput::text(input, u"text");
        if (!text)
            return QStringLiteral("type text");
        return QStringLiteral("type ") + quoted(TextGraphemes::prefix(*text, maxTypedTextSummaryLength));
    }
    if (action == QLatin1String("key"))
        return QStringLiteral("press ") + AgentToolInput::text(input, u"key").value_or(QStringLiteral("unknown"));
    return action;
}

} // namespace

QList<QJsonObject> buildInitialMessages(const QList<ConversationTurn> &conversationHistory,
                                        const QList<ClaudeImage> &images, const QString &userTranscript)
{
    QList<QJsonObject> messages;
    for (const ConversationTurn &turn : conversationHistory) {
        if (turn.attachedImageData) {
            messages.append(message(QStringLiteral("user"),
                                    QJsonArray{ClaudeAPI::imageBlock(*turn.attachedImageData),
                                               textBlock(QStringLiteral("📱 Phone scan image")),
                                               textBlock(turn.userTranscript)}));
        } else {
            messages.append(message(QStringLiteral("user"), turn.userTranscript));
        }
        messages.append(message(QStringLiteral("assistant"), turn.assistantResponse));
    }
    QJsonArray content;
    for (const ClaudeImage &image : images) {
        content.append(ClaudeAPI::imageBlock(image.data));
        content.append(textBlock(image.label));
    }
    content.append(textBlock(userTranscript));
    messages.append(message(QStringLiteral("user"), content));
    return messages;
}

QJsonObject buildAssistantMessage(const QString &text, const QList<AgentParsedToolCall> &toolCalls,
                                  const QList<QJsonObject> &replayBlocks)
{
    QJsonArray content;
    for (const QJsonObject &block : replayBlocks)
        content.append(block);
    if (!text.isEmpty())
        content.append(textBlock(text));
    for (const AgentParsedToolCall &call : toolCalls) {
        content.append(QJsonObject{
            {"type", "tool_use"}, {"id", call.toolUseID}, {"name", call.toolName}, {"input", call.inputJSON}});
    }
    return message(QStringLiteral("assistant"), content);
}

QJsonObject toolResultBlock(const AgentToolExecutionResult &result)
{
    QJsonArray content;
    if (result.screenshotImageData) {
        // Screenshots are always JPEG; the bytes are not sniffed.
        content.append(QJsonObject{
            {"type", "image"},
            {"source", QJsonObject{{"type", "base64"},
                                   {"media_type", "image/jpeg"},
                                   {"data", ClaudeAPI::base64Text(*result.screenshotImageData)}}}});
    }
    content.append(textBlock(result.textContent));
    return QJsonObject{
        {"type", "tool_result"}, {"tool_use_id", result.toolUseID}, {"content", content}, {"is_error", result.isError}};
}

QJsonObject guidedStepResultBlock(const QString &toolUseID, const QString &resultText)
{
    return QJsonObject{
        {"type", "tool_result"}, {"tool_use_id", toolUseID}, {"content", resultText}, {"is_error", false}};
}

QJsonObject deniedCommandResultBlock(const QString &toolUseID)
{
    return QJsonObject{{"type", "tool_result"},
                       {"tool_use_id", toolUseID},
                       {"content", QStringLiteral("Command was denied by the user.")},
                       {"is_error", true}};
}

QJsonObject toolResultsMessage(const QList<QJsonObject> &toolResultBlocks)
{
    QJsonArray content;
    for (const QJsonObject &block : toolResultBlocks)
        content.append(block);
    return message(QStringLiteral("user"), content);
}

std::optional<QString> parseMissionTag(const QString &text)
{
    static const QString opening = QStringLiteral("[MISSION:");
    const qsizetype start = text.indexOf(opening);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + opening.size();
    const qsizetype end = text.indexOf(QLatin1Char(']'), valueStart);
    if (end < 0)
        return std::nullopt;
    const QString mission = text.mid(valueStart, end - valueStart).trimmed();
    if (mission.isEmpty())
        return std::nullopt;
    return mission;
}

QString stepSummary(const QString &toolName, const QJsonObject &input)
{
    using AgentToolInput::text;
    const auto textOr = [&input](QStringView key, const QString &fallback) {
        return text(input, key).value_or(fallback);
    };
    if (toolName == QLatin1String("bash"))
        return TextGraphemes::prefix(textOr(u"command", QString()), maxCommandSummaryLength);
    if (toolName == QLatin1String("read_file"))
        return textOr(u"path", QStringLiteral("unknown path"));
    if (toolName == QLatin1String("write_file"))
        return QStringLiteral("→ ") + textOr(u"path", QStringLiteral("unknown path"));
    if (toolName == QLatin1String("computer"))
        return computerSummary(input);
    if (toolName == QLatin1String("get_ui")) {
        QString summary = QStringLiteral("read UI of ") + textOr(u"app", QStringLiteral("frontmost app"));
        if (const std::optional<QString> filter = text(input, u"filter"))
            summary += QStringLiteral(" — filter: ") + *filter;
        return summary;
    }
    if (toolName == QLatin1String("ax_click"))
        return QStringLiteral("click ") + quoted(textOr(u"name", QStringLiteral("element")));
    if (toolName == QLatin1String("ax_type"))
        return QStringLiteral("type into ") + quoted(textOr(u"field_name", QStringLiteral("field")));
    if (toolName == QLatin1String("request_user_step"))
        return QStringLiteral("waiting for you to ") + textOr(u"label", QStringLiteral("click here"));
    if (toolName == QLatin1String("spotify_play"))
        return QStringLiteral("play ") + quoted(textOr(u"query", QStringLiteral("music"))) + QStringLiteral(" on Spotify");
    if (toolName == QLatin1String("google_calendar_list_events"))
        return QStringLiteral("check your calendar");
    if (toolName == QLatin1String("google_calendar_create_event")) {
        return QStringLiteral("add ") + quoted(textOr(u"summary", QStringLiteral("an event")))
            + QStringLiteral(" to your calendar");
    }
    if (toolName == QLatin1String("google_calendar_delete_event"))
        return QStringLiteral("remove an event from your calendar");
    if (toolName == QLatin1String("github_list_issues"))
        return QStringLiteral("check your GitHub issues");
    if (toolName == QLatin1String("github_list_pull_requests"))
        return QStringLiteral("check your GitHub pull requests");
    if (toolName == QLatin1String("github_create_issue"))
        return QStringLiteral("open an issue in ") + textOr(u"repo", QStringLiteral("GitHub"));
    return toolName;
}

} // namespace olto::AgentMessages
