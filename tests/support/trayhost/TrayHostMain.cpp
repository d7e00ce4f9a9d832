// olto-test-trayhost: a minimal StatusNotifierWatcher for desktop tests. With it on the session
// bus Qt's tray icon takes the StatusNotifierItem path, and tests can read the tray item over
// D-Bus instead of looking for pixels in an XEmbed tray.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <csignal>

namespace {

class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcher(QObject *parent = nullptr) : QObject(parent)
    {
        m_watcher.setConnection(QDBusConnection::sessionBus());
        m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &StatusNotifierWatcher::onServiceGone);
    }

    QStringList registeredStatusNotifierItems() const { return m_items; }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &serviceOrPath)
    {
        // An item names either its bus name (its object is then at /StatusNotifierItem) or its
        // object path on the caller's connection.
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            service = message().service();
            path = serviceOrPath;
        }
        const QString id = service + path;
        if (m_items.contains(id))
            return;
        m_items.append(id);
        m_watcher.addWatchedService(service);
        QTextStream(stdout) << "item registered: " << id << Qt::endl;
        emit StatusNotifierItemRegistered(id);
    }

    void RegisterStatusNotifierHost(const QString &service)
    {
        QTextStream(stdout) << "host registered: " << service << Qt::endl;
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void onServiceGone(const QString &service)
    {
        const QString prefix = service + QLatin1Char('/');
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it->startsWith(prefix)) {
                const QString id = *it;
                it = m_items.erase(it);
                QTextStream(stdout) << "item unregistered: " << id << Qt::endl;
                emit StatusNotifierItemUnregistered(id);
            } else {
                ++it;
            }
        }
        m_watcher.removeWatchedService(service);
    }

    QStringList m_items;
    QDBusServiceWatcher m_watcher;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTextStream(stderr) << "olto-test-trayhost: no D-Bus session bus" << Qt::endl;
        return 1;
    }
    StatusNotifierWatcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                | QDBusConnection::ExportAllProperties)) {
        QTextStream(stderr) << "olto-test-trayhost: cannot export the watcher" << Qt::endl;
        return 1;
    }
    if (!bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        QTextStream(stderr) << "olto-test-trayhost: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "olto-test-trayhost: watching" << Qt::endl;
    return app.exec();
}

#include "TrayHostMain.moc"
