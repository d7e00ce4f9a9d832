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

// The set of full-screen overlays, one per display, that the companion draws on: shown for a
// list of screens, removed at once, or faded out. A set being faded out belongs to its fade
// alone: `show` and `hide` neither see nor stop it. GUI thread only.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    // How often the overlays put themselves back on top of windows raised over them.
    static constexpr double restackInterval = 1.0;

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

private:
    void restack();

    QList<QPointer<OverlayWindow>> m_overlayWindows;
    QList<QPointer<QScreen>> m_overlayScreens;
    QList<QPointer<OverlayWindow>> m_fadingWindows; // removed with the manager if it goes first
    int m_fadingSets = 0;
    OverlayCompanion *m_companion = nullptr;
    ScheduledWork m_restackTimer;
    BlueCursorView::PointerSource m_pointer;
    BlueCursorView::RandomSource m_random;
    std::optional<QString> m_reportedProblem;
};

} // namespace olto
