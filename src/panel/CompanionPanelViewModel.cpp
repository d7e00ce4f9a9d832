#include "panel/CompanionPanelViewModel.h"

#include "agent/OltoAgentManager.h"
#include "app/AuthManager.h"
#include "app/OltoAuthViewModel.h"
#include "app/OltoDebugLog.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/ImprovedTextBannerViewModel.h"
#include "panel/PanelMotion.h"
#include "panel/PanelPageRegistry.h"

#include <QVariantAnimation>

namespace olto {

CompanionPanelViewModel::CompanionPanelViewModel(CompanionManager *companionManager, AccountPresence *account,
                                                 AuthManager *authManager, SpotifyNowPlayingManager *nowPlaying,
                                                 QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_account(account), m_authManager(authManager),
      m_nowPlaying(nowPlaying)
{
    if (authManager)
        m_authViewModel = new OltoAuthViewModel(*authManager, this);
    m_improvedTextBanner = new ImprovedTextBannerViewModel(companionManager, this);
    if (account) {
        connect(account, &AccountPresence::isSignedInChanged, this, [this] {
            // Each appearance of the sign-in form starts empty, whoever used it before.
            if (m_authViewModel && (!m_account || !m_account->isSignedIn()))
                m_authViewModel->reset();
            // The e-mail shown may have changed even when the content did not.
            if (!updateContent())
                emit contentChanged();
        });
    }
    if (companionManager) {
        connect(companionManager, &CompanionManager::currentImprovedTextChanged, this, [this] { updateContent(); });
        connect(companionManager, &CompanionManager::permissionsChanged, this,
                &CompanionPanelViewModel::updateHomeIsWide);
        connect(companionManager, &CompanionManager::oltoAgentManagerChanged, this,
                &CompanionPanelViewModel::watchAgentManager);
        watchAgentManager();
    }
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kHasCompletedOnboarding)
            updateHomeIsWide();
    });
    AppBus &bus = AppBus::shared();
    connect(&bus, &AppBus::oltoPanelAnimateIn, this, &CompanionPanelViewModel::animateIn);
    connect(&bus, &AppBus::oltoPanelAnimateOut, this, &CompanionPanelViewModel::animateOut);

    m_content = (!m_account || !m_account->isSignedIn()) ? Content::SignIn
        : (m_companionManager && m_companionManager->hasCurrentImprovedText()) ? Content::ImprovedTextBanner
                                                                               : Content::Page;
    m_homeIsWide = UserDefaults::standard().boolValue(kHasCompletedOnboarding) && m_companionManager
        && m_companionManager->allPermissionsGranted();
    setPage(PanelPage::Home);
}

CompanionPanelViewModel::~CompanionPanelViewModel() = default;

QObject *CompanionPanelViewModel::authViewModel() const
{
    return m_authViewModel;
}

QObject *CompanionPanelViewModel::companionManagerObject() const
{
    return m_companionManager.data();
}

QObject *CompanionPanelViewModel::nowPlayingObject() const
{
    return m_nowPlaying.data();
}

QObject *CompanionPanelViewModel::improvedTextBannerObject() const
{
    return m_improvedTextBanner;
}

QString CompanionPanelViewModel::signedInEmail() const
{
    return m_account ? m_account->email() : QString();
}

bool CompanionPanelViewModel::updateContent()
{
    Content next = Content::Page;
    if (!m_account || !m_account->isSignedIn())
        next = Content::SignIn;
    else if (m_companionManager && m_companionManager->hasCurrentImprovedText())
        next = Content::ImprovedTextBanner;
    if (next == m_content)
        return false;
    m_content = next;
    emit contentChanged();
    // The content changes height; let the window fit it.
    AppBus::shared().postPanelResize();
    if (m_content == Content::Page)
        syncPageWithAgent();
    return true;
}

void CompanionPanelViewModel::updateHomeIsWide()
{
    // "hasCompletedOnboarding" is read afresh whenever either input may have changed.
    const bool wide = UserDefaults::standard().boolValue(kHasCompletedOnboarding) && m_companionManager
        && m_companionManager->allPermissionsGranted();
    if (wide == m_homeIsWide)
        return;
    m_homeIsWide = wide;
    emit homeIsWideChanged();
}

void CompanionPanelViewModel::watchAgentManager()
{
    if (!m_companionManager)
        return;
    // Reading it makes the agent manager when it does not exist yet.
    OltoAgentManager *agent = m_companionManager->oltoAgentManager();
    if (agent == m_agentManager)
        return;
    disconnect(m_agentConnection);
    m_agentManager = agent;
    if (!agent)
        return;
    m_agentConnection = connect(agent, &OltoAgentManager::isRunningAgentTaskChanged, this, [this] {
        // The page follows only while it shows; the rest waits for it to show again.
        if (m_content == Content::Page && m_agentManager)
            followAgentTask(m_agentManager->isRunningAgentTask());
    });
}

void CompanionPanelViewModel::syncPageWithAgent()
{
    if (!m_agentManager)
        return;
    // A task that started or ended under the banner or the sign-in form: its Allow and Deny must
    // be reachable now, and a finished task's page must not linger.
    if (m_agentManager->isRunningAgentTask())
        showPage(PanelPage::AgentTask);
    else if (m_panelPage == PanelPage::AgentTask)
        showPage(PanelPage::Home);
}

