#pragma once

#include "core/Scheduler.h"
#include "platform/ModifierFlags.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class ModifierMonitor;

// Turns a press of Alt alone into a hold: Alt held for 0.2 s with no other counted modifier, no
// key and no pointer button pressed meanwhile, and then the pointer moving (the user starts to
// draw) with Alt still held alone. Until the pointer moves, any other key, modifier or button
// spoils the press until Alt is released, so Alt+Tab, Alt+F4, Alt+drag or a menu mnemonic typed
// slowly reaches the desktop untouched; once the hold has begun only Alt's release ends it.
//
// One listen-only monitor of the whole desktop feeds it (modifier changes, key presses and, while
// Alt is down alone, button presses and moves, all in order), so the program's own keys count like
// every other application's. It grabs nothing. Dropping the hold monitor drops its listener. GUI
// thread only.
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
    // How far the pointer goes from where it was when the press was confirmed before that counts
    // as drawing (the lasso trail's own step), so a hand resting on the mouse starts nothing.
    static constexpr double drawStartDistance = 4;

    // One event of the desktop: the modifiers now held, a press of another key, a press of a
    // pointer button, or the pointer at a new place (window-system coordinates).
    struct Event {
        enum class Kind { FlagsChanged, KeyDown, ButtonDown, PointerMoved };
        Kind kind = Kind::FlagsChanged;
        ModifierFlags flags;
        QPoint location;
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
    // Confirmed (0.2 s alone) and waiting for the pointer to move.
    bool isAwaitingDrawing() const { return m_drawingAnchor.has_value(); }
    bool pressInvalidated() const { return m_pressInvalidated; }
    bool hasPendingActivation() const { return m_activationWorkItem.isActive(); }

private:
    void invalidate();
    void scheduleHoldActivation();
    void activateHold();
    void confirmPress();
    void trackPointer(bool tracks);

    std::unique_ptr<ModifierMonitor> m_eventMonitor;
    bool m_optionIsDown = false;
    bool m_holdActivated = false;
    bool m_pressInvalidated = false;
    ScheduledWork m_activationWorkItem;
    // Where the pointer was when the press was confirmed; none before that and once drawing began.
    std::optional<QPoint> m_drawingAnchor;
};

} // namespace olto
