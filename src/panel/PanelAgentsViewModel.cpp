#include "panel/PanelAgentsViewModel.h"

#include "agent/AgentAccentColor.h"
#include "agent/AgentTaskStore.h"

#include <algorithm>

namespace olto {

int PanelAgentTaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant PanelAgentTaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tasks.size())
        return {};
    const SavedAgentTask &task = m_tasks.at(index.row());
    switch (role) {
    case IdRole:
        return task.id.toString(QUuid::WithoutBraces);
    case TitleRole:
        return task.title;
    case SummaryRole:
        return task.summary;
    case AccentColorRole:
        return agentAccentColor(task.id);
    case HoveredRole:
        return m_hoveredTaskID == task.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> PanelAgentTaskListModel::roleNames() const
{
    return {{IdRole, "taskID"}, {TitleRole, "title"}, {SummaryRole, "summary"}, {AccentColorRole, "accentColor"},
            {HoveredRole, "hovered"}};
}

void PanelAgentTaskListModel::setTasks(QList<SavedAgentTask> tasks)
{
    beginResetModel();
    m_tasks = std::move(tasks);
    endResetModel();
    emit countChanged();
}

void PanelAgentTaskListModel::removeTask(const QUuid &id)
{
    for (int row = int(m_tasks.size()) - 1; row >= 0; --row) {
        if (m_tasks.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_tasks.removeAt(row);
        endRemoveRows();
    }
    emit countChanged();
}

void PanelAgentTaskListModel::setHoveredTaskID(std::optional<QUuid> id)
{
    if (id == m_hoveredTaskID)
        return;
    const std::optional<QUuid> previous = std::exchange(m_hoveredTaskID, id);
    for (int row = 0; row < m_tasks.size(); ++row) {
        const QUuid &taskID = m_tasks.at(row).id;
        if (taskID == previous || taskID == id)
            emit dataChanged(index(row), index(row), {HoveredRole});
    }
}

PanelAgentsViewModel::PanelAgentsViewModel(AgentTaskStore *store, OpenAgent onOpenAgent, ShowPage showPage,
                                           QObject *parent)
    : QObject(parent), m_store(store), m_onOpenAgent(std::move(onOpenAgent)), m_showPage(std::move(showPage)),
      m_list(new PanelAgentTaskListModel(this))
{
    connect(m_list, &PanelAgentTaskListModel::countChanged, this, &PanelAgentsViewModel::countChanged);
    // The page may open before the store has read its file.
    if (store)
        connect(store, &AgentTaskStore::loaded, this, &PanelAgentsViewModel::reloadTasks);
}

QAbstractItemModel *PanelAgentsViewModel::tasksModel() const
{
    return m_list;
}

QString PanelAgentsViewModel::hoveredTaskIDText() const
{
    const std::optional<QUuid> id = m_list->hoveredTaskID();
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

void PanelAgentsViewModel::reloadTasks()
{
    QList<SavedAgentTask> tasks = m_store ? m_store->tasks() : QList<SavedAgentTask>();
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const SavedAgentTask &a, const SavedAgentTask &b) { return a.updatedAt > b.updatedAt; });
    m_list->setTasks(std::move(tasks));
}

void PanelAgentsViewModel::hoverTaskCard(const QString &id, bool inside)
{
    const QUuid taskID(id);
    if (inside)
        m_list->setHoveredTaskID(taskID);
    else if (m_list->hoveredTaskID() == taskID)
        m_list->setHoveredTaskID(std::nullopt);
    else
        return;
    emit hoveredTaskIDChanged();
}

void PanelAgentsViewModel::removeTask(const QString &id)
{
    const QUuid taskID(id);
    // The store writes its file and logs only when it held the task; the card leaves either way.
    if (m_store)
        m_store->remove(taskID);
    if (m_list->hoveredTaskID() == taskID) {
        m_list->setHoveredTaskID(std::nullopt);
        emit hoveredTaskIDChanged();
    }
    m_list->removeTask(taskID);
}

void PanelAgentsViewModel::clearAllTasks()
{
    if (m_store)
        m_store->clearAll();
    m_list->setHoveredTaskID(std::nullopt);
    m_list->setTasks({});
    emit hoveredTaskIDChanged();
}

void PanelAgentsViewModel::openTask(const QString &id)
{
    const QUuid taskID(id);
    for (const SavedAgentTask &task : m_list->tasks()) {
        if (task.id == taskID) {
            if (m_onOpenAgent)
                m_onOpenAgent(task);
            return;
        }
    }
}

void PanelAgentsViewModel::back()
{
    if (m_showPage)
        m_showPage(CompanionPanelViewModel::PanelPage::Home);
}

} // namespace olto
