#include "agent/AgentResultPanelController.h"

#include "agent/AgentQml.h"
#include "agent/AgentResultCardModel.h"
#include "app/Theme.h"
#include "core/ConsoleLine.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/WindowActivation.h"
#include "platform/linux/XInputPointerMonitor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace olto {

namespace {
// One engine draws every card of the process: cheaper than one each, and an engine that goes
// while others still use the same compiled view takes shared type data with it on Qt 6.4.
QQmlEngine *cardEngine()
{
    static QPointer<QQmlEngine> engine;
    if (!engine) {
        engine = new QQmlEngine(QCoreApplication::instance());
        AgentQml::prepareEngine(*engine);
    }
    return engine;
}
// The one watch of the pointer that every expanded card shares: the platform's motion events
// where there are some (nothing wakes the process while the pointer rests), else one poll of
// the pointer for all cards. It runs only while a card is watching.
class SharedPointerWatch : public QObject {
public:
    static SharedPointerWatch &shared()
    {
        if (!s_watch)
            s_watch = new SharedPointerWatch(QCoreApplication::instance());
        return *s_watch;
    }
    // None once the application has gone (a card released after it does nothing here).
    static SharedPointerWatch *existing() { return s_watch; }

    void add(AgentResultPanelController *card)
    {
        if (m_cards.contains(card))
            return;
        m_cards.append(card);
        if (m_cards.size() == 1)
            start();
    }
    void remove(AgentResultPanelController *card)
    {
        if (!m_cards.removeAll(card) || !m_cards.isEmpty())
            return;
        m_monitor.stop();
        m_poll.cancel();
        m_poll = {};
    }
    int count() const { return int(m_cards.size()); }
    QPoint lastPointer() const { return m_lastPointer; }
    bool isEventDriven() const { return m_monitor.isRunning(); }

private:
    explicit SharedPointerWatch(QObject *parent) : QObject(parent)
    {
        connect(&m_monitor, &XInputPointerMonitor::pointerMoved, this, [this](QPoint location) {
            m_lastPointer = location;
            moved();
        });
    }

    void start()
    {
        if (FloatingWindowSupport::isOnX11() && m_monitor.start())
            return;
        // Only a move counts: a card shown under a still pointer stays expanded.
        m_lastPointer = QCursor::pos();
        m_poll = Scheduler::shared().every(AgentResultPanelController::pointerPollInterval, this, [this] {
            const QPoint pointer = QCursor::pos();
            if (pointer == m_lastPointer)
                return;
            m_lastPointer = pointer;
            moved();
        });
    }
    void moved()
    {
        // A card may stop watching (collapse) while the others hear of the move.
        const QList<AgentResultPanelController *> cards = m_cards;
        for (AgentResultPanelController *card : cards) {
            if (m_cards.contains(card))
                card->handleMouseMoved();
        }
    }

    static inline QPointer<SharedPointerWatch> s_watch;
    QList<AgentResultPanelController *> m_cards;
    XInputPointerMonitor m_monitor;
    ScheduledWork m_poll;
    QPoint m_lastPointer;
};
} // namespace

int AgentResultPanelController::pointerWatcherCount()
{
    return SharedPointerWatch::shared().count();
}

QPoint AgentResultPanelController::lastPointerSeen()
{
    return SharedPointerWatch::shared().lastPointer();
}

bool AgentResultPanelController::isPointerWatchEventDriven()
{
    return SharedPointerWatch::shared().isEventDriven();
}

AgentResultPanelController::AgentResultPanelController(std::function<void(QUuid)> onFollowUp, QObject *parent)
    : QObject(parent), m_model(new AgentResultCardModel(this)), m_onFollowUp(std::move(onFollowUp)),
      m_frameAnimation(new QPropertyAnimation(this, "panelGeometry", this))
{
    m_frameAnimation->setDuration(int(animationDuration * 1000));
    m_frameAnimation->setEasingCurve(frameEasing());
}

AgentResultPanelController::~AgentResultPanelController()
{
    if (SharedPointerWatch *watch = SharedPointerWatch::existing(); watch && m_isWatchingPointer)
        watch->remove(this);
    m_frameAnimation->stop();
    delete m_panel;
    delete m_releasedPanel;
}

QEasingCurve AgentResultPanelController::frameEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QRect AgentResultPanelController::frameFor(const QRect &availableArea, bool expanded, int stackIndex)
{
    const int width = expanded ? expandedWidth : collapsedSize;
    const int height = expanded ? expandedHeight : collapsedSize;
    const int right = availableArea.x() + availableArea.width();
    return QRect(right - rightGap - width, availableArea.y() + topGap + stackStep * stackIndex, width, height);
}

QRect AgentResultPanelController::panelGeometry() const
{
    return m_panel ? m_panel->geometry() : QRect();
}

void AgentResultPanelController::setPanelGeometry(const QRect &frame)
{
    if (m_panel)
        m_panel->setGeometry(frame);
}

bool AgentResultPanelController::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

bool AgentResultPanelController::makePanel()
{
    auto *panel = new QQuickView(cardEngine(), nullptr);
    panel->setTitle(QStringLiteral("Olto agent result"));
    panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint
                    | Qt::WindowDoesNotAcceptFocus);
    // Read by Qt's X11 window on show: a user time of 0 tells the window manager not to focus it.
    panel->setProperty("_q_showWithoutActivating", true);
    FloatingWindowSupport::addAlphaChannel(panel);
    panel->setColor(Qt::transparent);
    panel->setResizeMode(QQuickView::SizeRootObjectToView);
    Theme::shared().applyControlsPalette(panel->contentItem());
    panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)},
                                 {QStringLiteral("actions"), QVariant::fromValue<QObject *>(this)}});
    panel->setSource(AgentQml::viewUrl(QStringLiteral("AgentResultCardView")));
    QQuickItem *root = panel->rootObject();
    if (panel->status() != QQuickView::Ready || !root) {
        for (const QQmlError &error : panel->errors())
            consoleLine(QStringLiteral("⚠️ AgentResultPanelController: ") + error.toString());
        delete panel;
        return false;
    }
    panel->resize(expandedWidth, expandedHeight);
    m_panel = panel;
    return true;
}

