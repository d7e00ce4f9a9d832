#include "panel/PanelHomeViewModel.h"

#include "app/AuthManager.h"
#include "app/OltoCursorColor.h"
#include "app/ProductProxyConventions.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "knowledge/OltoUpcomingEventsCardViewModel.h"
#include "knowledge/OltoUpcomingEventsLoader.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelMusicCardViewModel.h"

namespace olto {

// The wide home: header, resume card, voice and music cards, the calendar and the footer.

void PanelHomeViewModel::setUpWideHome()
{
    m_userRequest = companionUserRequest();
    m_voiceCard = new PanelVoiceCardViewModel(m_companionManager, this);
    auto *nowPlaying = m_panel ? qobject_cast<SpotifyNowPlayingManager *>(m_panel->nowPlayingObject()) : nullptr;
    m_musicCard = new PanelMusicCardViewModel(nowPlaying, this);
    if (m_panel) {
        m_musicCard->setPanelShown(m_panel->isRevealed());
        connect(m_panel, &CompanionPanelViewModel::isRevealedChanged, this, [this] {
            if (m_panel)
                m_musicCard->setPanelShown(m_panel->isRevealed());
        });
        connect(m_panel, &CompanionPanelViewModel::resumableActivityChanged, this,
                &PanelHomeViewModel::resumableActivityChanged);
    }
    if (m_companionManager) {
        connect(m_companionManager, &CompanionManager::cursorColorChanged, this,
                &PanelHomeViewModel::cursorColorChanged);
        // Read only: the home never asks for a refresh of the accounts.
        connect(m_companionManager->oltoIntegrationsManager(), &OltoIntegrationsManager::connectedProvidersChanged,
                this, &PanelHomeViewModel::connectionsChanged);
    }
}

QObject *PanelHomeViewModel::voiceCardObject() const
{
    return m_voiceCard;
}

QObject *PanelHomeViewModel::musicCardObject() const
{
    return m_musicCard;
}

OltoUpcomingEventsCardViewModel *PanelHomeViewModel::upcomingEvents()
{
    if (!m_upcomingEvents) {
        auto *loader = new OltoUpcomingEventsLoader(ProductProxyConventions::baseURL(), m_authManager, this);
        m_upcomingEvents = new OltoUpcomingEventsCardViewModel(
            loader, [this] { showPage(int(CompanionPanelViewModel::PanelPage::Connections)); }, upcomingVisibleEvents,
            this);
    }
    return m_upcomingEvents;
}

QObject *PanelHomeViewModel::upcomingEventsObject()
{
    return upcomingEvents();
}

QString PanelHomeViewModel::connectionsChipTitle() const
{
    return connectionsChipTitle(m_companionManager ? m_companionManager->oltoIntegrationsManager()->connectedProviders()
                                                   : QSet<QString>());
}

QString PanelHomeViewModel::connectionsChipTitle(const QSet<QString> &connectedProviders)
{
    return connectedProviders.contains(QString::fromLatin1("google")) ? QStringLiteral("Connected apps")
                                                                 : QStringLiteral("Connect apps");
}

QVariantList PanelHomeViewModel::swatchColors() const
{
    QVariantList colors;
    for (OltoCursorColor color : OltoCursorColors::allCases())
        colors.append(QVariant::fromValue(OltoCursorColors::color(color)));
    return colors;
}

int PanelHomeViewModel::selectedSwatchIndex() const
{
    const OltoCursorColor current = m_companionManager ? m_companionManager->cursorColor() : OltoCursorColor::blue;
    return int(OltoCursorColors::allCases().indexOf(current));
}

bool PanelHomeViewModel::hasResumableActivity() const
{
    return m_panel && m_panel->hasResumableActivity();
}

QString PanelHomeViewModel::resumableActivitySummary() const
{
    return m_panel ? m_panel->resumableActivitySummary() : QString();
}

void PanelHomeViewModel::showPage(int page)
{
    if (m_panel)
        m_panel->showPage(CompanionPanelViewModel::PanelPage(page));
}

void PanelHomeViewModel::showAgents()
{
    showPage(int(CompanionPanelViewModel::PanelPage::Agents));
}

void PanelHomeViewModel::showSettings()
{
    showPage(int(CompanionPanelViewModel::PanelPage::Settings));
}

void PanelHomeViewModel::showConnections()
{
    showPage(int(CompanionPanelViewModel::PanelPage::Connections));
}

void PanelHomeViewModel::showMemory()
{
    showPage(int(CompanionPanelViewModel::PanelPage::Memory));
}

void PanelHomeViewModel::selectCursorColor(int index)
{
    const QList<OltoCursorColor> colors = OltoCursorColors::allCases();
    if (!m_companionManager || index < 0 || index >= colors.size())
        return;
    m_companionManager->setCursorColor(colors.at(index));
}

void PanelHomeViewModel::resumeLastActivity()
{
    AppBus::shared().postDismissPanel();
    if (!m_companionManager)
        return;
    // The companion is the context: the page is gone by the time the request goes out.
    CompanionManager *companion = m_companionManager;
    Scheduler::shared().after(resumeDelaySeconds, companion, [companion, request = m_userRequest] {
        if (request)
            request(*companion, resumeRequestText(), std::nullopt, false);
    });
}

void PanelHomeViewModel::setUserRequest(PanelUserRequest request)
{
    m_userRequest = request;
    m_voiceCard->setUserRequest(std::move(request));
}

} // namespace olto
