#pragma once

#include "shell/PanelDesktop.h"

#include <QStringList>
#include <memory>

namespace olto::test {

// Screens, pointer, windows and monitors of the tray panel, all in memory. `log` records the
// window operations in order so tests can check sequences.
class FakePanelDesktop : public PanelDesktop {
public:
    struct Handle : NotchHandleWindow {
        Handle(FakePanelDesktop *desktop, DesktopScreen screen, QRect frame, std::function<void()> tap,
               std::function<void()> hover)
            : desktop(desktop), screen(std::move(screen)), frame(frame), onTap(std::move(tap)),
              onHoverOpen(std::move(hover)) {}
        ~Handle() override { desktop->liveHandles.removeOne(this); }
        void orderFront() override { isVisible = true; }
        void orderOut() override { isVisible = false; }
        FakePanelDesktop *desktop;
        DesktopScreen screen;
        QRect frame;
        std::function<void()> onTap, onHoverOpen;
        bool isVisible = false;
    };

    // State the test sets.
    QList<DesktopScreen> screenList;
    std::optional<DesktopScreen> primary;
    QPoint mouse;
    bool applicationActive = false;
    std::optional<DesktopScreen> trayScreen;
    double fittingHeight = 420;

    // What the manager did.
    bool panelMade = false;
    bool panelVisible = false;
    QRect frame;
    bool lastFrameAnimated = false;
    int makePanelCount = 0;
    int bringFrontCount = 0;
    QStringList log;
    QList<Handle *> liveHandles;
    std::function<void()> statusItemClick;
    std::function<void()> statusItemOpen;
    std::function<void()> screensChanged;
    std::function<void(QPoint)> clickMonitor;
    std::function<void(QPoint)> moveMonitor;
    std::function<void()> onBringFront; // what happens while the panel is being shown
    std::function<void()> panelUsed;    // the user pressing or typing in the panel
    std::function<void()> keyboardLost;
    bool hasKeyboard = false;

    QList<DesktopScreen> screens() const override { return screenList; }
    std::optional<DesktopScreen> primaryScreen() const override { return primary; }
    QPoint mouseLocation() const override { return mouse; }
    bool isApplicationActive() const override { return applicationActive; }
    void setScreensChangedHandler(std::function<void()> handler) override { screensChanged = std::move(handler); }
    void setUpStatusItem(std::function<void()> onClick, std::function<void()> onOpen) override
    {
        statusItemClick = std::move(onClick);
        statusItemOpen = std::move(onOpen);
    }
    std::optional<DesktopScreen> statusItemScreen() const override { return trayScreen; }

    void makePanel() override
    {
        panelMade = true;
        ++makePanelCount;
        log << QStringLiteral("makePanel");
    }
    bool hasPanel() const override { return panelMade; }
    bool isPanelVisible() const override { return panelVisible; }
    bool isPanelActive() const override { return panelVisible && hasKeyboard; }
    QRect panelFrame() const override { return frame; }
    double panelFittingHeight() override { return fittingHeight; }
    void setPanelFrame(const QRect &f, bool animated) override
    {
        frame = f;
        lastFrameAnimated = animated;
        log << QStringLiteral("frame%1").arg(animated ? QStringLiteral(" animated") : QString());
    }
    void bringPanelFront(bool takesKeyboard) override
    {
        panelVisible = true;
        ++bringFrontCount;
        hasKeyboard = hasKeyboard || takesKeyboard;
        log << (takesKeyboard ? QStringLiteral("front with keyboard") : QStringLiteral("front"));
        if (onBringFront)
            onBringFront();
    }
    void setPanelUsedHandler(std::function<void()> handler) override { panelUsed = std::move(handler); }
    void setPanelKeyboardLostHandler(std::function<void()> handler) override { keyboardLost = std::move(handler); }
    void orderPanelOut() override
    {
        panelVisible = false;
        hasKeyboard = false;
        log << QStringLiteral("out");
    }
    std::unique_ptr<NotchHandleWindow> makeNotchHandle(const DesktopScreen &screen, const QRect &f,
                                                       std::function<void()> onTap,
                                                       std::function<void()> onHoverOpen) override
    {
        auto handle = std::make_unique<Handle>(this, screen, f, std::move(onTap), std::move(onHoverOpen));
        liveHandles << handle.get();
        return handle;
    }
    void installClickOutsideMonitor(std::function<void(QPoint)> handler) override { clickMonitor = std::move(handler); }
    void removeClickOutsideMonitor() override { clickMonitor = nullptr; }
    void installMouseMoveMonitors(std::function<void(QPoint)> handler) override { moveMonitor = std::move(handler); }
    void removeMouseMoveMonitors() override { moveMonitor = nullptr; }

    // Test helpers.
    void moveMouse(QPoint to)
    {
        mouse = to;
        if (moveMonitor)
            moveMonitor(to);
    }
    // Another window takes the keyboard from the shown panel.
    void loseKeyboard()
    {
        if (!hasKeyboard)
            return;
        hasKeyboard = false;
        if (keyboardLost)
            keyboardLost();
    }
    void clickElsewhere(QPoint at)
    {
        mouse = at;
        if (clickMonitor)
            clickMonitor(at);
    }
    int visibleHandleCount() const
    {
        int n = 0;
        for (Handle *h : liveHandles)
            n += h->isVisible ? 1 : 0;
        return n;
    }
    Handle *handleOn(const QString &screenName) const
    {
        for (Handle *h : liveHandles)
            if (h->screen.name == screenName)
                return h;
        return nullptr;
    }
};

} // namespace olto::test
