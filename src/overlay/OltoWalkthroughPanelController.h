#pragma once

#include "core/Scheduler.h"
#include "overlay/OltoFloatingPanel.h"
#include "overlay/Spring.h"

#include <QObject>
#include <QUrl>
#include <memory>

namespace olto {

class OltoWalkthroughPanelState;

// Shows and hides one walkthrough panel: the panel is built on the first show and kept; each show
// places it 40 points above the centre of the main display's available area and, unless the card
// is already presented, springs the card in on the next turn of the event loop; hide eases the
// card out in 0.22 s and orders the panel out 0.3 s later. A show cancels an order-out still
// pending, so a quick show after a hide stays on screen. Each show begins a new presentation and
// returns its number; a hide names the presentation it ends, so a run that ends after another
// run has shown the same panel leaves that panel alone. GUI thread.
class OltoWalkthroughPanelController : public QObject {
    Q_OBJECT

public:
    static constexpr double lift = 40;
    static constexpr double dismissDuration = 0.22;
    static constexpr double orderOutDelay = 0.3;
    static Spring entranceSpring() { return {0.42, 0.82}; }

    ~OltoWalkthroughPanelController() override;

    QSizeF panelSize() const { return m_panelSize; }
    // The panel's frame for the main display's available area (global points).
    GlobalRect frameOnScreen(const GlobalRect &visibleFrame) const;

    // None until the first show.
    OltoFloatingPanel *panel() const { return m_panel.get(); }
    bool hasPendingOrderOut() const { return m_orderOutWorkItem.isActive(); }

    quint64 show();
    // Does nothing when `presentation` is not the latest show's.
    void hide(quint64 presentation);

protected:
    OltoWalkthroughPanelController(OltoWalkthroughPanelState *state, const QString &title, const QUrl &view,
                                   QSizeF panelSize, QObject *parent);
    // Clears what the previous run highlighted.
    virtual void resetHighlight() = 0;
    OltoWalkthroughPanelState *panelState() const { return m_state; }

private:
    void makePanel();

    OltoWalkthroughPanelState *m_state = nullptr;
    QString m_title;
    QUrl m_view;
    QSizeF m_panelSize;
    std::unique_ptr<OltoFloatingPanel> m_panel;
    ScheduledWork m_orderOutWorkItem;
    quint64 m_presentation = 0;
};

} // namespace olto
