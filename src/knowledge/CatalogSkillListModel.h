#pragma once

#include "knowledge/CatalogSkill.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace olto {

// The rows of the Skills Library's list: the entries it shows and which one is highlighted.
class CatalogSkillListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Skills Library view model")
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole, IsTrendingRole, AuthorTextRole, UsageTextRole, IsSelectedRole,
                SummaryRole, IsInstalledRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows (a reset only when the entries change; otherwise the highlight moves).
    void setRows(const QList<CatalogSkill> &skills, const QString &highlightedID);
    // The catalog ids already stored as local skills (their rows show "Added").
    void setInstalledIDs(const QSet<QString> &ids);

private:
    QList<CatalogSkill> m_skills;
    QString m_highlightedID;
    QSet<QString> m_installedIDs;
};

} // namespace olto
