#include "shell/CompanionAppDelegate.h"

#include "companion/CompanionManager.h"
#include "companion/OltoRegionFocusController.h"
#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"
#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/UserDefaults.h"
#include "panel/AccountPresence.h"
#include "shell/AppDelegateEnvironment.h"
#include "shell/MenuBarPanelManager.h"

#include <QPointer>

namespace olto {

CompanionAppDelegate::CompanionAppDelegate(std::unique_ptr<AppDelegateEnvironment> environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    m_account = m_environment->makeAccount(this);
}

CompanionAppDelegate::~CompanionAppDelegate()
{
    disconnect(m_authStateConnection);
}

CompanionManager *CompanionAppDelegate::companionManager()
{
    if (!m_companionManager)
        m_companionManager = m_environment->makeCompanionManager(m_account, this);
    return m_companionManager;
}

void CompanionAppDelegate::applicationDidFinishLaunching()
{
    startUp();
}

void CompanionAppDelegate::applicationWillTerminate()
{
    companionManager()->stop();
}

void CompanionAppDelegate::applicationShouldHandleReopen()
{
    consoleLine(QStringLiteral("🎯 Olto: Another launch handed over; showing the panel"));
    // Before launching has finished the panel is on its way anyway.
    if (m_menuBarPanelManager)
        m_menuBarPanelManager->showPanelAtStatusItem();
}

void CompanionAppDelegate::startUp()
{
    consoleLine(QStringLiteral("🎯 Olto: Starting..."));
    const QString version =
        infoPlistString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    consoleLine(QStringLiteral("🎯 Olto: Version ") + version);
    UserDefaults::standard().registerDefaults({{QStringLiteral("NSInitialToolTipDelay"), 0}});
    m_environment->setUpAnalytics();
    m_environment->trackAppOpened();
    CompanionManager *companion = companionManager();
    m_menuBarPanelManager = m_environment->makeMenuBarPanelManager(companion, m_account, this);
    observeAuthState();
    m_menuBarPanelManager->showPanelOnLaunch();
    registerAsLoginItem();
    startUpdater();
    m_regionFocusController = m_environment->makeRegionFocusController(companion, this);
    m_regionFocusController->start();
    // What start-up freed goes back once it has settled.
    releaseFreedMemorySoon();
}

void CompanionAppDelegate::observeAuthState()
{
    disconnect(m_authStateConnection);
    // Every delivery is queued, carrying the value of the moment it was assigned; the current
    // value goes first, so the first delivery arrives after start-up has returned.
    m_authStateConnection = connect(m_account, &AccountPresence::currentUserAssigned, this,
                                    &CompanionAppDelegate::handleAuthStateChange, Qt::QueuedConnection);
    const bool hasUserNow = m_account->isSignedIn();
    QMetaObject::invokeMethod(this, [self = QPointer(this), hasUserNow] {
        if (self)
            self->handleAuthStateChange(hasUserNow);
    }, Qt::QueuedConnection);
}

void CompanionAppDelegate::handleAuthStateChange(bool hasUser)
{
    if (!hasUser) {
        if (m_companionManagerIsStarted) {
            m_companionManagerIsStarted = false;
            companionManager()->stop();
        }
        return;
    }
    if (m_companionManagerIsStarted)
        return;
    m_companionManagerIsStarted = true;
    CompanionManager *companion = companionManager();
    companion->start();
    const bool hasCompletedOnboarding = UserDefaults::standard().boolValue(QStringLiteral("hasCompletedOnboarding"));
    if ((!hasCompletedOnboarding || !companion->allPermissionsGranted()) && m_menuBarPanelManager)
        m_menuBarPanelManager->showPanelOnLaunch();
}

void CompanionAppDelegate::registerAsLoginItem()
{
    if (m_environment->isLoginItemEnabled())
        return;
    QString error;
    if (m_environment->registerLoginItem(&error))
        consoleLine(QStringLiteral("🎯 Pindle: Registered as login item"));
    else
        consoleLine(QStringLiteral("⚠️ Pindle: Failed to register as login item: ") + error);
}

void CompanionAppDelegate::startUpdater()
{
    try {
        m_environment->startUpdater(this);
    } catch (const OltoError &error) {
        consoleLine(QStringLiteral("⚠️ Pindle: Failed to start updater: ") + error.description());
    } catch (const std::exception &error) {
        consoleLine(QStringLiteral("⚠️ Pindle: Failed to start updater: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace olto
