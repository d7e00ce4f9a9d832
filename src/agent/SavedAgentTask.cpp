#include "agent/SavedAgentTask.h"

#include "knowledge/StoreCoding.h"

#include <QJsonArray>

namespace olto {

QJsonObject SavedAgentTask::toJson() const
{
    QJsonArray turns;
    for (const ConversationTurn &turn : history)
        turns.append(turn.toJson());
    return QJsonObject{
        {"id", StoreCoding::uuidText(id)},
        {"title", title},
        {"summary", summary},
        {"createdAt", createdAt},
        {"updatedAt", updatedAt},
        {"history", turns},
    };
}

std::optional<SavedAgentTask> SavedAgentTask::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = StoreCoding::uuidFrom(object.value("id"));
    const QJsonValue title = object.value("title");
    const QJsonValue summary = object.value("summary");
    const auto createdAt = StoreCoding::dateFrom(object.value("createdAt"));
    const auto updatedAt = StoreCoding::dateFrom(object.value("updatedAt"));
    const QJsonValue history = object.value("history");
    if (!id || !title.isString() || !summary.isString() || !createdAt || !updatedAt || !history.isArray())
        return std::nullopt;
    SavedAgentTask task{*id, title.toString(), summary.toString(), *createdAt, *updatedAt, {}};
    for (const QJsonValue &element : history.toArray()) {
        const auto turn = element.isObject() ? ConversationTurn::fromJson(element.toObject()) : std::nullopt;
        if (!turn)
            return std::nullopt;
        task.history.append(*turn);
    }
    return task;
}

} // namespace olto
