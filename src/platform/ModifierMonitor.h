#pragma once

#include "platform/ModifierFlags.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

// Watches the keyboard's modifier state in every application, listen-only: nothing is grabbed,
// swallowed or altered. Each instance is one listener; owners create one when they start
// listening and destroy it when they stop.
class ModifierMonitor : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ModifierMonitor>()>;

    explicit ModifierMonitor(QObject *parent = nullptr);
    ~ModifierMonitor() override;

    // Starts listening; false when the desktop offers no way to (no X11 display, missing extension).
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The modifiers held as of the last change seen (none before `start`).
    virtual ModifierFlags currentModifiers() const = 0;
    // When the change last reported happened, on the desktop's own clock (milliseconds, wrapping
    // around): a receiver that was busy can tell how long ago a key went down. None where the
    // source does not say.
    std::optional<quint32> lastChangeTime() const { return m_lastChangeTime; }

    // Key presses: asked for before `start`, a monitor also reports every press of a key that is
    // not a modifier, in order with the modifier changes (same source), still listen-only.
    void setReportsKeyPresses(bool reports) { m_reportsKeyPresses = reports; }
    bool reportsKeyPresses() const { return m_reportsKeyPresses; }

    // Pointer tracking: while on, a monitor also reports pointer button presses and moves, in
    // order with the keys (same source), still listen-only. Off at first; it may be switched while
    // running, so the process is woken by moves only while someone needs them.
    virtual void setTracksPointer(bool tracks) { m_tracksPointer = tracks; }
    bool tracksPointer() const { return m_tracksPointer; }
    // The pointer's position now, in window-system coordinates; none when unknown.
    virtual std::optional<QPoint> pointerLocation() const { return std::nullopt; }

    // Keys this process has just sent (synthetic input) are not the user's: every monitor of the
    // process takes in the events those keys made, up to now, without reporting them as pressed
    // keys. Modifier changes among them are folded into where the modifiers end: when only
    // `ownModifiers` (the modifiers our keys pressed or released) differ from the last report,
    // nothing is reported, so a chord that only our keys made up (the Ctrl+Shift of a Ctrl+Shift+V)
    // is never seen; any other difference (the user let go of a key meanwhile) is reported at
    // once. Called on the GUI thread, after the keys reached the server.
    static void absorbSyntheticInput(ModifierFlags ownModifiers);

    // A new monitor from the installed factory: the X11 backend unless a test installed another.
    static std::unique_ptr<ModifierMonitor> create();
    // Installs `factory` for `create` (tests); an empty factory restores the X11 backend.
    static void setFactory(Factory factory);

signals:
    // Sent once per change of the held modifiers, on the thread that owns the monitor.
    void modifiersChanged(olto::ModifierFlags modifiers);
    // A key other than a modifier went down (`keysym` as the keymap's first level gives it); sent
    // only by monitors asked for key presses.
    void keyPressed(quint32 keysym);
    // While tracking the pointer: a button (or wheel step) went down anywhere.
    void buttonPressed();
    // While tracking the pointer: it moved; where it is now (window-system coordinates).
    void pointerMoved(QPoint location);

protected:
    // This monitor's part of `absorbSyntheticInput`; monitors without a server of their own have
    // nothing to take in.
    virtual void absorbSyntheticEvents(ModifierFlags ownModifiers) { (void)ownModifiers; }
    void setLastChangeTime(std::optional<quint32> time) { m_lastChangeTime = time; }

private:
    bool m_reportsKeyPresses = false;
    bool m_tracksPointer = false;
    std::optional<quint32> m_lastChangeTime;
};

} // namespace olto
