#include "knowledge/CatalogSkillListModel.h"

namespace olto {

int CatalogSkillListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_skills.size());
}

QVariant CatalogSkillListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_skills.size())
        return {};
    const CatalogSkill &skill = m_skills.at(index.row());
    switch (role) {
    case IdRole:
        return skill.id;
    case NameRole:
        return skill.name;
    case IconRole:
        return skill.icon;
    case IsTrendingRole:
        return skill.isTrending.value_or(false);
    case AuthorTextRole:
        return skill.authorName ? QStringLiteral("by ") + *skill.authorName : QString();
    case UsageTextRole:
        return skill.usageCount && *skill.usageCount >= 1 ? QString::number(*skill.usageCount) : QString();
    case IsSelectedRole:
        return skill.id == m_highlightedID;
    case SummaryRole:
        return skill.summary;
    case IsInstalledRole:
        return m_installedIDs.contains(skill.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> CatalogSkillListModel::roleNames() const
{
    return {{IdRole, "skillID"},          {NameRole, "name"},           {IconRole, "icon"},
            {IsTrendingRole, "isTrending"}, {AuthorTextRole, "authorText"}, {UsageTextRole, "usageText"},
            {IsSelectedRole, "isSelected"}, {SummaryRole, "summary"},       {IsInstalledRole, "isInstalled"}};
}

void CatalogSkillListModel::setRows(const QList<CatalogSkill> &skills, const QString &highlightedID)
{
    if (skills != m_skills) {
        beginResetModel();
        m_skills = skills;
        m_highlightedID = highlightedID;
        endResetModel();
        return;
    }
    if (highlightedID == m_highlightedID)
        return;
    m_highlightedID = highlightedID;
    if (!m_skills.isEmpty())
        emit dataChanged(index(0), index(int(m_skills.size()) - 1), {IsSelectedRole});
}

void CatalogSkillListModel::setInstalledIDs(const QSet<QString> &ids)
{
    if (ids == m_installedIDs)
        return;
    m_installedIDs = ids;
    if (!m_skills.isEmpty())
        emit dataChanged(index(0), index(int(m_skills.size()) - 1), {IsInstalledRole});
}

} // namespace olto
