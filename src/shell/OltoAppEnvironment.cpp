#include "shell/OltoAppEnvironment.h"

#include "app/AnalyticsEvents.h"
#include "app/AuthManager.h"
#include "app/OltoAnalytics.h"
#include "companion/CompanionManager.h"
#include "companion/OltoRegionFocusController.h"
#include "core/ScreenGeometry.h"
#include "overlay/OltoActionToastPresenter.h"
#include "panel/AccountPresence.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/OltoUpdater.h"
#include "shell/QtPanelDesktop.h"
#include "shell/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace olto {

AccountPresence *OltoAppEnvironment::makeAccount(QObject *owner)
{
    m_authManager = new AuthManager(HostedAuthClient::shared(), owner);
    auto *presence = new AccountPresence(owner);
    AuthManager *auth = m_authManager;
    QObject::connect(auth, &AuthManager::currentUserChanged, presence,
                     [auth, presence] { presence->assign(auth->isSignedIn(), auth->currentUserEmail()); });
    presence->assign(auth->isSignedIn(), auth->currentUserEmail());
    return presence;
}

CompanionManager *OltoAppEnvironment::makeCompanionManager(AccountPresence *, QObject *owner)
{
    return new CompanionManager(m_authManager, owner);
}

MenuBarPanelManager *OltoAppEnvironment::makeMenuBarPanelManager(CompanionManager *companion,
                                                                 AccountPresence *account, QObject *owner)
{
    auto desktop = std::make_unique<QtPanelDesktop>(companion, account, m_authManager);
    m_panelDesktop = desktop.get();
    auto *manager = new MenuBarPanelManager(companion, account, std::move(desktop), owner);
    m_panelDesktop->setNowPlaying(manager->spotifyNowPlaying());
    // Toasts hang from the top centre of the main display, as the notch handles and the open
    // panel do: they go below them instead of over them.
    OltoActionToastPresenter::shared().setAreasToKeepClear([manager = QPointer(manager)] {
        QList<GlobalRect> areas;
        QScreen *primary = QGuiApplication::primaryScreen();
        if (!manager || !primary)
            return areas;
        const QRect primaryGeometry = primary->geometry();
        for (const DesktopScreen &screen : manager->desktop().screens())
            areas.append(ScreenGeometry::displayFrameFromQt(MenuBarPanelManager::notchHandleFrameFor(screen), primaryGeometry));
        if (manager->isPanelVisible())
            areas.append(ScreenGeometry::displayFrameFromQt(manager->desktop().panelFrame(), primaryGeometry));
        return areas;
    });
    return manager;
}

OltoRegionFocusController *OltoAppEnvironment::makeRegionFocusController(CompanionManager *companion,
                                                                         QObject *owner)
{
    return new OltoRegionFocusController(companion, owner);
}

void OltoAppEnvironment::setUpAnalytics()
{
    OltoAnalytics::shared().setup(OltoAnalytics::bundleConfiguration());
}

void OltoAppEnvironment::trackAppOpened()
{
    olto::trackAppOpened();
}

bool OltoAppEnvironment::isLoginItemEnabled()
{
    return XdgAutostartLoginItem(QCoreApplication::applicationFilePath()).isEnabled();
}

bool OltoAppEnvironment::registerLoginItem(QString *error)
{
    return XdgAutostartLoginItem(QCoreApplication::applicationFilePath()).registerItem(error);
}

void OltoAppEnvironment::startUpdater(QObject *owner)
{
    auto *updater = new OltoUpdater(owner);
    updater->startUpdater();
}

} // namespace olto
