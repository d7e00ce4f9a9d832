#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QScreen;

namespace olto {

// The set of full-screen overlays, one per display, that the companion draws on: shown for a
// list of screens, removed at once, or faded out. `companion` is the object whose published
// state the overlays draw; it is only handed on, never looked into here. GUI thread only.
class OverlayWindowManager : public QObject {
    Q_OBJECT
public:
    explicit OverlayWindowManager(QObject *parent = nullptr);
    ~OverlayWindowManager() override;

    // Replaces whatever is shown (a fade under way included) by one overlay per screen, in order.
    void show(const QList<QScreen *> &screens, QObject *companion);
    // Removes every overlay at once.
    void hide();
    // Fades every overlay out over `duration` seconds, then removes them.
    void fadeOut(double duration);

    // The screens covered now, in the order given to `show` (a screen that went away is dropped).
    QList<QScreen *> overlayScreens() const;
    bool isFadingOut() const { return m_fadeWork.isActive(); }
    QObject *companion() const { return m_companion; }

private:
    QList<QPointer<QScreen>> m_overlayScreens;
    QPointer<QObject> m_companion;
    ScheduledWork m_fadeWork;
};

} // namespace olto
