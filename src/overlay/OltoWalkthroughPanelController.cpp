#include "overlay/OltoWalkthroughPanelController.h"

#include "overlay/OltoWalkthroughPanelState.h"

#include <QPointer>

namespace olto {

OltoWalkthroughPanelController::OltoWalkthroughPanelController(OltoWalkthroughPanelState *state, const QString &title,
                                                               const QUrl &view, QSizeF panelSize, QObject *parent)
    : QObject(parent), m_state(state), m_title(title), m_view(view), m_panelSize(panelSize)
{
    m_state->setParent(this);
}

OltoWalkthroughPanelController::~OltoWalkthroughPanelController()
{
    m_orderOutWorkItem.cancel();
}

GlobalRect OltoWalkthroughPanelController::frameOnScreen(const GlobalRect &visibleFrame) const
{
    return OltoFloatingPanel::centredAbove(visibleFrame, m_panelSize, lift);
}

void OltoWalkthroughPanelController::makePanel()
{
    if (m_panel)
        return;
    m_panel = std::make_unique<OltoFloatingPanel>(m_title, m_view, m_panelSize,
                                                  QVariantMap{{QStringLiteral("state"), QVariant::fromValue(m_state)}},
                                                  QStringLiteral("card"));
    connect(m_state, &OltoWalkthroughPanelState::presentationChanged, m_panel.get(), &OltoFloatingPanel::updateMask);
}

quint64 OltoWalkthroughPanelController::show()
{
    const quint64 presentation = ++m_presentation;
    makePanel();
    m_panel->placeOnMainScreen([this](const GlobalRect &, const GlobalRect &visible) { return frameOnScreen(visible); });
    resetHighlight();
    m_state->refreshAccent();
    // The order-out of a hide just before belongs to the run that ended; this one stays.
    m_orderOutWorkItem.cancel();
    m_panel->orderFront();
    if (m_state->isPresented())
        return presentation;
    m_state->setPresented(false);
    QPointer<OltoWalkthroughPanelController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_state->setPresented(true, PanelAnimation::springing(entranceSpring()));
        },
        Qt::QueuedConnection);
    return presentation;
}

void OltoWalkthroughPanelController::hide(quint64 presentation)
{
    if (presentation != m_presentation)
        return;
    m_state->setPresented(false, PanelAnimation::timed(dismissDuration, AnimatedValue::easeIn()));
    m_orderOutWorkItem.cancel();
    m_orderOutWorkItem = Scheduler::shared().after(orderOutDelay, this, [this] {
        if (m_panel)
            m_panel->orderOut();
    });
}

} // namespace olto
