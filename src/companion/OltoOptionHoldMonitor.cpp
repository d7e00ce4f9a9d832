#include "companion/OltoOptionHoldMonitor.h"

#include "platform/ModifierMonitor.h"

#include <cmath>

namespace olto {

OltoOptionHoldMonitor::OltoOptionHoldMonitor(QObject *parent) : QObject(parent) {}

OltoOptionHoldMonitor::~OltoOptionHoldMonitor()
{
    m_activationWorkItem.cancel();
}

bool OltoOptionHoldMonitor::install(std::unique_ptr<ModifierMonitor> monitor)
{
    m_eventMonitor.reset();
    if (!monitor)
        return false;
    monitor->setReportsKeyPresses(true);
    connect(monitor.get(), &ModifierMonitor::modifiersChanged, this, [this](ModifierFlags flags) {
        handleModifierEvent({Event::Kind::FlagsChanged, flags, {}});
    });
    connect(monitor.get(), &ModifierMonitor::keyPressed, this,
            [this] { handleModifierEvent({Event::Kind::KeyDown, {}, {}}); });
    connect(monitor.get(), &ModifierMonitor::buttonPressed, this,
            [this] { handleModifierEvent({Event::Kind::ButtonDown, {}, {}}); });
    connect(monitor.get(), &ModifierMonitor::pointerMoved, this,
            [this](QPoint location) { handleModifierEvent({Event::Kind::PointerMoved, {}, location}); });
    if (!monitor->start())
        return false;
    m_eventMonitor = std::move(monitor);
    return true;
}

void OltoOptionHoldMonitor::handleModifierEvent(const Event &event)
{
    if (event.kind == Event::Kind::KeyDown || event.kind == Event::Kind::ButtonDown) {
        if (m_optionIsDown)
            invalidate();
        return;
    }
    if (event.kind == Event::Kind::PointerMoved) {
        if (!m_drawingAnchor || m_pressInvalidated || m_holdActivated)
            return;
        const QPoint offset = event.location - *m_drawingAnchor;
        if (std::hypot(offset.x(), offset.y()) < drawStartDistance)
            return;
        activateHold();
        return;
    }
    if (!event.flags.testFlag(option)) {
        if (!m_optionIsDown)
            return;
        const bool wasHeld = m_holdActivated;
        m_optionIsDown = false;
        m_activationWorkItem.cancel();
        m_holdActivated = false;
        m_pressInvalidated = false;
        m_drawingAnchor.reset();
        trackPointer(false);
        if (wasHeld && onHoldEnd)
            onHoldEnd();
        return;
    }
    const bool other = (event.flags & countedModifiers()) != ModifierFlags(option);
    if (!m_optionIsDown) {
        m_optionIsDown = true;
        m_holdActivated = false;
        m_pressInvalidated = other;
        m_drawingAnchor.reset();
        if (!other)
            trackPointer(true);
        scheduleHoldActivation();
    } else if (other) {
        invalidate();
    }
}

void OltoOptionHoldMonitor::invalidate()
{
    if (m_holdActivated)
        return;
    m_pressInvalidated = true;
    m_activationWorkItem.cancel();
    m_drawingAnchor.reset();
    trackPointer(false);
}

void OltoOptionHoldMonitor::scheduleHoldActivation()
{
    m_activationWorkItem.cancel();
    m_activationWorkItem = Scheduler::shared().after(holdConfirmDelay, this, [this] { confirmPress(); });
}

void OltoOptionHoldMonitor::confirmPress()
{
    if (!m_optionIsDown || m_pressInvalidated || m_holdActivated)
        return;
    // Nothing is taken from the desktop yet: the hold begins when the pointer moves.
    const std::optional<QPoint> pointer = m_eventMonitor ? m_eventMonitor->pointerLocation() : std::nullopt;
    m_drawingAnchor = pointer.value_or(QPoint());
}

void OltoOptionHoldMonitor::activateHold()
{
    if (!m_optionIsDown || m_pressInvalidated || m_holdActivated)
        return;
    m_holdActivated = true;
    m_drawingAnchor.reset();
    // The lasso follows the pointer itself from here.
    trackPointer(false);
    if (onHoldBegin)
        onHoldBegin();
}

void OltoOptionHoldMonitor::trackPointer(bool tracks)
{
    if (m_eventMonitor)
        m_eventMonitor->setTracksPointer(tracks);
}

} // namespace olto
