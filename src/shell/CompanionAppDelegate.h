#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>

namespace olto {

class AccountPresence;
class AppDelegateEnvironment;
class CompanionManager;
class MenuBarPanelManager;
class OltoRegionFocusController;

// Builds every long-lived object in a fixed order when the app has started, starts and stops
// the companion as users sign in and out, registers the login item, starts the updater and stops
// the companion when the process ends. Lives on the GUI thread for the life of the process.
class CompanionAppDelegate : public QObject {
    Q_OBJECT

public:
    // Makes the account at once (before launching finishes).
    explicit CompanionAppDelegate(std::unique_ptr<AppDelegateEnvironment> environment, QObject *parent = nullptr);
    ~CompanionAppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Another launch in this session handed over to this process: show the panel.
    void applicationShouldHandleReopen();

    AccountPresence *account() const { return m_account; }
    CompanionManager *companionManager();
    MenuBarPanelManager *menuBarPanelManager() const { return m_menuBarPanelManager; }
    OltoRegionFocusController *regionFocusController() const { return m_regionFocusController; }
    bool companionManagerIsStarted() const { return m_companionManagerIsStarted; }

private:
    void startUp();
    void observeAuthState();
    void handleAuthStateChange(bool hasUser);
    void registerAsLoginItem();
    void startUpdater();

    std::unique_ptr<AppDelegateEnvironment> m_environment;
    MenuBarPanelManager *m_menuBarPanelManager = nullptr;
    AccountPresence *m_account = nullptr;
    CompanionManager *m_companionManager = nullptr;
    OltoRegionFocusController *m_regionFocusController = nullptr;
    bool m_companionManagerIsStarted = false;
    QMetaObject::Connection m_authStateConnection;
};

} // namespace olto
