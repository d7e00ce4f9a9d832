#pragma once

#include "clients/ConversationTurn.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// A finished agent request kept for follow-up: its title, the latest summary of the outcome and
// its last exchanges.
struct SavedAgentTask {
    QUuid id;
    QString title;
    QString summary;   // replaced by every appended turn
    double createdAt = 0; // seconds since 2001-01-01 UTC
    double updatedAt = 0; // saved or last extended
    QList<ConversationTurn> history; // oldest first, at most AgentTaskStore::maxHistoryPerTask

    bool operator==(const SavedAgentTask &) const = default;

    QJsonObject toJson() const;
    // None when one of the six keys is missing or any value (also inside a turn) has the wrong kind.
    static std::optional<SavedAgentTask> fromJson(const QJsonValue &value);
};

} // namespace olto
