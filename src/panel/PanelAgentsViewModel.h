#pragma once

#include "agent/SavedAgentTask.h"
#include "panel/CompanionPanelViewModel.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QUuid>
#include <functional>

namespace olto {

class AgentTaskStore;

// The agents page's own copy of the saved tasks, newest activity first, one card per task with
// its accent and whether the pointer is over it.
class PanelAgentTaskListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SummaryRole, AccentColorRole, HoveredRole };

    explicit PanelAgentTaskListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_tasks.size()); }
    const QList<SavedAgentTask> &tasks() const { return m_tasks; }
    std::optional<QUuid> hoveredTaskID() const { return m_hoveredTaskID; }

    void setTasks(QList<SavedAgentTask> tasks);
    void removeTask(const QUuid &id);
    void setHoveredTaskID(std::optional<QUuid> id);

signals:
    void countChanged();

private:
    QList<SavedAgentTask> m_tasks;
    std::optional<QUuid> m_hoveredTaskID;
};

// The agents page: the saved agent tasks as cards, reopened by a tap, removed one by one or all
// at once. The page copies the store's list when it is shown and edits its copy beside the store;
// it does not follow changes made elsewhere while it shows.
class PanelAgentsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *tasks READ tasksModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(QString hoveredTaskID READ hoveredTaskIDText NOTIFY hoveredTaskIDChanged)

public:
    using OpenAgent = std::function<void(const SavedAgentTask &task)>;
    using ShowPage = std::function<void(CompanionPanelViewModel::PanelPage page)>;

    // `store` may be null (no companion yet): the page is empty then.
    PanelAgentsViewModel(AgentTaskStore *store, OpenAgent onOpenAgent, ShowPage showPage, QObject *parent = nullptr);

    PanelAgentTaskListModel *taskList() const { return m_list; }
    QAbstractItemModel *tasksModel() const;
    int count() const { return m_list->count(); }
    bool isEmpty() const { return m_list->count() == 0; }
    QString hoveredTaskIDText() const;

    // The store's tasks, newest `updatedAt` first; equal dates keep the store's order.
    Q_INVOKABLE void reloadTasks();
    // The pointer entered (`inside`) or left the card of `id`; leaving clears only the card that
    // is highlighted, so a late exit from the previous card leaves the new one lit.
    Q_INVOKABLE void hoverTaskCard(const QString &id, bool inside);
    Q_INVOKABLE void removeTask(const QString &id);
    Q_INVOKABLE void clearAllTasks();
    Q_INVOKABLE void openTask(const QString &id);
    Q_INVOKABLE void back();

signals:
    void countChanged();
    void hoveredTaskIDChanged();

private:
    QPointer<AgentTaskStore> m_store;
    OpenAgent m_onOpenAgent;
    ShowPage m_showPage;
    PanelAgentTaskListModel *m_list = nullptr;
};

} // namespace olto
