#include "agent/AgentTaskStore.h"

#include "app/OltoDebugLog.h"
#include "knowledge/StoreCoding.h"

#include <QJsonArray>
#include <QSignalBlocker>
#include <algorithm>
#include <memory>

namespace olto {

AgentTaskStore::AgentTaskStore(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog), m_file(QStringLiteral("agent-tasks.json"), debugLog)
{
    m_worker.setMaxThreadCount(1);
    m_worker.start([this] {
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
        {
            const std::lock_guard lock(m_mutex);
            // Taken as stored: neither cap applies at load.
            if (isDecoded)
                m_loadedTasks = std::move(decoded);
            m_loadFinished = true;
        }
        m_idle.notify_all();
        QMetaObject::invokeMethod(this, &AgentTaskStore::takeLoadedTasks, Qt::QueuedConnection);
    });
}

AgentTaskStore::~AgentTaskStore()
{
    const QSignalBlocker quiet(this);
    flush();
}

void AgentTaskStore::waitForLoad()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_loadFinished; });
}

void AgentTaskStore::flush()
{
    if (!m_isLoaded) {
        waitForLoad();
        takeLoadedTasks();
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_isWriting; });
}

void AgentTaskStore::takeLoadedTasks()
{
    if (m_isLoaded)
        return;
    QList<SavedAgentTask> tasks;
    {
        const std::lock_guard lock(m_mutex);
        tasks = std::move(m_loadedTasks);
    }
    bool isChanged = false;
    for (const Change &change : std::as_const(m_changesBeforeLoad))
        isChanged = change(tasks) || isChanged;
    m_changesBeforeLoad.clear();
    m_tasks = std::move(tasks);
    m_isLoaded = true;
    if (isChanged)
        scheduleWrite();
    emit tasksChanged();
    emit loaded();
}

bool AgentTaskStore::apply(const Change &change, const std::function<QString()> &logMessage)
{
    if (!change(m_tasks))
        return false;
    // Written once the file's own tasks are in: a write now would replace them with these.
    if (m_isLoaded)
        scheduleWrite();
    else
        m_changesBeforeLoad.append(change);
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::info, logMessage());
    emit tasksChanged();
    return true;
}

void AgentTaskStore::scheduleWrite()
{
    // A copy of the list shares its data with it: the GUI thread pays for no encoding.
    const std::lock_guard lock(m_mutex);
    m_pendingWrite = m_tasks;
    if (m_isWriting)
        return; // the running writer takes this list when it is done
    m_isWriting = true;
    m_worker.start([this] { writePendingTasks(); });
}

void AgentTaskStore::writePendingTasks()
{
    for (;;) {
        QList<SavedAgentTask> tasks;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_pendingWrite) {
                m_isWriting = false;
                m_idle.notify_all();
                return;
            }
            tasks = std::move(*m_pendingWrite);
            m_pendingWrite.reset();
        }
        QJsonArray array;
        for (const SavedAgentTask &task : std::as_const(tasks))
            array.append(task.toJson());
        // A failed write is logged once by the file; the next change that succeeds writes this
        // one too.
        m_hasUnsavedChanges = !m_file.write(QJsonDocument(array));
    }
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
    const SavedAgentTask task{StoreCoding::newID(), title, summary, now, now,
                              history.mid(std::max<qsizetype>(0, history.size() - maxHistoryPerTask))};
    apply(
        [task](QList<SavedAgentTask> &tasks) {
            tasks.append(task);
            while (tasks.size() > maxTasks)
                tasks.removeFirst();
            return true;
        },
        [&title] { return QStringLiteral("agent task + \"") + title + QLatin1Char('"'); });
    return task;
}

void AgentTaskStore::appendTurn(const QUuid &id, const ConversationTurn &turn, const QString &summary)
{
    const double now = StoreCoding::now();
    // Shared with the change, which is replayed later when it is made before the file is read.
    const auto title = std::make_shared<QString>();
    apply(
        [id, turn, summary, now, title](QList<SavedAgentTask> &tasks) {
            const auto found = std::find_if(tasks.begin(), tasks.end(), [&id](const SavedAgentTask &t) { return t.id == id; });
            if (found == tasks.end())
                return false;
            found->history.append(turn);
            while (found->history.size() > maxHistoryPerTask)
                found->history.removeFirst();
            found->summary = summary;
            found->updatedAt = now;
            *title = found->title;
            return true;
        },
        [&title] { return QStringLiteral("agent task ↻ \"") + *title + QLatin1Char('"'); });
}

void AgentTaskStore::remove(const QUuid &id)
{
    apply([id](QList<SavedAgentTask> &tasks) { return tasks.removeIf([&id](const SavedAgentTask &t) { return t.id == id; }) > 0; },
          [] { return QStringLiteral("agent task − removed 1"); });
}

void AgentTaskStore::clearAll()
{
    apply(
        [](QList<SavedAgentTask> &tasks) {
            if (tasks.isEmpty())
                return false;
            tasks.clear();
            return true;
        },
        [] { return QStringLiteral("agent task − cleared all"); });
}

} // namespace olto
