#include "panel/CompanionPanelViewModel.h"

#include "app/AuthManager.h"
#include "app/OltoAuthViewModel.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"

namespace olto {

CompanionPanelViewModel::CompanionPanelViewModel(CompanionManager *companionManager, AccountPresence *account,
                                                 AuthManager *authManager, SpotifyNowPlayingManager *nowPlaying,
                                                 QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_account(account), m_nowPlaying(nowPlaying)
{
    if (authManager)
        m_authViewModel = new OltoAuthViewModel(*authManager, this);
    if (account) {
        connect(account, &AccountPresence::isSignedInChanged, this, [this] {
            // Each appearance of the sign-in form starts empty, whoever used it before.
            if (m_authViewModel && showsAuthView())
                m_authViewModel->reset();
            emit showsAuthViewChanged();
            // The content changes height; let the window fit it.
            AppBus::shared().postPanelResize();
        });
    }
    AppBus &bus = AppBus::shared();
    connect(&bus, &AppBus::oltoPanelAnimateIn, this, [this] { setRevealed(true); });
    connect(&bus, &AppBus::oltoPanelAnimateOut, this, [this] { setRevealed(false); });
}

bool CompanionPanelViewModel::showsAuthView() const
{
    return !m_account || !m_account->isSignedIn();
}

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

QString CompanionPanelViewModel::signedInEmail() const
{
    return m_account ? m_account->email() : QString();
}

void CompanionPanelViewModel::setPage(Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
    AppBus::shared().postPanelResize();
}

void CompanionPanelViewModel::close()
{
    AppBus::shared().postDismissPanel();
}

void CompanionPanelViewModel::setRevealed(bool revealed)
{
    if (revealed == m_isRevealed)
        return;
    m_isRevealed = revealed;
    emit isRevealedChanged();
}

} // namespace olto
