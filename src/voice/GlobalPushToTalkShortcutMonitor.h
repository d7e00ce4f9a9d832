#pragma once

#include "platform/ModifierMonitor.h"

#include <QObject>
#include <QPointer>

namespace olto {


namespace WispPushToTalkShortcut {
Q_NAMESPACE
enum class ShortcutTransition { none, pressed, released };
Q_ENUM_NS(ShortcutTransition)
} // namespace WispPushToTalkShortcut

// Turns two modifier chords, held in any application, into press and release transitions:
// Ctrl+Alt is push-to-talk (hold, speak, release) and Ctrl+Shift is dictation. Listen-only:
// nothing is grabbed or swallowed. Caps Lock and Num Lock never matter; any other modifier held
// with a chord breaks it.
class GlobalPushToTalkShortcutMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShortcutCurrentlyPressed READ isShortcutCurrentlyPressed NOTIFY isShortcutCurrentlyPressedChanged)
public:
    using ShortcutTransition = WispPushToTalkShortcut::ShortcutTransition;

    // The modifiers that take part in the chord test, and the two chords among them.
    static constexpr ModifierFlags chordMask()
    {
        return ModifierFlags(ModifierKey::Shift) | ModifierKey::Control | ModifierKey::Alt | ModifierKey::Super
            | ModifierKey::AltGr | ModifierKey::Hyper;
    }
    static constexpr ModifierFlags pushToTalkChord() { return ModifierFlags(ModifierKey::Control) | ModifierKey::Alt; }
    static constexpr ModifierFlags dictationChord() { return ModifierFlags(ModifierKey::Shift) | ModifierKey::Control; }

    explicit GlobalPushToTalkShortcutMonitor(QObject *parent = nullptr);
    ~GlobalPushToTalkShortcutMonitor() override;

    // Starts listening; a no-op while listening. A failure is only printed, and the next call
    // tries again.
    void start();
    // Clears both chords without sending anything and stops listening. Safe at any time.
    void stop();

    bool isShortcutCurrentlyPressed() const { return m_isShortcutCurrentlyPressed; }
    bool isDictationShortcutCurrentlyPressed() const { return m_isDictationShortcutCurrentlyPressed; }
    bool isRunning() const { return m_modifierMonitor != nullptr; }

signals:
    // Push-to-talk chord: pressed and released, each once per real change.
    void shortcutTransitionPublisher(olto::WispPushToTalkShortcut::ShortcutTransition transition);
    // Dictation chord: pressed and released, each once per real change.
    void dictationShortcutTransitionPublisher(olto::WispPushToTalkShortcut::ShortcutTransition transition);
    void isShortcutCurrentlyPressedChanged();
    // A chord was held while this thread was too busy to see it go down: it saw the press late,
    // and less of the hold than it missed, so whatever was said went unheard. Sent just before
    // the chord's release.
    void holdMissedWhileBusy(bool isDictationChord, double heldSeconds, double missedSeconds);

public:
    // A hold seen this much later than it began is reported (as holdMissedWhileBusy), when less
    // of it was seen than missed.
    static constexpr double minMissedHoldSeconds = 0.5;

private:
    // When a chord went down: on the desktop's clock (when known) and as this thread saw it.
    struct HoldStart {
        std::optional<quint32> desktopTime;
        double seenAt = 0;
    };
    HoldStart holdStartNow() const;
    void reportHoldMissedWhileBusy(bool isDictationChord, const HoldStart &start);
    HoldStart m_pushToTalkHoldStart;
    HoldStart m_dictationHoldStart;

    void handleEventTapEvent(ModifierFlags flags);
    void updateDictationShortcutState(ShortcutTransition transition, const QString &sourceText);
    void setShortcutCurrentlyPressed(bool isPressed);

    QPointer<ModifierMonitor> m_modifierMonitor;
    bool m_isShortcutCurrentlyPressed = false;
    bool m_isDictationShortcutCurrentlyPressed = false;
};

} // namespace olto
