#pragma once

#include "core/Scheduler.h"
#include "core/ScreenGeometry.h"
#include "overlay/OltoActionToastState.h"
#include "overlay/Spring.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class OltoActionToastPanel;
class OltoSoundPlayer;

// Shows the short confirmations at the top centre of the main display when the companion did
// something for the user (saved a fact, started a track, added an event…): a symbol, a title and
// a subtitle for 4 s, with the task-complete sound. One for the process; GUI thread only.
//
// Timeline of one toast: `show` puts the content in, plays the sound and (when the chip is
// hidden) springs it in on the next turn of the event loop; 4.0 s after the latest show the chip
// eases out in 0.22 s and the window is ordered out 0.3 s after that began. A show within those
// 0.3 s cancels the pending order-out, so its toast stays up for its own 4.0 s.
class OltoActionToastPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr double visibleDuration = 4.0;
    static constexpr double panelWidth = 440;
    static constexpr double panelHeight = 128;
    static constexpr double dismissDuration = 0.22;
    static constexpr double orderOutDelay = 0.3;
    // Time for the panel to open or resize (its frames move over 0.34 s), with a margin.
    static constexpr double panelSettleSeconds = 0.4;
    static Spring entranceSpring() { return {0.42, 0.82}; }

    // Made on first use with the shared sound player, kept until the application object goes.
    static OltoActionToastPresenter &shared();

    explicit OltoActionToastPresenter(OltoSoundPlayer *soundPlayer, QObject *parent = nullptr);
    ~OltoActionToastPresenter() override;

    // The areas (global points) a toast keeps clear of: the notch handles and the open panel hang
    // from the same top centre. The shell hands them in; none by default. A toast on screen moves
    // out of the way when the panel opens or grows.
    using AreasToKeepClear = std::function<QList<GlobalRect>()>;
    void setAreasToKeepClear(AreasToKeepClear areas);

    void show(const QString &iconSystemName, const QString &title, const QString &subtitle);
    // "Added to your calendar" with the summary, and " · " and the start when it parses.
    void showCalendarEvent(const QString &summary, const std::optional<QString> &start);

    // The "Now playing" subtitle: the track, then " · " and the artist when there is one.
    static QString nowPlayingSubtitle(const QString &track, const QString &artist);

    // The start as "ddd, MMM d · h:mm AP" in the default locale and the local time zone; empty
    // when absent or not a date.
    static QString formatEventDate(const std::optional<QString> &start);
    // An internet date-time with a zone ("2026-03-05T14:07:00Z", "…T14:07:00.250+01:00"), or a
    // bare "yyyy-MM-dd" at local midnight.
    static std::optional<QDateTime> parseEventDate(const QString &start);

    OltoActionToastState *state() const { return m_state; }
    // None until the first show.
    OltoActionToastPanel *panel() const { return m_panel.get(); }
    bool hasPendingDismiss() const { return m_dismissWorkItem.isActive(); }
    bool hasPendingOrderOut() const { return m_orderOutWorkItem.isActive(); }

private:
    void makePanel();
    void place();
    // Places a toast on screen again, now and once the panel's own move has ended.
    void placeAgainSoon();
    void scheduleDismiss();
    void dismiss();

    OltoSoundPlayer *m_soundPlayer = nullptr;
    OltoActionToastState *m_state = nullptr;
    std::unique_ptr<OltoActionToastPanel> m_panel;
    ScheduledWork m_dismissWorkItem;
    ScheduledWork m_orderOutWorkItem;
    AreasToKeepClear m_areasToKeepClear;
    ScheduledWork m_placeAgain;
};

} // namespace olto
