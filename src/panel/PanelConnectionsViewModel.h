#pragma once

#include "panel/CompanionPanelViewModel.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <QtQml/qqmlregistration.h>

namespace olto {

class OltoIntegrationsManager;

// One line of the connections page: a provider the user can connect (Google Calendar, GitHub)
// or a service listed as coming soon.
struct PanelConnectionRow {
    QString title;
    QString providerID; // empty for a coming-soon row
    QString symbol;
    QString rowDescription;
    QString startPath; // the proxy's start endpoint; empty for a coming-soon row
    bool isConnectable() const { return !providerID.isEmpty(); }
};

// The page's five rows, drawn from the manager's published fields each time they change: a row is
// connected while its id is in `connectedProviders`, connecting while it is `connectingProvider`.
class PanelConnectionsRowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        ProviderIDRole,
        SymbolRole,
        RowDescriptionRole,
        IsConnectableRole,
        IsConnectedRole,
        IsConnectingRole,
        IsConnectEnabledRole,
        ConnectTitleRole,
    };

    explicit PanelConnectionsRowListModel(OltoIntegrationsManager *manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isConnected(const PanelConnectionRow &row) const;
    // Never while no connection is under way (an empty id is no provider).
    bool isConnecting(const PanelConnectionRow &row) const;

    // Redraws every row's state (the rows themselves never change).
    void refreshStates();

private:
    QPointer<OltoIntegrationsManager> m_manager;
};

// The connections page: which outside accounts are connected, Connect (the sign-in happens in the
// browser) and Disconnect, and the manager's last connection error. It keeps no state of its own:
// everything shown lives in the companion's one `OltoIntegrationsManager`, so a connection under
// way and an error outlive the page. Work it starts runs on the manager and never touches the page.
class PanelConnectionsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel's page registry.")
    Q_PROPERTY(QAbstractItemModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString homeTitle READ homeTitle CONSTANT)
    Q_PROPERTY(QString pageTitle READ pageTitle CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString connectedText READ connectedText CONSTANT)
    Q_PROPERTY(QString disconnectTitle READ disconnectTitle CONSTANT)
    Q_PROPERTY(QString soonText READ soonText CONSTANT)

public:
    using ShowPage = std::function<void(CompanionPanelViewModel::PanelPage page)>;

    // `manager` may be null (no companion yet): every row is then plain and the buttons do nothing.
    PanelConnectionsViewModel(OltoIntegrationsManager *manager, ShowPage showPage, QObject *parent = nullptr);

    PanelConnectionsRowListModel *rowList() const { return m_rows; }
    QAbstractItemModel *rowsModel() const;
    bool isRefreshing() const;
    bool hasErrorMessage() const;
    QString errorMessage() const;

    // On appear: one status refresh.
    Q_INVOKABLE void refreshOnAppear();
    // Connect on a row: the sign-in of "google" or "github" through its start path; any other id
    // does nothing. Returns at once; the work goes on after the page is left.
    Q_INVOKABLE void connect(const QString &providerID);
    Q_INVOKABLE void disconnect(const QString &providerID);
    // The Home tab pill.
    Q_INVOKABLE void back();

    // The providers in the order of the list.
    static const QList<PanelConnectionRow> &providerRows();
    // The start endpoint of a connectable provider; none for any other id.
    static std::optional<QString> startPath(const QString &providerID);

    static QString homeTitle() { return QStringLiteral("Home"); }
    static QString pageTitle() { return QStringLiteral("Connections"); }
    static QString subtitle() { return QStringLiteral("Connect your apps so Olto can do more for you."); }
    static QString connectedText() { return QStringLiteral("Connected"); }
    static QString disconnectTitle() { return QStringLiteral("Disconnect"); }
    static QString connectTitle() { return QStringLiteral("Connect"); }
    static QString connectingTitle() { return QStringLiteral("Connecting\u2026"); }
    static QString soonText() { return QStringLiteral("Soon"); }

signals:
    void isRefreshingChanged();
    void errorMessageChanged();

private:
    // Starts `operation` on the manager for `providerID`, detached and never cancelled.
    void runProviderAction(const QString &providerID,
                           std::function<QCoro::Task<void>(OltoIntegrationsManager *manager, QString providerID)> operation);

    QPointer<OltoIntegrationsManager> m_manager;
    ShowPage m_showPage;
    PanelConnectionsRowListModel *m_rows = nullptr;
};

} // namespace olto
