#pragma once

#include "agent/AgentStep.h"

#include <QAbstractListModel>
#include <QList>

namespace olto {

// The steps of the current or just-finished agent task, one row per step, for the panel's task
// page. A step that changes is updated in its row, so a view keeps its place.
class AgentStepListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, ToolNameRole, InputSummaryRole, StatusRole, ResultSummaryRole };

    explicit AgentStepListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_steps.size()); }
    const QList<AgentStep> &steps() const { return m_steps; }
    // The row of the step with `id`, or -1 when the list no longer holds it.
    int indexOf(const QUuid &id) const;

    void append(const AgentStep &step);
    // Replaces the step with the same id in place; false when it is gone.
    bool update(const AgentStep &step);
    void clear();

    // The status as the view names it: "running", "awaitingConfirmation", "denied",
    // "completed", "failed".
    static QString statusName(AgentStepStatus status);

signals:
    void countChanged();

private:
    QList<AgentStep> m_steps;
};

} // namespace olto
