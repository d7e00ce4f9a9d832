#pragma once

#include <QString>

class QObject;

namespace olto {

class AccountPresence;
class CompanionManager;
class MenuBarPanelManager;
class OltoRegionFocusController;

// What the app delegate builds and talks to. The program uses the real objects; tests give
// fakes with the same behaviour at the seams.
class AppDelegateEnvironment {
public:
    virtual ~AppDelegateEnvironment() = default;

    // The account (made in the delegate's initialiser), seen as the presence of a current user.
    virtual AccountPresence *makeAccount(QObject *owner) = 0;
    virtual CompanionManager *makeCompanionManager(AccountPresence *account, QObject *owner) = 0;
    virtual MenuBarPanelManager *makeMenuBarPanelManager(CompanionManager *companion, AccountPresence *account,
                                                         QObject *owner) = 0;
    virtual OltoRegionFocusController *makeRegionFocusController(CompanionManager *companion, QObject *owner) = 0;

    virtual void setUpAnalytics() = 0;
    virtual void trackAppOpened() = 0;

    virtual bool isLoginItemEnabled() = 0;
    // False with a description in `error` when registering failed.
    virtual bool registerLoginItem(QString *error) = 0;

    // Makes the updater, owned by `owner`, and starts it; throws OltoError when it cannot start.
    virtual void startUpdater(QObject *owner) = 0;
};

} // namespace olto
