#pragma once

#include "shell/AppDelegateEnvironment.h"

namespace olto {

class AuthManager;
class QtPanelDesktop;

// The real objects behind the app delegate: the hosted-backend account, the companion, the tray
// panel on the Qt desktop, the analytics client, the XDG autostart entry and our updater.
class OltoAppEnvironment : public AppDelegateEnvironment {
public:
    AccountPresence *makeAccount(QObject *owner) override;
    CompanionManager *makeCompanionManager(AccountPresence *account, QObject *owner) override;
    MenuBarPanelManager *makeMenuBarPanelManager(CompanionManager *companion, AccountPresence *account,
                                                 QObject *owner) override;
    OltoRegionFocusController *makeRegionFocusController(CompanionManager *companion, QObject *owner) override;
    void setUpAnalytics() override;
    void trackAppOpened() override;
    bool isLoginItemEnabled() override;
    bool registerLoginItem(QString *error) override;
    void startUpdater(QObject *owner) override;

    AuthManager *authManager() const { return m_authManager; }
    QtPanelDesktop *panelDesktop() const { return m_panelDesktop; }

private:
    AuthManager *m_authManager = nullptr;
    QtPanelDesktop *m_panelDesktop = nullptr;
};

} // namespace olto
