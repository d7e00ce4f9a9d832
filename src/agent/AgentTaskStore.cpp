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
        QMetaObject::invokeMethod(this, &AgentTaskStore::announceLoaded, Qt::QueuedConnection);
    });
}

AgentTaskStore::~AgentTaskStore()
{
    const QSignalBlocker quiet(this);
    flush();
}

void AgentTaskStore::ensureLoaded() const
{
    if (m_isLoaded)
        return;
    // Never made const: the store is only ever handed out as a const view of a mutable one.
    auto *self = const_cast<AgentTaskStore *>(this);
    self->takeLoadedTasks();
}

void AgentTaskStore::flush()
{
    ensureLoaded();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_isWriting; });
}

void AgentTaskStore::takeLoadedTasks()
{
    if (m_isLoaded)
        return;
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_loadFinished; });
        m_tasks = std::move(m_loadedTasks);
    }
    m_isLoaded = true;
}

// Runs once the worker has read the file. When a caller already took its tasks in, the views
// still hear of it here.
void AgentTaskStore::announceLoaded()
{
    takeLoadedTasks();
    emit tasksChanged();
    emit loaded();
}

const QList<SavedAgentTask> &AgentTaskStore::tasks() const
{
    ensureLoaded();
    return m_tasks;
}

QString AgentTaskStore::setAsideFileName() const
{
    // The worker sets the name aside while it reads.
    ensureLoaded();
    return m_file.setAsideFileName();
}

bool AgentTaskStore::apply(const Change &change, const std::function<QString()> &logMessage)
{
    ensureLoaded();
    if (!change(m_tasks))
        return false;
    scheduleWrite();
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
    const QList<SavedAgentTask> &all = tasks();
    const auto found = std::find_if(all.begin(), all.end(), [&id](const SavedAgentTask &t) { return t.id == id; });
    if (found == all.end())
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
    // Filled in by the change, for the log line.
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
