#pragma once

#include "core/Scheduler.h"
#include "overlay/BlueCursorView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

class QScreen;

namespace olto {

class OverlayCompanion;
class OverlayWindow;
class X11StackingMonitor;
class XInputPointerMonitor;

// The set of full-screen overlays, one per display, that the companion draws on: shown for a
// list of screens, removed at once, or faded out. A set being faded out belongs to its fade
// alone: `show` and `hide` neither see nor stop it. GUI thread only.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    // How often the overlays put themselves back on top of windows raised over them, where the
    // desktop cannot tell when that happens.
    static constexpr double restackInterval = 1.0;
    static constexpr double minRestackSpacing = 0.1;
    // How often the pointer is read where the desktop reports no motion.
    static constexpr double pointerPollInterval = BlueCursorView::followInterval;

    explicit OverlayWindowManager(QObject *parent = nullptr);
    ~OverlayWindowManager() override;

    // Replaces whatever is shown by one overlay per screen, in order. Shows nothing, with one
    // warning line, where transparent windows cannot be kept off the desktop.
    void show(const QList<QScreen *> &screens, OverlayCompanion *companion);
    // Removes every shown overlay at once.
    void hide();
    // Takes the shown overlays at once, fades them to transparent over `duration` seconds with
    // an ease-in, then removes them.
    void fadeOut(double duration);

    QList<OverlayWindow *> overlayWindows() const;
    // The screens covered now, in the order given to `show` (a screen that went away is dropped).
    QList<QScreen *> overlayScreens() const;
    bool isFadingOut() const { return m_fadingSets > 0; }
    // The companion the shown overlays draw; none while nothing is shown.
    OverlayCompanion *companion() const { return m_companion; }

    // Tests: what the next `show` gives each cursor view instead of the real pointer and randomness.
    void setCursorSources(BlueCursorView::PointerSource pointer, BlueCursorView::RandomSource random);
    // The shown cursors hear of the pointer from the desktop's motion events (nothing runs while
    // it rests); false while nothing is shown, or where they must read it on a timer instead.
    bool isPointerEventDriven() const;

private:
    void restack();
    // Puts the overlays back on top when another window was mapped or raised: as it happens where
    // the desktop reports it, else on a timer.
    void watchStacking();
    void restackSoon();
    // Shown and fading windows alike.
    QList<OverlayWindow *> followingWindows() const;
    // Runs the pointer's motion feed while some cursor follows it, and only then.
    void updatePointerFeed();
    void pointerMoved(GlobalPoint pointer);

    QList<QPointer<OverlayWindow>> m_overlayWindows;
    QList<QPointer<QScreen>> m_overlayScreens;
    QList<QPointer<OverlayWindow>> m_fadingWindows; // removed with the manager if it goes first
    int m_fadingSets = 0;
    OverlayCompanion *m_companion = nullptr;
    ScheduledWork m_restackTimer;
    X11StackingMonitor *m_stackingMonitor;
    ScheduledWork m_pendingRestack;
    double m_lastRestackTime = -1e9;
    XInputPointerMonitor *m_pointerMonitor;
    ScheduledWork m_pointerPoll;
    BlueCursorView::PointerSource m_pointer;
    BlueCursorView::RandomSource m_random;
    std::optional<QString> m_reportedProblem;
};

} // namespace olto
