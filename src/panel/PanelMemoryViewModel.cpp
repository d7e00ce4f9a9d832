#include "panel/PanelMemoryViewModel.h"

#include <algorithm>

namespace olto {

int PanelMemoryItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PanelMemoryItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const OltoMemoryItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return item.id.toString(QUuid::WithoutBraces);
    case TextRole:
        return item.text;
    case HasAppRole:
        return item.appBundleID.has_value();
    case SourceAppNameRole:
        return item.appBundleID ? PanelMemoryViewModel::sourceAppName(*item.appBundleID) : QString();
    case SymbolRole:
        return item.appBundleID ? QStringLiteral("app.dashed") : QStringLiteral("globe");
    case HoveredRole:
        return m_hoveredRowID == item.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> PanelMemoryItemListModel::roleNames() const
{
    return {{IdRole, "itemID"},      {TextRole, "text"},     {HasAppRole, "hasApp"},
            {SourceAppNameRole, "sourceAppName"}, {SymbolRole, "symbol"}, {HoveredRole, "hovered"}};
}

void PanelMemoryItemListModel::setItems(QList<OltoMemoryItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    emit countChanged();
}

void PanelMemoryItemListModel::removeItem(const QUuid &id)
{
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (m_items.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }
    emit countChanged();
}

void PanelMemoryItemListModel::setHoveredRowID(std::optional<QUuid> id)
{
    if (id == m_hoveredRowID)
        return;
    const std::optional<QUuid> previous = std::exchange(m_hoveredRowID, id);
    for (int row = 0; row < m_items.size(); ++row) {
        const QUuid &itemID = m_items.at(row).id;
        if (itemID == previous || itemID == id)
            emit dataChanged(index(row), index(row), {HoveredRole});
    }
}

PanelMemoryViewModel::PanelMemoryViewModel(OltoMemory *memory, ShowPage showPage, QObject *parent)
    : QObject(parent), m_memory(memory), m_showPage(std::move(showPage)), m_list(new PanelMemoryItemListModel(this))
{
    connect(m_list, &PanelMemoryItemListModel::countChanged, this, &PanelMemoryViewModel::countChanged);
}

QAbstractItemModel *PanelMemoryViewModel::itemsModel() const
{
    return m_list;
}

QString PanelMemoryViewModel::hoveredRowIDText() const
{
    const std::optional<QUuid> id = m_list->hoveredRowID();
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

void PanelMemoryViewModel::reloadItems()
{
    QList<OltoMemoryItem> items = m_memory ? m_memory->items() : QList<OltoMemoryItem>();
    std::reverse(items.begin(), items.end());
    m_list->setItems(std::move(items));
}

void PanelMemoryViewModel::hoverRow(const QString &id, bool inside)
{
    const QUuid rowID(id);
    if (inside)
        m_list->setHoveredRowID(rowID);
    else if (m_list->hoveredRowID() == rowID)
        m_list->setHoveredRowID(std::nullopt);
    else
        return;
    emit hoveredRowIDChanged();
}

void PanelMemoryViewModel::forgetItem(const QString &id)
{
    const QUuid itemID(id);
    // The store writes its file and logs only when it held the fact; the row leaves either way.
    if (m_memory)
        m_memory->remove(itemID);
    if (m_list->hoveredRowID() == itemID) {
        m_list->setHoveredRowID(std::nullopt);
        emit hoveredRowIDChanged();
    }
    m_list->removeItem(itemID);
}

void PanelMemoryViewModel::clearAllMemory()
{
    if (m_memory)
        m_memory->removeAll();
    m_list->setHoveredRowID(std::nullopt);
    m_list->setItems({});
    emit hoveredRowIDChanged();
}

void PanelMemoryViewModel::back()
{
    if (m_showPage)
        m_showPage(CompanionPanelViewModel::PanelPage::Home);
}

QString PanelMemoryViewModel::sourceAppName(const QString &appBundleID)
{
    const QString last = appBundleID.section(QLatin1Char('.'), -1);
    return last.isEmpty() ? appBundleID : last;
}

} // namespace olto
