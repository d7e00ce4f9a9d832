#pragma once

#include "core/Scheduler.h"
#include "platform/ModifierFlags.h"

#include <QObject>
#include <functional>
#include <memory>

namespace olto {

class ModifierMonitor;

// Turns a press of Alt alone into a hold: Alt held for 0.2 s with no other counted modifier and
// no key pressed meanwhile. Before the hold is confirmed any other key or modifier spoils the press
// until Alt is released; once it is confirmed only Alt's release ends it.
//
// One listen-only monitor of the whole desktop feeds it (modifier changes and key presses in
// order), so the program's own keys count like every other application's. Dropping the hold
// monitor drops its listener. GUI thread only.
class OltoOptionHoldMonitor : public QObject {
    Q_OBJECT
public:
    // The modifiers whose presence spoils a press: Shift, Ctrl, Alt, Super, AltGr and Hyper.
    // Caps Lock and Num Lock are locks, not chords, and never count.
    static constexpr ModifierKey option = ModifierKey::Alt;
    static ModifierFlags countedModifiers()
    {
        return ModifierKey::Shift | ModifierKey::Control | ModifierKey::Alt | ModifierKey::Super
            | ModifierKey::AltGr | ModifierKey::Hyper;
    }
    static constexpr double holdConfirmDelay = 0.2;

    // One event of the desktop: the modifiers now held, or a press of another key.
    struct Event {
        enum class Kind { FlagsChanged, KeyDown };
        Kind kind = Kind::FlagsChanged;
        ModifierFlags flags;
    };

    explicit OltoOptionHoldMonitor(QObject *parent = nullptr);
    ~OltoOptionHoldMonitor() override;

    std::function<void()> onHoldBegin;
    std::function<void()> onHoldEnd;

    // Takes `monitor` as the event source (asking it for key presses) and starts it; false when it
    // cannot listen. A source given earlier is dropped with its listener.
    bool install(std::unique_ptr<ModifierMonitor> monitor);
    ModifierMonitor *eventMonitor() const { return m_eventMonitor.get(); }

    void handleModifierEvent(const Event &event);

    bool optionIsDown() const { return m_optionIsDown; }
    bool holdActivated() const { return m_holdActivated; }
    bool pressInvalidated() const { return m_pressInvalidated; }
    bool hasPendingActivation() const { return m_activationWorkItem.isActive(); }

private:
    void invalidate();
    void scheduleHoldActivation();
    void activateHold();

    std::unique_ptr<ModifierMonitor> m_eventMonitor;
    bool m_optionIsDown = false;
    bool m_holdActivated = false;
    bool m_pressInvalidated = false;
    ScheduledWork m_activationWorkItem;
};

} // namespace olto