void AgentResultPanelController::show(const AgentTaskResult &result, const QColor &accent)
{
    m_model->setResult(result);
    m_model->setAccentColor(accent);
    m_model->setIsExpanded(true);
    if (!m_panel && !makePanel())
        return;
    positionPanel(true, false);
    if (!m_panel->isVisible()) {
        FloatingWindowSupport::prepareFloatingPanel(m_panel);
        m_panel->show();
    }
    if (FloatingWindowSupport::isOnX11())
        m_panel->raise();
    removeMouseMonitors();
    installMouseMonitors();
    updateBobTicks();
}

void AgentResultPanelController::positionPanel(bool expanded, bool animated)
{
    if (!m_panel)
        return;
    // Chosen anew on every call, so the card follows the pointer to another screen.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect frame = frameFor(available, expanded, m_stackIndex);
    m_frameAnimation->stop();
    if (animated && m_panel->isVisible()) {
        m_frameAnimation->setStartValue(panelGeometry());
        m_frameAnimation->setEndValue(frame);
        m_frameAnimation->start();
    } else {
        setPanelGeometry(frame);
    }
}

void AgentResultPanelController::takeKeyboard()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->setFlags(m_panel->flags() & ~Qt::WindowDoesNotAcceptFocus);
    activateOwnWindow(m_panel);
}

void AgentResultPanelController::dismiss()
{
    removeMouseMonitors();
    m_bobTicks.cancel();
    m_bobTicks = {};
    m_model->setResult(std::nullopt);
    if (m_panel) {
        m_frameAnimation->stop();
        if (QQuickItem *root = m_panel->rootObject())
            root->setProperty("actions", QVariant::fromValue<QObject *>(nullptr));
        m_panel->hide();
        // Possibly called from the window's own click: it goes once that event is done.
        delete m_releasedPanel;
        m_releasedPanel = m_panel;
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    if (m_onDismiss) {
        const auto onDismiss = m_onDismiss;
        onDismiss();
    }
}

void AgentResultPanelController::removeMouseMonitors()
{
    m_pendingCollapseWorkItem.cancel();
    m_pendingCollapseWorkItem = {};
    m_isMouseMonitorInstalled = false;
    updatePointerPoll();
}

void AgentResultPanelController::installMouseMonitors()
{
    m_isMouseMonitorInstalled = true;
    updatePointerPoll();
}

void AgentResultPanelController::updatePointerPoll()
{
    const bool shouldWatch = m_isMouseMonitorInstalled && isPanelVisible() && m_model->isExpanded();
    if (shouldWatch == m_isWatchingPointer)
        return;
    m_isWatchingPointer = shouldWatch;
    if (shouldWatch)
        SharedPointerWatch::shared().add(this);
    else
        SharedPointerWatch::shared().remove(this);
}

void AgentResultPanelController::updateBobTicks()
{
    const bool shouldBob = isPanelVisible() && !m_model->isExpanded();
    if (shouldBob == m_bobTicks.isActive())
        return;
    if (!shouldBob) {
        m_bobTicks.cancel();
        m_bobTicks = {};
        return;
    }
    m_model->setBobStep(1.0 / m_panel->devicePixelRatio());
    bobStep();
}

void AgentResultPanelController::bobStep()
{
    m_model->updateBobOffset();
    // Nothing wakes between two steps: the next one is due when the sine reaches it (a
    // millisecond later, so it is past the rounding edge).
    m_bobTicks = Scheduler::shared().after(m_model->secondsUntilBobMoves() + 0.001, this, [this] { bobStep(); });
}

bool AgentResultPanelController::isPointerInsidePanel() const
{
    return m_panel && m_panel->geometry().contains(QCursor::pos());
}

void AgentResultPanelController::handleMouseMoved()
{
    if (!isPanelVisible() || !m_model->isExpanded())
        return;
    if (isPointerInsidePanel()) {
        m_pendingCollapseWorkItem.cancel();
        m_pendingCollapseWorkItem = {};
        return;
    }
    scheduleCollapse();
}

void AgentResultPanelController::scheduleCollapse()
{
    if (m_pendingCollapseWorkItem.isActive())
        return;
    // Tied to this controller: the delayed collapse dies with it.
    m_pendingCollapseWorkItem = Scheduler::shared().after(m_collapseDelay, this, [this] {
        m_pendingCollapseWorkItem = {};
        if (isPanelVisible() && !isPointerInsidePanel())
            collapse();
    });
}

void AgentResultPanelController::expand()
{
    if (!isPanelVisible() || m_model->isExpanded())
        return;
    m_pendingCollapseWorkItem.cancel();
    m_pendingCollapseWorkItem = {};
    m_model->setIsExpanded(true);
    positionPanel(true, true);
    updatePointerPoll();
    updateBobTicks();
}

void AgentResultPanelController::collapse()
{
    if (!isPanelVisible() || !m_model->isExpanded())
        return;
    m_model->setIsExpanded(false);
    positionPanel(false, true);
    updatePointerPoll();
    updateBobTicks();
}

void AgentResultPanelController::followUp()
{
    if (m_model->result() && m_onFollowUp)
        m_onFollowUp(m_model->result()->taskID);
}

} // namespace olto
