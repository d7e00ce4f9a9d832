#pragma once

#include "knowledge/OltoMemory.h"
#include "panel/CompanionPanelViewModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>
#include <functional>

namespace olto {

// The memory page's own copy of the remembered facts, newest first, with the app each
// app-specific fact belongs to and whether the pointer is over its row.
class PanelMemoryItemListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, HasAppRole, SourceAppNameRole, SymbolRole, HoveredRole };

    explicit PanelMemoryItemListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<OltoMemoryItem> &items() const { return m_items; }
    std::optional<QUuid> hoveredRowID() const { return m_hoveredRowID; }

    void setItems(QList<OltoMemoryItem> items);
    void removeItem(const QUuid &id);
    void setHoveredRowID(std::optional<QUuid> id);

signals:
    void countChanged();

private:
    QList<OltoMemoryItem> m_items;
    std::optional<QUuid> m_hoveredRowID;
};

// The memory page: what the companion remembers about the user, newest first, forgotten one by
// one or all at once. The page copies the store's list when it is shown and edits its copy
// beside the store; it does not follow changes made elsewhere while it shows.
class PanelMemoryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *items READ itemsModel CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(QString hoveredRowID READ hoveredRowIDText NOTIFY hoveredRowIDChanged)

public:
    using ShowPage = std::function<void(CompanionPanelViewModel::PanelPage page)>;

    // `memory` may be null (no companion yet): the page is empty then.
    PanelMemoryViewModel(OltoMemory *memory, ShowPage showPage, QObject *parent = nullptr);

    PanelMemoryItemListModel *itemList() const { return m_list; }
    QAbstractItemModel *itemsModel() const;
    int count() const { return m_list->count(); }
    bool isEmpty() const { return m_list->count() == 0; }
    QString hoveredRowIDText() const;

    // The store's facts in reverse order (it keeps them oldest first); no sort by date.
    Q_INVOKABLE void reloadItems();
    // Leaving a row clears the highlight only when that row is the highlighted one.
    Q_INVOKABLE void hoverRow(const QString &id, bool inside);
    Q_INVOKABLE void forgetItem(const QString &id);
    Q_INVOKABLE void clearAllMemory();
    Q_INVOKABLE void back();

    // The chip of an app-specific fact: the application id's last dot-separated piece, or the
    // whole id when that piece is empty.
    static QString sourceAppName(const QString &appBundleID);

signals:
    void countChanged();
    void hoveredRowIDChanged();

private:
    QPointer<OltoMemory> m_memory;
    ShowPage m_showPage;
    PanelMemoryItemListModel *m_list = nullptr;
};

} // namespace olto
