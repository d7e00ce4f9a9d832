#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

// A display as the tray panel sees it: its name and its geometry in the window system's
// coordinates (top-left origin, y down), which is what windows are placed in.
struct DesktopScreen {
    QString name;
    QRect geometry;
    // Without the panels and docks that reserve space (empty: the whole geometry).
    QRect available;
    bool operator==(const DesktopScreen &) const = default;
};

// One notch handle window.
class NotchHandleWindow {
public:
    virtual ~NotchHandleWindow() = default;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// The windows, screens, pointer and event monitors behind the tray panel, so the panel's rules
// run the same on the real desktop and on fakes.
class PanelDesktop {
public:
    virtual ~PanelDesktop() = default;

    // Screens in the system's order; the primary one; where the pointer is; whether our app is active.
    virtual QList<DesktopScreen> screens() const = 0;
    virtual std::optional<DesktopScreen> primaryScreen() const = 0;
    virtual QPoint mouseLocation() const = 0;
    virtual bool isApplicationActive() const = 0;
    virtual void setScreensChangedHandler(std::function<void()> handler) = 0;

    // The tray item: a click toggles the panel, its menu opens it or quits the app; the screen
    // its icon is on, when the tray tells.
    virtual void setUpStatusItem(std::function<void()> onClick, std::function<void()> onOpen) = 0;
    virtual std::optional<DesktopScreen> statusItemScreen() const = 0;

    // The panel window: made once, then shown and hidden.
    virtual void makePanel() = 0;
    virtual bool hasPanel() const = 0;
    virtual bool isPanelVisible() const = 0;
    virtual QRect panelFrame() const = 0;
    // Lays the content out and answers the height it wants (0 or less when it cannot tell).
    virtual double panelFittingHeight() = 0;
    // Called whenever the content's own height changes (an error line, steps appearing, the
    // compact home turning wide), so the window can follow without a page change.
    virtual void setContentHeightChangedHandler(std::function<void()> handler) { Q_UNUSED(handler); }
    // Animated frames move over 0.34 s on the cubic curve (0.2, 0.9), (0.3, 1.0).
    virtual void setPanelFrame(const QRect &frame, bool animated) = 0;
    // Fully opaque and in front of every other app. With `takesKeyboard` the panel also gets the
    // keyboard focus (a shown panel gets it at once); without, it leaves the focus where it is
    // until the user clicks into it.
    virtual void bringPanelFront(bool takesKeyboard) = 0;
    // Whether the shown panel has the keyboard focus now.
    virtual bool isPanelActive() const = 0;
    // Called when the user uses the shown panel: a press in it, a key typed into it, or a text
    // field in it taking the focus.
    virtual void setPanelUsedHandler(std::function<void()> handler) { Q_UNUSED(handler); }
    // Called when the shown panel loses the keyboard it has had since it was last put on screen.
    virtual void setPanelKeyboardLostHandler(std::function<void()> handler) { Q_UNUSED(handler); }
    virtual void orderPanelOut() = 0;

    virtual std::unique_ptr<NotchHandleWindow> makeNotchHandle(const DesktopScreen &screen, const QRect &frame,
                                                               std::function<void()> onTap,
                                                               std::function<void()> onHoverOpen) = 0;

    // Button presses anywhere (other apps, the desktop background, the panel itself), with the
    // pointer location; the rule decides what lies outside.
    virtual void installClickOutsideMonitor(std::function<void(QPoint)> handler) = 0;
    virtual void removeClickOutsideMonitor() = 0;
    // Pointer moves anywhere.
    virtual void installMouseMoveMonitors(std::function<void(QPoint)> handler) = 0;
    virtual void removeMouseMoveMonitors() = 0;
};

} // namespace olto
