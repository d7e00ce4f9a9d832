#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "clients/AgentParsedToolCall.h"
#include "clients/ClaudeAPI.h"
#include "clients/ConversationTurn.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace olto {

// The messages of an agent conversation in the model vendor's format, and the two texts the loop
// reads from the model's output and its tool calls. Pure functions of their arguments.
namespace AgentMessages {

// The history (each turn a user and an assistant message; a turn's phone-scan image goes with
// its user message), then one user message with each image and its label and the request text
// last. Nothing is skipped, trimmed or shortened.
QList<QJsonObject> buildInitialMessages(const QList<ConversationTurn> &conversationHistory,
                                        const QList<ClaudeImage> &images, const QString &userTranscript);

// A turn that asked for tools: its thinking blocks exactly as received, its text when not empty,
// then one tool-use block per call in order.
QJsonObject buildAssistantMessage(const QString &text, const QList<AgentParsedToolCall> &toolCalls,
                                  const QList<QJsonObject> &replayBlocks);

// The answer to a call the executor ran: the screenshot first when there is one (always labelled
// JPEG), then the text.
QJsonObject toolResultBlock(const AgentToolExecutionResult &result);
// The answer to a guided step: the result sentence as a plain string, never an error.
QJsonObject guidedStepResultBlock(const QString &toolUseID, const QString &resultText);
// The answer to a command the user refused.
QJsonObject deniedCommandResultBlock(const QString &toolUseID);
// The user message that carries a turn's tool results back, in the order of the calls.
QJsonObject toolResultsMessage(const QList<QJsonObject> &toolResultBlocks);

// The mission of the first "[MISSION:" … "]" tag, trimmed; none without a closing bracket or
// when nothing but white space stands inside.
std::optional<QString> parseMissionTag(const QString &text);

// The short line that names a tool call in the step list and the debug log.
QString stepSummary(const QString &toolName, const QJsonObject &input);

inline constexpr int maxCommandSummaryLength = 80;
inline constexpr int maxTypedTextSummaryLength = 40;

} // namespace AgentMessages

} // namespace olto
