#include "panel/PanelHomeViewModel.h"

#include "app/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/CancellableTask.h"
#include "core/UserDefaults.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelVoiceStatus.h"
#include "panel/PermissionsChecklistViewModel.h"

#include <QCoreApplication>

namespace olto {

PanelHomeViewModel::PanelHomeViewModel(CompanionManager *companionManager, AuthManager *authManager,
                                       CompanionPanelViewModel *panel, QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_authManager(authManager), m_panel(panel),
      m_status(new PanelVoiceStatusViewModel(companionManager, this)),
      m_checklist(new PermissionsChecklistViewModel(companionManager, this))
{
    if (companionManager)
        connect(companionManager, &CompanionManager::permissionsChanged, this, &PanelHomeViewModel::stateChanged);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kHasCompletedOnboarding)
            emit stateChanged();
    });
    if (panel)
        connect(panel, &CompanionPanelViewModel::contentChanged, this, &PanelHomeViewModel::accountChanged);
    setUpWideHome();
}

QObject *PanelHomeViewModel::statusObject() const
{
    return m_status;
}

QObject *PanelHomeViewModel::checklistObject() const
{
    return m_checklist;
}

PanelHomeViewModel::OnboardingState PanelHomeViewModel::onboardingState() const
{
    // The flag is read afresh each time: only completing onboarding writes it.
    const bool onboarded = UserDefaults::standard().boolValue(kHasCompletedOnboarding);
    const bool granted = m_companionManager && m_companionManager->allPermissionsGranted();
    if (onboarded)
        return granted ? OnboardingState::Onboarded : OnboardingState::PermissionsRevoked;
    return granted ? OnboardingState::ReadyToStart : OnboardingState::NewUser;
}

bool PanelHomeViewModel::showsChecklist() const
{
    return !(m_companionManager && m_companionManager->allPermissionsGranted());
}

bool PanelHomeViewModel::showsStartButton() const
{
    return onboardingState() == OnboardingState::ReadyToStart;
}

QString PanelHomeViewModel::accountEmail() const
{
    return m_panel ? m_panel->signedInEmail() : QString();
}

void PanelHomeViewModel::showHome()
{
    if (m_panel)
        m_panel->showPage(CompanionPanelViewModel::PanelPage::Home);
}

void PanelHomeViewModel::start()
{
    if (m_companionManager)
        m_companionManager->completeOnboarding();
}

void PanelHomeViewModel::signOut()
{
    if (!m_authManager)
        return;
    // Never cancelled: the panel leaves home for the sign-in form while it runs.
    launch<void>(CancelToken::none(), [auth = m_authManager](CancelToken) -> QCoro::Task<void> {
        if (auth)
            co_await auth->signOut();
    });
}

void PanelHomeViewModel::quit()
{
    if (m_quitApplication)
        m_quitApplication();
    else
        QCoreApplication::quit();
}

void PanelHomeViewModel::close()
{
    AppBus::shared().postDismissPanel();
}

} // namespace olto
