#pragma once

#include "agent/AgentTaskResult.h"
#include "core/Scheduler.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUuid>
#include <functional>

class QPropertyAnimation;
class QQuickView;

namespace olto {

class AgentResultCardModel;

// The floating window of one result card: made on first show, frameless, above other windows on
// every workspace, never taking focus; its top-right corner pinned 12 from the right and
// 8 + 64 · stackIndex below the top of the available area of the screen under the pointer. An
// expanded card that the pointer leaves shrinks to a bubble 0.6 s after the first move outside.
// GUI thread only.
class AgentResultPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRect panelGeometry READ panelGeometry WRITE setPanelGeometry)

public:
    static constexpr int expandedWidth = 340;
    static constexpr int expandedHeight = 232;
    static constexpr int collapsedSize = 88;
    static constexpr int rightGap = 12;
    static constexpr int topGap = 8;
    static constexpr int stackStep = 64;
    static constexpr double animationDuration = 0.34;
    // Without a platform source of pointer motion, the pointer is read this often, and only
    // while an expanded card is on screen.
    static constexpr double pointerPollInterval = 0.03;

    explicit AgentResultPanelController(std::function<void(QUuid)> onFollowUp, QObject *parent = nullptr);
    ~AgentResultPanelController() override;

    AgentResultCardModel *model() const { return m_model; }
    QQuickView *panel() const { return m_panel; }
    double collapseDelay() const { return m_collapseDelay; }
    int stackIndex() const { return m_stackIndex; }
    void setStackIndex(int index) { m_stackIndex = index; }
    // Called at the end of dismiss.
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }

    // Fills the model, expands, makes the window on first use, places it without animation,
    // shows it without activating anything and watches the pointer afresh.
    void show(const AgentTaskResult &result, const QColor &accent);
    // Sizes and places the window for a state at its slot, on the screen under the pointer.
    void positionPanel(bool expanded, bool animated);
    // The user opened this card (from the saved tasks): it takes the keyboard, so its buttons
    // answer keys at once. A card that appears by itself leaves the keyboard where it is.
    void takeKeyboard();
    void dismiss();
    void removeMouseMonitors();
    Q_INVOKABLE void expand();
    void collapse();
    // The hover check of one pointer move.
    void handleMouseMoved();
    void scheduleCollapse();

    // The view's three actions: the follow-up button (only with a result), the close button, and
    // the bubble's hover or click.
    Q_INVOKABLE void followUp();
    Q_INVOKABLE void done() { dismiss(); }

    bool isPanelVisible() const;
    bool isCollapsePending() const { return m_pendingCollapseWorkItem.isActive(); }
    bool isWatchingPointer() const { return m_isWatchingPointer; }
    bool isBobbing() const { return m_bobTicks.isActive(); }
    // How many cards watch the pointer, and whether their one watch reads platform motion events
    // (else it polls); all expanded cards share it.
    static int pointerWatcherCount();
    static bool isPointerWatchEventDriven();
    // Where that watch last saw the pointer move to.
    static QPoint lastPointerSeen();
    // The move under way (tests finish it at once).
    QPropertyAnimation *frameAnimation() const { return m_frameAnimation; }

    // The frame of a slot in Qt's global coordinates (y down) within an available area.
    static QRect frameFor(const QRect &availableArea, bool expanded, int stackIndex);
    // The window's easing: a cubic Bézier through (0.2, 0.9) and (0.3, 1.0).
    static QEasingCurve frameEasing();

    QRect panelGeometry() const;
    void setPanelGeometry(const QRect &frame);

private:
    bool makePanel();
    void installMouseMonitors();
    void updatePointerPoll();
    void updateBobTicks();
    void bobStep();
    bool isPointerInsidePanel() const;

    AgentResultCardModel *m_model = nullptr;
    std::function<void(QUuid)> m_onFollowUp;
    std::function<void()> m_onDismiss;
    QQuickView *m_panel = nullptr;
    // A released window still waiting for its deferred deletion: it draws this controller's model,
    // so it never outlives the controller.
    QPointer<QQuickView> m_releasedPanel;
    QPropertyAnimation *m_frameAnimation = nullptr;
    // Both monitors of the pointer are one watch here: installed by show, removed by
    // removeMouseMonitors; the poll runs only while the card is expanded and on screen.
    bool m_isMouseMonitorInstalled = false;
    bool m_isWatchingPointer = false;
    ScheduledWork m_bobTicks;
    ScheduledWork m_pendingCollapseWorkItem;
    double m_collapseDelay = 0.6;
    int m_stackIndex = 0;
};

} // namespace olto
