#pragma once

#include "agent/SavedAgentTask.h"
#include "knowledge/StoreFile.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace olto {

class OltoDebugLog;

// The saved agent tasks, mirrored to "agent-tasks.json" in the data folder. The app makes one when
// the companion starts and hands it to its users; the API is for the GUI thread only.
// The file can hold tens of megabytes of images, so it is read (once) and rewritten (whole, at
// every change) on a worker thread of the store's own: the GUI thread only copies the list. Writes
// run one after another and a burst of changes writes only the latest list; a failed write keeps
// the change in memory. The read starts when the store is made and usually ends before anyone
// asks; a read or a change that comes first waits for it (the file is bounded by the caps), so
// every answer holds the file's tasks and every change applies to them. loaded() tells when the
// file has been read, for views made before then.
class AgentTaskStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY tasksChanged)

public:
    static constexpr int maxTasks = 40;
    static constexpr int maxHistoryPerTask = 6;

    // `debugLog` null: the shared debug log.
    explicit AgentTaskStore(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);
    // Waits for the pending write, so a change made just before quitting still reaches the disk.
    ~AgentTaskStore() override;

    // In saving order, oldest first (the agents page sorts them by `updatedAt`).
    const QList<SavedAgentTask> &tasks() const;
    int count() const { return int(tasks().size()); }
    QString filePath() const { return m_file.filePath(); }
    // The name the file was kept under when it did not decode at start; empty when none was.
    QString setAsideFileName() const;
    // The first task with this id, or none.
    std::optional<SavedAgentTask> task(const QUuid &id) const;
    // The file's tasks are in (a read or a change before loaded() may have taken them).
    bool isLoaded() const { return m_isLoaded; }

    // Saves a new task with the last `maxHistoryPerTask` turns of `history`; the earliest saved
    // task goes beyond `maxTasks`, whenever it was last extended.
    SavedAgentTask save(const QString &title, const QString &summary, const QList<ConversationTurn> &history);
    // Extends a saved task (its oldest turns go beyond `maxHistoryPerTask`) and replaces its
    // summary; an unknown id changes nothing.
    void appendTurn(const QUuid &id, const ConversationTurn &turn, const QString &summary);
    void remove(const QUuid &id);
    void clearAll();
    // True while the file is behind the tasks held here (the last finished write failed).
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges.load(); }

    // Blocks until the file has been read and every change so far has been written. For quitting
    // and for tests.
    void flush();

signals:
    void tasksChanged();
    // The file has been read and tasks() holds its tasks.
    void loaded();

private:
    using Change = std::function<bool(QList<SavedAgentTask> &)>;

    // Applies `change` (false: it changed nothing, and nothing is written or logged).
    bool apply(const Change &change, const std::function<QString()> &logMessage);
    // Takes the file's tasks in, waiting for the worker when it has not finished reading;
    // loaded() follows from the event loop, never from inside the call that asked.
    void ensureLoaded() const;
    void takeLoadedTasks();
    void announceLoaded();
    void scheduleWrite();
    void writePendingTasks();

    OltoDebugLog *m_debugLog = nullptr;
    // Used on the worker only once made (its path is fixed).
    StoreFile m_file;
    QList<SavedAgentTask> m_tasks;
    bool m_isLoaded = false;
    std::atomic<bool> m_hasUnsavedChanges = false;

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_loadFinished = false;
    QList<SavedAgentTask> m_loadedTasks;
    std::optional<QList<SavedAgentTask>> m_pendingWrite;
    bool m_isWriting = false;

    // Last member: destroyed (and joined) first, while everything its jobs use still exists.
    QThreadPool m_worker;
};

} // namespace olto
