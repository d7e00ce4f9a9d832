#include "agent/AgentTaskStore.h"

#include "app/OltoDebugLog.h"
#include "knowledge/StoreCoding.h"

#include <QJsonArray>
#include <algorithm>

namespace olto {

AgentTaskStore::AgentTaskStore(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog), m_file(QStringLiteral("agent-tasks.json"), debugLog)
{
    QList<SavedAgentTask> decoded;
    const bool isDecoded = m_file.load([&decoded](const QJsonDocument &document) {
        if (!document.isArray())
            return false;
        for (const QJsonValue &value : document.array()) {
            auto task = SavedAgentTask::fromJson(value);
            if (!task)
                return false;
            decoded.append(std::move(*task));
        }
        return true;
    });
    // Taken as stored: neither cap applies at load.
    if (isDecoded)
        m_tasks = std::move(decoded);
}

bool AgentTaskStore::commit(const QString &logMessage)
{
    QJsonArray array;
    for (const SavedAgentTask &task : std::as_const(m_tasks))
        array.append(task.toJson());
    // The change stays in memory either way; a failed write is logged once by the file and
    // reported to the caller, and the next change that succeeds writes this one too.
    const bool isSaved = m_file.write(QJsonDocument(array));
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::info, logMessage);
    emit tasksChanged();
    return isSaved;
}

std::optional<SavedAgentTask> AgentTaskStore::task(const QUuid &id) const
{
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&id](const SavedAgentTask &t) { return t.id == id; });
    if (found == m_tasks.end())
        return std::nullopt;
    return *found;
}

SavedAgentTask AgentTaskStore::save(const QString &title, const QString &summary, const QList<ConversationTurn> &history)
{
    const double now = StoreCoding::now();
    SavedAgentTask task{StoreCoding::newID(), title, summary, now, now,
                        history.mid(std::max<qsizetype>(0, history.size() - maxHistoryPerTask))};
    m_tasks.append(task);
    while (m_tasks.size() > maxTasks)
        m_tasks.removeFirst();
    commit(QStringLiteral("agent task + \"") + title + QLatin1Char('"'));
    return task;
}

bool AgentTaskStore::appendTurn(const QUuid &id, const ConversationTurn &turn, const QString &summary)
{
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&id](const SavedAgentTask &t) { return t.id == id; });
    if (found == m_tasks.end())
        return true;
    found->history.append(turn);
    while (found->history.size() > maxHistoryPerTask)
        found->history.removeFirst();
    found->summary = summary;
    found->updatedAt = StoreCoding::now();
    return commit(QStringLiteral("agent task ↻ \"") + found->title + QLatin1Char('"'));
}

bool AgentTaskStore::remove(const QUuid &id)
{
    if (m_tasks.removeIf([&id](const SavedAgentTask &t) { return t.id == id; }) == 0)
        return true;
    return commit(QStringLiteral("agent task − removed 1"));
}

bool AgentTaskStore::clearAll()
{
    if (m_tasks.isEmpty())
        return true;
    m_tasks.clear();
    return commit(QStringLiteral("agent task − cleared all"));
}

} // namespace olto
