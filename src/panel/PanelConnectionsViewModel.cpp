#include "panel/PanelConnectionsViewModel.h"

#include "core/CancellableTask.h"
#include "knowledge/OltoIntegrationsManager.h"

namespace olto {

const QList<PanelConnectionRow> &PanelConnectionsViewModel::providerRows()
{
    // Provider ids as plain Latin-1 texts: they name accounts, not symbols.
    static const QList<PanelConnectionRow> rows{
        {QStringLiteral("Google Calendar"), QLatin1String("google"), QStringLiteral("calendar"),
         QStringLiteral("Read your schedule and create events"), QStringLiteral("/oauth/google/start")},
        {QStringLiteral("GitHub"), QLatin1String("github"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
         QStringLiteral("Issues and pull requests"), QStringLiteral("/oauth/github/start")},
        {QStringLiteral("Gmail"), QString(), QStringLiteral("envelope.fill"), QStringLiteral("Read and draft email"), QString()},
        {QStringLiteral("Slack"), QString(), QStringLiteral("message.fill"), QStringLiteral("Send and read messages"), QString()},
        {QStringLiteral("Notion"), QString(), QStringLiteral("doc.text.fill"), QStringLiteral("Search and create pages"),
         QString()},
    };
    return rows;
}

std::optional<QString> PanelConnectionsViewModel::startPath(const QString &providerID)
{
    for (const PanelConnectionRow &row : providerRows()) {
        if (row.isConnectable() && row.providerID == providerID)
            return row.startPath;
    }
    return std::nullopt;
}

PanelConnectionsRowListModel::PanelConnectionsRowListModel(OltoIntegrationsManager *manager, QObject *parent)
    : QAbstractListModel(parent), m_manager(manager)
{
}

int PanelConnectionsRowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(PanelConnectionsViewModel::providerRows().size());
}

bool PanelConnectionsRowListModel::isConnected(const PanelConnectionRow &row) const
{
    return row.isConnectable() && m_manager && m_manager->connectedProviders().contains(row.providerID);
}

bool PanelConnectionsRowListModel::isConnecting(const PanelConnectionRow &row) const
{
    return row.isConnectable() && m_manager && m_manager->connectingProvider() == row.providerID;
}

QVariant PanelConnectionsRowListModel::data(const QModelIndex &index, int role) const
{
    const QList<PanelConnectionRow> &rows = PanelConnectionsViewModel::providerRows();
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const PanelConnectionRow &row = rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case ProviderIDRole:
        return row.providerID;
    case SymbolRole:
        return row.symbol;
    case RowDescriptionRole:
        return row.rowDescription;
    case IsConnectableRole:
        return row.isConnectable();
    case IsConnectedRole:
        return isConnected(row);
    case IsConnectingRole:
        return isConnecting(row);
    case IsConnectEnabledRole:
        // Only the row that connects takes no taps; the other row and any Disconnect still act.
        return row.isConnectable() && !isConnecting(row);
    case ConnectTitleRole:
        return isConnecting(row) ? PanelConnectionsViewModel::connectingTitle() : PanelConnectionsViewModel::connectTitle();
    default:
        return {};
    }
}

QHash<int, QByteArray> PanelConnectionsRowListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {ProviderIDRole, "providerID"},
            {SymbolRole, "symbol"},
            {RowDescriptionRole, "rowDescription"},
            {IsConnectableRole, "isConnectable"},
            {IsConnectedRole, "isConnected"},
            {IsConnectingRole, "isConnecting"},
            {IsConnectEnabledRole, "isConnectEnabled"},
            {ConnectTitleRole, "connectTitle"}};
}

void PanelConnectionsRowListModel::refreshStates()
{
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1),
                         {IsConnectedRole, IsConnectingRole, IsConnectEnabledRole, ConnectTitleRole});
}

PanelConnectionsViewModel::PanelConnectionsViewModel(OltoIntegrationsManager *manager, ShowPage showPage, QObject *parent)
    : QObject(parent), m_manager(manager), m_showPage(std::move(showPage)),
      m_rows(new PanelConnectionsRowListModel(manager, this))
{
    if (!manager)
        return;
    QObject::connect(manager, &OltoIntegrationsManager::isRefreshingChanged, this,
                     &PanelConnectionsViewModel::isRefreshingChanged);
    QObject::connect(manager, &OltoIntegrationsManager::errorMessageChanged, this,
                     &PanelConnectionsViewModel::errorMessageChanged);
    QObject::connect(manager, &OltoIntegrationsManager::connectedProvidersChanged, m_rows,
                     &PanelConnectionsRowListModel::refreshStates);
    QObject::connect(manager, &OltoIntegrationsManager::connectingProviderChanged, m_rows,
                     &PanelConnectionsRowListModel::refreshStates);
}

QAbstractItemModel *PanelConnectionsViewModel::rowsModel() const
{
    return m_rows;
}

bool PanelConnectionsViewModel::isRefreshing() const
{
    return m_manager && m_manager->isRefreshing();
}

bool PanelConnectionsViewModel::hasErrorMessage() const
{
    return m_manager && m_manager->hasErrorMessage();
}

QString PanelConnectionsViewModel::errorMessage() const
{
    return m_manager ? m_manager->errorMessageText() : QString();
}

void PanelConnectionsViewModel::runProviderAction(
    const QString &providerID, std::function<QCoro::Task<void>(OltoIntegrationsManager *, QString)> operation)
{
    // The task holds the manager (not the page) and the id: leaving the page stops nothing.
    launch<void>(CancelToken::none(),
                 [manager = m_manager, providerID, operation = std::move(operation)](CancelToken) -> QCoro::Task<void> {
                     if (manager)
                         co_await operation(manager, providerID);
                 });
}

void PanelConnectionsViewModel::refreshOnAppear()
{
    runProviderAction(QString(), [](OltoIntegrationsManager *manager, QString) { return manager->refreshStatus(); });
}

void PanelConnectionsViewModel::connect(const QString &providerID)
{
    const std::optional<QString> path = startPath(providerID);
    if (!path)
        return;
    runProviderAction(providerID, [path = *path](OltoIntegrationsManager *manager, QString provider) {
        return manager->connect(std::move(provider), path);
    });
}

void PanelConnectionsViewModel::disconnect(const QString &providerID)
{
    runProviderAction(providerID,
                      [](OltoIntegrationsManager *manager, QString provider) { return manager->disconnect(std::move(provider)); });
}

void PanelConnectionsViewModel::back()
{
    if (m_showPage)
        m_showPage(CompanionPanelViewModel::PanelPage::Home);
}

} // namespace olto