void CompanionPanelViewModel::setPage(PanelPage page)
{
    const PanelPageEntry entry = m_pageRegistry ? m_pageRegistry(page) : panelPageEntry(page);
    QPointer<QObject> leaving = m_pageViewModel;
    m_panelPage = page;
    m_pageView = entry.view;
    m_pageViewModel = nullptr;
    if (entry.makeViewModel) {
        PanelPageContext context;
        context.companionManager = m_companionManager;
        context.authManager = m_authManager;
        context.nowPlaying = m_nowPlaying;
        context.showPage = [self = QPointer(this)](PanelPage next) {
            if (self)
                self->showPage(next);
        };
        context.showCapabilities = [self = QPointer(this)] {
            if (self)
                self->showCapabilities();
        };
        m_pageViewModel = entry.makeViewModel(context, this);
    }
    emit panelPageChanged();
    // Dropped after the view of the page it served has gone with this turn's bindings.
    if (leaving)
        leaving->deleteLater();
}

void CompanionPanelViewModel::showPage(PanelPage page)
{
    if (page == m_panelPage)
        return;
    setPage(page);
    postPanelResize();
}

void CompanionPanelViewModel::postPanelResize()
{
    AppBus::shared().postPanelResize();
}

void CompanionPanelViewModel::followAgentTask(bool isRunning)
{
    if (isRunning)
        showPage(PanelPage::AgentTask);
    else if (m_panelPage == PanelPage::AgentTask)
        showPage(PanelPage::Home);
}

void CompanionPanelViewModel::showCapabilities()
{
    postDismissPanel();
    if (!m_companionManager)
        return;
    if (!QMetaObject::invokeMethod(m_companionManager, "startCapabilitiesShowcase"))
        OltoDebugLog::shared().log(OltoDebugLog::Category::info,
                                   QStringLiteral("panel: the capabilities showcase is not available"));
}

void CompanionPanelViewModel::postDismissPanel()
{
    AppBus::shared().postDismissPanel();
}

void CompanionPanelViewModel::animateIn()
{
    std::optional<QString> summary;
    if (m_companionManager && m_companionManager->sessionState())
        summary = m_companionManager->sessionState()->resumableActivitySummary();
    if (summary != m_resumableActivitySummary) {
        m_resumableActivitySummary = summary;
        emit resumableActivityChanged();
    }
    if (m_nowPlaying)
        m_nowPlaying->startPolling();
    // Back to the hidden look at once, so every reveal starts from 0.9 and transparent.
    if (m_revealAnimation)
        m_revealAnimation->stop();
    setRevealed(false);
    setRevealProgress(0);
    const int generation = ++m_revealGeneration;
    m_isRevealPending = true;
    Scheduler::shared().after(0, this, [this, generation] {
        if (generation != m_revealGeneration)
            return; // a later reveal or a hide took over
        m_isRevealPending = false;
        setRevealed(true);
        animateRevealTo(1, true);
    });
}

void CompanionPanelViewModel::finishReveal()
{
    const bool isAnimatingIn = m_isRevealed && m_revealAnimation
        && m_revealAnimation->state() == QAbstractAnimation::Running && m_revealTo == 1;
    if (!isAnimatingIn && !m_isRevealPending)
        return;
    ++m_revealGeneration;
    m_isRevealPending = false;
    if (m_revealAnimation)
        m_revealAnimation->stop();
    setRevealed(true);
    setRevealProgress(1);
}

void CompanionPanelViewModel::animateOut()
{
    ++m_revealGeneration;
    m_isRevealPending = false;
    if (m_nowPlaying)
        m_nowPlaying->stopPolling();
    setRevealed(false);
    animateRevealTo(0, false);
}

void CompanionPanelViewModel::setRevealed(bool revealed)
{
    if (revealed == m_isRevealed)
        return;
    m_isRevealed = revealed;
    emit isRevealedChanged();
}

void CompanionPanelViewModel::animateRevealTo(double target, bool spring)
{
    if (m_revealAnimation)
        m_revealAnimation->stop();
    const double seconds = spring ? PanelMotion::springSettleSeconds(PanelMotion::revealResponse,
                                                                      PanelMotion::revealDamping)
                                  : PanelMotion::hideSeconds;
    const int milliseconds = Theme::shared().duration(seconds);
    if (milliseconds <= 0) {
        setRevealProgress(target);
        return;
    }
    if (!m_revealAnimation) {
        m_revealAnimation = new QVariantAnimation(this);
        m_revealAnimation->setStartValue(0.0);
        m_revealAnimation->setEndValue(1.0);
        connect(m_revealAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double fraction = value.toDouble();
            const double elapsed = fraction * m_revealAnimation->duration() / 1000.0;
            const double eased = m_revealSprings
                ? PanelMotion::spring(PanelMotion::revealResponse, PanelMotion::revealDamping, elapsed)
                : PanelMotion::easeInOut(fraction);
            setRevealProgress(fraction >= 1 ? m_revealTo : m_revealFrom + (m_revealTo - m_revealFrom) * eased);
        });
    }
    m_revealFrom = m_revealProgress;
    m_revealTo = target;
    m_revealSprings = spring;
    m_revealAnimation->setDuration(milliseconds);
    m_revealAnimation->start();
}

void CompanionPanelViewModel::setRevealProgress(double progress)
{
    if (progress == m_revealProgress)
        return;
    m_revealProgress = progress;
    emit revealProgressChanged();
}

} // namespace olto
