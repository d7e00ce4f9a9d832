#pragma once

#include <QJsonObject>
#include <QString>

namespace olto {

// One tool call the model asked for in an agent turn.
struct AgentParsedToolCall {
    QString toolUseID;
    QString toolName;
    QJsonObject inputJSON;

    bool operator==(const AgentParsedToolCall &other) const = default;
};

} // namespace olto
