#pragma once

#include "core/Scheduler.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "shell/PanelDesktop.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <array>

class QQmlEngine;
class QScreen;
class QQuickView;
class QMenu;
class QSystemTrayIcon;
class QVariantAnimation;

namespace olto {

class AccountPresence;
class AuthManager;
class CompanionManager;
class CompanionPanelViewModel;
class SpotifyNowPlayingManager;
class XInputButtonMonitor;
class XInputPointerMonitor;

// The tray panel's desktop on X11 with Qt: a QSystemTrayIcon, a frameless always-on-top Qt Quick
// window for the panel and one for each notch handle. The panel opens without taking the keyboard
// (unless asked to, as a tray click does) and takes it when the user clicks into it. Pointer moves come from XInput2 raw motion
// while a monitor is installed (sampled only where the display lacks XInput2); a press anywhere
// comes from XInput2 raw button events, and the panel losing activation counts as one too. The panel window follows its content's height, and
// without a compositing manager the windows are shaped to their outlines, since their transparent
// parts would show black.
class QtPanelDesktop : public QObject, public PanelDesktop {
    Q_OBJECT

public:
    static constexpr double pointerSampleIntervalSeconds = 0.05;
    static constexpr double frameAnimationSeconds = 0.34;
    // The panel chrome's outline (OltoPanelBackground's radii), for the window shape.
    static constexpr double panelTopFlareRadius = 24;
    static constexpr double panelBottomRadius = 36;
    static constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

    QtPanelDesktop(CompanionManager *companionManager, AccountPresence *account, AuthManager *authManager,
                   QObject *parent = nullptr);
    ~QtPanelDesktop() override;

    // The now-playing source the panel view gets (the panel manager owns it).
    void setNowPlaying(SpotifyNowPlayingManager *nowPlaying) { m_nowPlaying = nowPlaying; }

    QList<DesktopScreen> screens() const override;
    std::optional<DesktopScreen> primaryScreen() const override;
    QPoint mouseLocation() const override;
    bool isApplicationActive() const override;
    void setScreensChangedHandler(std::function<void()> handler) override;
    void setUpStatusItem(std::function<void()> onClick, std::function<void()> onOpen) override;
    std::optional<DesktopScreen> statusItemScreen() const override;
    void makePanel() override;
    bool hasPanel() const override;
    bool isPanelVisible() const override;
    bool isPanelActive() const override;
    QRect panelFrame() const override;
    double panelFittingHeight() override;
    void setContentHeightChangedHandler(std::function<void()> handler) override;
    void setPanelFrame(const QRect &frame, bool animated) override;
    void bringPanelFront(bool takesKeyboard) override;
    void setPanelUsedHandler(std::function<void()> handler) override;
    void setPanelKeyboardLostHandler(std::function<void()> handler) override;
    void orderPanelOut() override;
    std::unique_ptr<NotchHandleWindow> makeNotchHandle(const DesktopScreen &screen, const QRect &frame,
                                                       std::function<void()> onTap,
                                                       std::function<void()> onHoverOpen) override;
    void installClickOutsideMonitor(std::function<void(QPoint)> handler) override;
    void removeClickOutsideMonitor() override;
    void installMouseMoveMonitors(std::function<void(QPoint)> handler) override;
    void removeMouseMoveMonitors() override;

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QQuickView *panelWindow() const { return m_panel; }
    QQmlEngine *engine() const { return m_engine; }
    static DesktopScreen describe(QScreen *screen);
    // Whether a compositing manager runs on the display (windows can then be translucent).
    static bool hasCompositingManager();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the keyboard on the panel's first control unless one of its controls has it already.
    void focusFirstControl();
    // Puts the keyboard on the control the shown view names for it (the sign-in's e-mail field)
    // while the panel has the keyboard and none of the view's controls has it. False when the
    // shown view names none.
    bool focusInitialControlOfShownView();
    void watchScreen(QScreen *screen);
    void takeKeyboardForClick();
    void schedulePanelMaskUpdate();
    // Asks again for the panel's frame when the window reports another size once it has stopped.
    void keepPanelFrame(QSize reported);
    void updatePanelMask();

    QPointer<CompanionManager> m_companionManager;
    QPointer<AccountPresence> m_account;
    QPointer<AuthManager> m_authManager;
    QPointer<SpotifyNowPlayingManager> m_nowPlaying;
    QQmlEngine *m_engine = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    QQuickView *m_panel = nullptr;
    CompanionPanelViewModel *m_panelModel = nullptr;
    QVariantAnimation *m_frameAnimation = nullptr;
    // The frame last asked for, and how many more times a lost resize may be asked for again.
    QRect m_wantedPanelFrame;
    int m_panelFrameRequestsLeft = 0;
    static constexpr int panelFrameRequestsPerChange = 3;
    std::function<void()> m_screensChanged;
    std::function<void(QPoint)> m_clickOutside;
    std::function<void(QPoint)> m_mouseMoved;
    ScheduledWork m_pointerSampler;
    QPoint m_lastPointer;
    XInputPointerMonitor *m_pointerMonitor = nullptr;
    // Panel root: presses anywhere, for the click-outside rule.
    XInputButtonMonitor *m_buttonMonitor = nullptr;
    std::function<void()> m_contentHeightChanged;
    std::function<void()> m_panelUsed;
    std::function<void()> m_panelKeyboardLost;
    bool m_isPanelMaskUpdatePending = false;
    // The panel has had the keyboard since it was last put on screen: only then does losing it
    // mean someone went elsewhere.
    bool m_hasBeenActiveSinceShown = false;
    // The server times of the last presses Qt handed the panel.
    std::array<quint64, 4> m_panelPressTimes{};
    size_t m_nextPanelPressTime = 0;
};

} // namespace olto
