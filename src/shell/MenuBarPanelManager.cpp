#include "shell/MenuBarPanelManager.h"

#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace olto {

MenuBarPanelManager::MenuBarPanelManager(CompanionManager *companionManager, AccountPresence *account,
                                         std::unique_ptr<PanelDesktop> desktop, QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_account(account), m_desktop(std::move(desktop)),
      m_spotifyNowPlaying(new SpotifyNowPlayingManager(this))
{
    m_desktop->setUpStatusItem(
        [self = QPointer(this)] {
            if (self)
                self->statusItemClicked();
        },
        [self = QPointer(this)] {
            if (self && !self->isPanelVisible())
                self->showPanel(self->m_desktop->statusItemScreen(), PanelOpening::statusItem);
        });
    m_desktop->setPanelUsedHandler([self = QPointer(this)] {
        if (self)
            self->handlePanelUsed();
    });
    m_desktop->setPanelKeyboardLostHandler([self = QPointer(this)] {
        if (!self)
            return;
        // The keyboard the tray gave went elsewhere: the next tray click brings it back.
        self->m_hasKeyboardFromTray = false;
        self->m_keyboardLostAt = Scheduler::shared().now();
    });

    AppBus &bus = AppBus::shared();
    connect(&bus, &AppBus::pindleDismissPanel, this, &MenuBarPanelManager::hidePanel);
    connect(&bus, &AppBus::pindleShowPanel, this, &MenuBarPanelManager::handleShowPanelNotification);
    connect(&bus, &AppBus::oltoPanelResize, this, &MenuBarPanelManager::handleResizeNotification);
    m_desktop->setContentHeightChangedHandler([self = QPointer(this)] {
        if (self)
            self->followContentHeight();
    });
    m_desktop->setScreensChangedHandler([self = QPointer(this)] {
        if (!self)
            return;
        // Rebuilt from the event loop: the screen list settles before the handles are remade.
        QMetaObject::invokeMethod(self, &MenuBarPanelManager::rebuildNotchHandles, Qt::QueuedConnection);
    });

    Scheduler::shared().after(firstNotchHandlesDelay, this, [this] { rebuildNotchHandles(); });
}

MenuBarPanelManager::~MenuBarPanelManager()
{
    m_pendingHideWorkItem.cancel();
    m_pendingOrderOut.cancel();
    m_pendingClickOutsideHide.cancel();
    if (m_hasClickOutsideMonitor)
        m_desktop->removeClickOutsideMonitor();
    if (m_hasHoverMonitors)
        m_desktop->removeMouseMoveMonitors();
}

bool MenuBarPanelManager::isSignedIn() const
{
    return m_account && m_account->isSignedIn();
}

bool MenuBarPanelManager::allPermissionsGranted() const
{
    return m_companionManager && m_companionManager->allPermissionsGranted();
}

bool MenuBarPanelManager::isPanelVisible() const
{
    return m_desktop->hasPanel() && m_desktop->isPanelVisible();
}

bool MenuBarPanelManager::isPanelShowing() const
{
    // A content change during the fade (the home turning wide on Start) would otherwise start a
    // frame animation that outlives the order-out.
    return isPanelVisible() && !m_pendingOrderOut.isActive();
}

QRect MenuBarPanelManager::panelFrameFor(const DesktopScreen &screen, double height)
{
    const double midX = screen.geometry.x() + screen.geometry.width() / 2.0;
    return QRect(int(std::lround(midX - panelWidth / 2)), screen.geometry.y(), int(panelWidth),
                 int(std::lround(height)));
}

QRect MenuBarPanelManager::notchHandleFrameFor(const DesktopScreen &screen)
{
    const double midX = screen.geometry.x() + screen.geometry.width() / 2.0;
    return QRect(int(std::lround(midX - notchHandlePanelWidth / 2)), screen.geometry.y(), int(notchHandlePanelWidth),
                 int(notchHandlePanelHeight));
}

std::optional<DesktopScreen> MenuBarPanelManager::screenUnderMouse() const
{
    const QPoint mouse = m_desktop->mouseLocation();
    const QList<DesktopScreen> screens = m_desktop->screens();
    for (const DesktopScreen &screen : screens) {
        if (screen.geometry.contains(mouse))
            return screen;
    }
    if (auto primary = m_desktop->primaryScreen())
        return primary;
    if (!screens.isEmpty())
        return screens.constFirst();
    return std::nullopt;
}

void MenuBarPanelManager::statusItemClicked()
{
    m_lastStatusItemClick = Scheduler::shared().now();
    m_pendingClickOutsideHide.cancel();
    // The press on the tray's icon may itself have taken the keyboard from the panel a moment
    // before the tray's click arrives: the panel had it when the user clicked.
    const bool lostKeyboardToThisClick =
        m_keyboardLostAt && *m_lastStatusItemClick - *m_keyboardLostAt < clickOutsideDelay;
    if (!isPanelVisible())
        showPanelAtStatusItem();
    else if (hasUsersKeyboard() || lostKeyboardToThisClick || !isPanelShowing())
        hidePanel();
    else
        giveShownPanelTheKeyboard();
}

void MenuBarPanelManager::giveShownPanelTheKeyboard()
{
    // Where it is: the shown panel is the one the user means, whichever screen the tray is on.
    showPanel(m_currentPanelScreen, PanelOpening::statusItem);
}

void MenuBarPanelManager::showPanelAtStatusItem()
{
    showPanel(m_desktop->statusItemScreen(), PanelOpening::statusItem);
}

void MenuBarPanelManager::showPanelOnLaunch()
{
    Scheduler::shared().after(launchShowDelay, this, [this] { applySignedOutRule(); });
}

void MenuBarPanelManager::handleShowPanelNotification()
{
    applySignedOutRule();
}

void MenuBarPanelManager::applySignedOutRule()
{
    if (isSignedIn() || !m_userClosedPanelWhileSignedOut)
        showPanel();
}

void MenuBarPanelManager::showPanel(std::optional<DesktopScreen> screen, PanelOpening opening)
{
    const QPoint pointerBeforeShowing = m_desktop->mouseLocation();
    std::optional<DesktopScreen> target = screen ? screen : screenUnderMouse();

    if (isPanelVisible()) {
        // A hover-opened panel that the app or the user then asks for stays like theirs.
        const bool stays = !m_currentPanelScreen ? !target : m_currentPanelScreen == target;
        if (stays) {
            if (opening != PanelOpening::hover) {
                m_isHoverOnly = false;
                m_pendingHideWorkItem.cancel();
                m_pendingHideWorkItem = ScheduledWork();
            }
            if (opening == PanelOpening::statusItem) {
                m_hasKeyboardFromTray = true;
                m_desktop->bringPanelFront(true);
            }
            return;
        }
    }

    // Moved to another screen, a panel keeps what made it stay.
    const bool wasHeld = isPanelShowing() && !m_isHoverOnly;

    // A show that follows a hide closely must not be taken away by that hide's late order-out.
    m_pendingOrderOut.cancel();

    if (!m_desktop->hasPanel())
        m_desktop->makePanel();

    m_isHoverOnly = opening == PanelOpening::hover && !wasHeld;
    // Moved to another screen, a panel keeps the keyboard the tray gave it.
    m_hasKeyboardFromTray = opening == PanelOpening::statusItem || (isPanelShowing() && m_hasKeyboardFromTray);
    m_currentPanelScreen = target;
    resizePanelToFitContent(target, false);
    // Watching for a click outside starts before the panel is on screen: a click made as soon as
    // it shows (a slow machine takes a while to open the watch) would otherwise be missed, and
    // a panel that waits for that click stayed open.
    m_desktop->removeClickOutsideMonitor();
    m_desktop->installClickOutsideMonitor([self = QPointer(this)](QPoint location) {
        if (self)
            self->handleClickOutside(location);
    });
    m_hasClickOutsideMonitor = true;
    m_desktop->bringPanelFront(opening == PanelOpening::statusItem);
    for (auto &handle : m_notchHandlePanels)
        handle->orderOut();

    Scheduler::shared().after(0, this, [this] {
        resizePanelToFitContent(m_currentPanelScreen, false);
        AppBus::shared().postPanelAnimateIn();
    });

    removeHoverMonitors();
    m_desktop->installMouseMoveMonitors([self = QPointer(this)](QPoint location) {
        if (self)
            self->handleMouseMoved(location);
    });
    m_hasHoverMonitors = true;
    // A pointer that moved on while the panel was being shown (a slow machine takes a while
    // to get here) reached no monitor, and a panel left that way would never hide: that move
    // is taken from where the pointer is now.
    const QPoint pointerNow = m_desktop->mouseLocation();
    if (pointerNow != pointerBeforeShowing)
        handleMouseMoved(pointerNow);
}

void MenuBarPanelManager::hidePanel()
{
    m_isHoverOnly = false;
    m_hasKeyboardFromTray = false;
    m_pendingClickOutsideHide.cancel();
    m_desktop->removeClickOutsideMonitor();
    m_hasClickOutsideMonitor = false;
    removeHoverMonitors();
    m_currentPanelScreen.reset();

    if (!isSignedIn())
        m_userClosedPanelWhileSignedOut = true;

    if (isPanelVisible()) {
        AppBus::shared().postPanelAnimateOut();
        m_pendingOrderOut.cancel();
        m_pendingOrderOut = Scheduler::shared().after(hideOrderOutDelay, this, [this] {
            m_desktop->orderPanelOut();
            for (auto &handle : m_notchHandlePanels)
                handle->orderFront();
        });
        return;
    }
    if (m_desktop->hasPanel())
        m_desktop->orderPanelOut();
    for (auto &handle : m_notchHandlePanels)
        handle->orderFront();
}

void MenuBarPanelManager::resizePanelToFitContent(std::optional<DesktopScreen> screen, bool animated)
{
    if (!m_desktop->hasPanel())
        return;
    std::optional<DesktopScreen> target = screen ? screen : screenUnderMouse();
    if (!target)
        return;
    double height = m_desktop->panelFittingHeight();
    if (!(height > 0))
        height = panelHeight;
    // No taller than the screen leaves room for: the page scrolls inside.
    const QRect room = target->available.isValid() ? target->available : target->geometry;
    const double maximum = room.bottom() + 1 - target->geometry.y();
    if (maximum > 0)
        height = std::min(height, maximum);
    m_desktop->setPanelFrame(panelFrameFor(*target, height), animated);
}

void MenuBarPanelManager::removeHoverMonitors()
{
    m_pendingHideWorkItem.cancel();
    m_pendingHideWorkItem = ScheduledWork();
    m_desktop->removeMouseMoveMonitors();
    m_hasHoverMonitors = false;
}

void MenuBarPanelManager::handleClickOutside(QPoint location)
{
    if (!m_desktop->hasPanel() || m_desktop->panelFrame().contains(location))
        return;
    // The press of a tray click can also reach us after the tray's activation did (two
    // connections, read in either order): it is that click, not one outside.
    if (m_lastStatusItemClick && Scheduler::shared().now() - *m_lastStatusItemClick < clickOutsideDelay)
        return;
    m_pendingClickOutsideHide.cancel();
    m_pendingClickOutsideHide = Scheduler::shared().after(clickOutsideDelay, this, [this] {
        m_pendingClickOutsideHide = ScheduledWork();
        if (!isPanelVisible())
            return;
        if (allPermissionsGranted() || m_desktop->isApplicationActive())
            hidePanel();
    });
}

bool MenuBarPanelManager::isWaitingForUser() const
{
    OltoAgentManager *agent = m_companionManager ? m_companionManager->oltoAgentManager() : nullptr;
    return agent && (agent->pendingConfirmationRequest() || agent->hasPendingUserClickRequest());
}

bool MenuBarPanelManager::closesOnHoverOut() const
{
    return isPanelVisible() && m_isHoverOnly && allPermissionsGranted() && !isWaitingForUser();
}

void MenuBarPanelManager::handlePanelUsed()
{
    if (!isPanelShowing())
        return;
    // The user is in the panel: a click outside that this press was taken for (its report was
    // read after the pointer had moved on), or that left the panel its keyboard, hides nothing.
    m_pendingClickOutsideHide.cancel();
    m_pendingClickOutsideHide = ScheduledWork();
    if (!m_isHoverOnly)
        return;
    m_isHoverOnly = false;
    m_pendingHideWorkItem.cancel();
    m_pendingHideWorkItem = ScheduledWork();
}

void MenuBarPanelManager::handleMouseMoved(QPoint location)
{
    if (!closesOnHoverOut())
        return;
    if (m_desktop->panelFrame().contains(location)) {
        m_pendingHideWorkItem.cancel();
        m_pendingHideWorkItem = ScheduledWork();
        return;
    }
    scheduleHoverHide();
}

void MenuBarPanelManager::scheduleHoverHide()
{
    if (m_pendingHideWorkItem.isActive())
        return;
    m_pendingHideWorkItem = Scheduler::shared().after(hoverOutDismissDelay, this, [this] {
        m_pendingHideWorkItem = ScheduledWork();
        // Used meanwhile, or a confirmation came up: it stays.
        if (closesOnHoverOut() && !m_desktop->panelFrame().contains(m_desktop->mouseLocation()))
            hidePanel();
    });
}

void MenuBarPanelManager::handleResizeNotification()
{
    if (!isPanelShowing())
        return;
    Scheduler::shared().after(0, this, [this] {
        if (isPanelShowing())
            resizePanelToFitContent(m_currentPanelScreen, true);
    });
}

void MenuBarPanelManager::followContentHeight()
{
    if (m_isContentRefitPending)
        return;
    m_isContentRefitPending = true;
    Scheduler::shared().after(0, this, [this] {
        m_isContentRefitPending = false;
        if (isPanelShowing())
            resizePanelToFitContent(m_currentPanelScreen, true);
    });
}

void MenuBarPanelManager::rebuildNotchHandles()
{
    for (auto &handle : m_notchHandlePanels)
        handle->orderOut();
    m_notchHandlePanels.clear();

    const bool panelWasVisible = isPanelVisible();
    for (const DesktopScreen &screen : m_desktop->screens()) {
        auto onTap = [self = QPointer(this), screen] {
            if (!self)
                return;
            if (self->isPanelVisible() && self->m_currentPanelScreen == screen)
                self->hidePanel();
            else
                self->showPanel(screen);
        };
        auto onHoverOpen = [self = QPointer(this), screen] {
            if (self)
                self->showPanel(screen, PanelOpening::hover);
        };
        auto handle = m_desktop->makeNotchHandle(screen, notchHandleFrameFor(screen), onTap, onHoverOpen);
        if (!panelWasVisible)
            handle->orderFront();
        m_notchHandlePanels.push_back(std::move(handle));
    }
}

} // namespace olto
