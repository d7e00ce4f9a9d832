#pragma once

#include "core/Scheduler.h"
#include "shell/PanelDesktop.h"

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace olto {

class AccountPresence;
class CompanionManager;
class SpotifyNowPlayingManager;

// Everything through which the user reaches the companion without speaking: the tray item, the
// panel hanging from the top edge of a display, and one notch handle per display while the
// panel is hidden. The rules live here; the windows behind them are the PanelDesktop's.
class MenuBarPanelManager : public QObject {
    Q_OBJECT

public:
    // Who asked for the panel. Only a panel that hover alone opened closes again by itself when
    // the pointer leaves it, and only until the user uses it; everything else stays until the
    // user closes it (close button, Escape, the tray, a click outside).
    enum class PanelOpening {
        hover,      // the pointer resting on a notch handle
        request,    // the app itself (launch, onboarding, a confirmation, a step) or a handle tap
        statusItem, // a tray click or the tray menu: the user asking for Olto, so it takes the keyboard
    };

    static constexpr double hoverOutDismissDelay = 1.0;
    static constexpr double notchHandlePanelWidth = 460;
    static constexpr double notchHandlePanelHeight = 36;
    static constexpr double panelWidth = 760;
    static constexpr double panelHeight = 300;
    static constexpr double launchShowDelay = 0.3;
    static constexpr double clickOutsideDelay = 0.3;
    static constexpr double hideOrderOutDelay = 0.28;
    static constexpr double firstNotchHandlesDelay = 0.4;

    MenuBarPanelManager(CompanionManager *companionManager, AccountPresence *account,
                        std::unique_ptr<PanelDesktop> desktop, QObject *parent = nullptr);
    ~MenuBarPanelManager() override;

    // Asks for the panel 0.3 s later, unless the user closed it while signed out.
    virtual void showPanelOnLaunch();
    // Shows the panel on `screen`, or on the screen under the pointer. A panel already shown
    // there stays as it is, but keeps to the stronger of its two openings.
    void showPanel(std::optional<DesktopScreen> screen = std::nullopt, PanelOpening opening = PanelOpening::request);
    // Shows the panel where a click on the tray item would.
    void showPanelAtStatusItem();
    void hidePanel();
    // A tray click hides a panel that has the user's keyboard (the tray gave it, or the user
    // clicked into it). Any other shown panel, such as one Olto opened itself for a
    // confirmation, a guided step or signing in, takes the keyboard instead, in place.
    void statusItemClicked();

    // "pindleShowPanel": the signed-out rule, at once.
    void handleShowPanelNotification();
    // "oltoPanelResize": fit the visible panel to its page.
    void handleResizeNotification();
    void rebuildNotchHandles();

    bool isPanelVisible() const;
    // The shown panel has the keyboard because the user gave it: the tray did (and the keyboard
    // has not gone elsewhere since), or the user clicked into it.
    bool hasUsersKeyboard() const
    {
        return isPanelVisible() && (m_hasKeyboardFromTray || m_desktop->isPanelActive());
    }
    // Whether the shown panel closes by itself when the pointer leaves it.
    bool closesOnHoverOut() const;
    std::optional<DesktopScreen> currentPanelScreen() const { return m_currentPanelScreen; }
    bool userClosedPanelWhileSignedOut() const { return m_userClosedPanelWhileSignedOut; }
    int notchHandleCount() const { return int(m_notchHandlePanels.size()); }
    SpotifyNowPlayingManager *spotifyNowPlaying() const { return m_spotifyNowPlaying; }
    PanelDesktop &desktop() const { return *m_desktop; }

    // The panel's frame on `screen` for a content height: 760 wide, centred, top on the screen's top.
    static QRect panelFrameFor(const DesktopScreen &screen, double height);
    static QRect notchHandleFrameFor(const DesktopScreen &screen);

private:
    std::optional<DesktopScreen> screenUnderMouse() const;
    void resizePanelToFitContent(std::optional<DesktopScreen> screen, bool animated);
    void removeHoverMonitors();
    void handleClickOutside(QPoint location);
    void handleMouseMoved(QPoint location);
    void scheduleHoverHide();
    // The user clicked into the panel, typed into it, or a field in it took the focus.
    void handlePanelUsed();
    // A command confirmation or a guided step waits for the user in the panel.
    bool isWaitingForUser() const;
    void applySignedOutRule();
    bool isSignedIn() const;
    bool allPermissionsGranted() const;

    CompanionManager *m_companionManager;
    AccountPresence *m_account;
    std::unique_ptr<PanelDesktop> m_desktop;
    SpotifyNowPlayingManager *m_spotifyNowPlaying;
    std::vector<std::unique_ptr<NotchHandleWindow>> m_notchHandlePanels;
    std::optional<DesktopScreen> m_currentPanelScreen;
    ScheduledWork m_pendingHideWorkItem;
    ScheduledWork m_pendingOrderOut;
    bool m_hasClickOutsideMonitor = false;
    bool m_hasHoverMonitors = false;
    bool m_userClosedPanelWhileSignedOut = false;
    // Opened by hover alone and not used since: the only panel that hover-out closes.
    bool m_isHoverOnly = false;
    bool m_hasKeyboardFromTray = false;
    // The hide that a press outside the panel asks for, a moment later. A press on the tray's
    // icon is one too (the tray is another program's window), and the tray's own activation
    // that follows it decides instead.
    ScheduledWork m_pendingClickOutsideHide;
    std::optional<double> m_lastStatusItemClick;
    // When the shown panel last lost the keyboard it had.
    std::optional<double> m_keyboardLostAt;
    // Gives the shown panel the keyboard where it is, as the user's.
    void giveShownPanelTheKeyboard();
    // Panel root: the window follows the content's height, once per event-loop turn.
    void followContentHeight();
    bool m_isContentRefitPending = false;
    // Panel dismissal: a panel fading out keeps its frame until it is ordered out.
    bool isPanelShowing() const;
};

} // namespace olto
