#pragma once

#include "clients/AgentParsedToolCall.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace olto {

// What one agent turn returned: its text, the tool calls in the order their blocks ended, why the
// model stopped, and the thinking blocks to send back unchanged at the head of the next turn's
// assistant message.
struct AgentTurnResult {
    QString text;
    QList<AgentParsedToolCall> toolCalls;
    QString stopReason = QStringLiteral("end_turn");
    QList<QJsonObject> replayBlocks;
};

} // namespace olto
