#include "agent/AgentStepListModel.h"

namespace olto {

AgentStepListModel::AgentStepListModel(QObject *parent) : QAbstractListModel(parent) {}

int AgentStepListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_steps.size());
}

QVariant AgentStepListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_steps.size())
        return {};
    const AgentStep &step = m_steps.at(index.row());
    switch (role) {
    case IdRole:
        return step.id.toString(QUuid::WithoutBraces).toUpper();
    case ToolNameRole:
        return step.toolName;
    case Qt::DisplayRole:
    case InputSummaryRole:
        return step.inputSummary;
    case StatusRole:
        return statusName(step.status);
    case ResultSummaryRole:
        return step.resultSummary ? QVariant(*step.resultSummary) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> AgentStepListModel::roleNames() const
{
    return {{IdRole, "stepId"},
            {ToolNameRole, "toolName"},
            {InputSummaryRole, "inputSummary"},
            {StatusRole, "status"},
            {ResultSummaryRole, "resultSummary"}};
}

int AgentStepListModel::indexOf(const QUuid &id) const
{
    for (int row = 0; row < m_steps.size(); ++row) {
        if (m_steps.at(row).id == id)
            return row;
    }
    return -1;
}

void AgentStepListModel::append(const AgentStep &step)
{
    const int row = int(m_steps.size());
    beginInsertRows(QModelIndex(), row, row);
    m_steps.append(step);
    endInsertRows();
    emit countChanged();
}

bool AgentStepListModel::update(const AgentStep &step)
{
    const int row = indexOf(step.id);
    if (row < 0)
        return false;
    if (m_steps.at(row) == step)
        return true;
    m_steps[row] = step;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
    return true;
}

void AgentStepListModel::clear()
{
    if (m_steps.isEmpty())
        return;
    beginResetModel();
    m_steps.clear();
    endResetModel();
    emit countChanged();
}

QString AgentStepListModel::statusName(AgentStepStatus status)
{
    switch (status) {
    case AgentStepStatus::running:
        return QStringLiteral("running");
    case AgentStepStatus::awaitingConfirmation:
        return QStringLiteral("awaitingConfirmation");
    case AgentStepStatus::denied:
        return QStringLiteral("denied");
    case AgentStepStatus::completed:
        return QStringLiteral("completed");
    case AgentStepStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

} // namespace olto
