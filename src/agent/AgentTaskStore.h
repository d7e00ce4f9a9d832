#pragma once

#include "agent/SavedAgentTask.h"
#include "knowledge/StoreFile.h"

#include <QObject>

namespace olto {

class OltoDebugLog;

// The saved agent tasks, mirrored to "agent-tasks.json" in the data folder. The app makes one when
// the companion starts (the file is read then, never again) and hands it to its users; GUI thread
// only. Every change rewrites the whole file; a failed write keeps the change in memory.
class AgentTaskStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY tasksChanged)

public:
    static constexpr int maxTasks = 40;
    static constexpr int maxHistoryPerTask = 6;

    // `debugLog` null: the shared debug log.
    explicit AgentTaskStore(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);

    // In saving order, oldest first (the agents page sorts them by `updatedAt`).
    const QList<SavedAgentTask> &tasks() const { return m_tasks; }
    int count() const { return int(m_tasks.size()); }
    QString filePath() const { return m_file.filePath(); }
    // The name the file was kept under when it did not decode at start; empty when none was.
    QString setAsideFileName() const { return m_file.setAsideFileName(); }
    // The first task with this id, or none.
    std::optional<SavedAgentTask> task(const QUuid &id) const;

    // Saves a new task with the last `maxHistoryPerTask` turns of `history`; the earliest saved
    // task goes beyond `maxTasks`, whenever it was last extended. The task is kept in memory even
    // when "agent-tasks.json" could not be written: hasUnsavedChanges() then says so.
    SavedAgentTask save(const QString &title, const QString &summary, const QList<ConversationTurn> &history);
    // The other changes answer false when the file could not be written (the change is kept in
    // memory and written with the next one); a change that changes nothing answers true.
    // Extends a saved task (its oldest turns go beyond `maxHistoryPerTask`) and replaces its
    // summary; an unknown id changes nothing.
    bool appendTurn(const QUuid &id, const ConversationTurn &turn, const QString &summary);
    bool remove(const QUuid &id);
    bool clearAll();
    // True while the file is behind the tasks held here (the last write failed).
    bool hasUnsavedChanges() const { return m_file.hasUnsavedChanges(); }

signals:
    void tasksChanged();

private:
    bool commit(const QString &logMessage);

    OltoDebugLog *m_debugLog = nullptr;
    StoreFile m_file;
    QList<SavedAgentTask> m_tasks;
};

} // namespace olto
