#include "companion/OltoOptionHoldMonitor.h"

#include "platform/ModifierMonitor.h"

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
        handleModifierEvent({Event::Kind::FlagsChanged, flags});
    });
    connect(monitor.get(), &ModifierMonitor::keyPressed, this,
            [this] { handleModifierEvent({Event::Kind::KeyDown, {}}); });
    if (!monitor->start())
        return false;
    m_eventMonitor = std::move(monitor);
    return true;
}

void OltoOptionHoldMonitor::handleModifierEvent(const Event &event)
{
    if (event.kind == Event::Kind::KeyDown) {
        if (m_optionIsDown)
            invalidate();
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
        if (wasHeld && onHoldEnd)
            onHoldEnd();
        return;
    }
    const bool other = (event.flags & countedModifiers()) != ModifierFlags(option);
    if (!m_optionIsDown) {
        m_optionIsDown = true;
        m_holdActivated = false;
        m_pressInvalidated = other;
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
}

void OltoOptionHoldMonitor::scheduleHoldActivation()
{
    m_activationWorkItem.cancel();
    m_activationWorkItem = Scheduler::shared().after(holdConfirmDelay, this, [this] { activateHold(); });
}

void OltoOptionHoldMonitor::activateHold()
{
    if (!m_optionIsDown || m_pressInvalidated || m_holdActivated)
        return;
    m_holdActivated = true;
    if (onHoldBegin)
        onHoldBegin();
}

} // namespace olto
