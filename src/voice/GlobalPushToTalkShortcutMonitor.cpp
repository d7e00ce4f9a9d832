#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "platform/ModifierMonitor.h"

namespace olto {

namespace {
// Names the listener in the log lines; kept as the product's log has always read.
const QString eventTapSource = QStringLiteral("CGEvent tap");

} // namespace

GlobalPushToTalkShortcutMonitor::GlobalPushToTalkShortcutMonitor(QObject *parent) : QObject(parent) {}

GlobalPushToTalkShortcutMonitor::~GlobalPushToTalkShortcutMonitor()
{
    stop();
}

void GlobalPushToTalkShortcutMonitor::start()
{
    if (m_modifierMonitor)
        return;
    consoleLine(QStringLiteral("🎹 Attempting to create CGEvent tap..."));
    std::unique_ptr<ModifierMonitor> monitor = ModifierMonitor::create();
    if (!monitor || !monitor->start()) {
        consoleLine(QStringLiteral("⚠️ Global push-to-talk: couldn't create CGEvent tap — accessibility permission missing?"));
        return;
    }
    consoleLine(QStringLiteral("🎹 CGEvent tap created successfully"));
    m_modifierMonitor = monitor.release();
    m_modifierMonitor->setParent(this);
    connect(m_modifierMonitor, &ModifierMonitor::modifiersChanged, this,
            &GlobalPushToTalkShortcutMonitor::handleEventTapEvent);
}

void GlobalPushToTalkShortcutMonitor::stop()
{
    m_isShortcutCurrentlyPressed = false;
    emit isShortcutCurrentlyPressedChanged(); // observers hear of the stop even when nothing was held
    m_isDictationShortcutCurrentlyPressed = false;
    if (ModifierMonitor *monitor = m_modifierMonitor) {
        m_modifierMonitor = nullptr;
        disconnect(monitor, nullptr, this, nullptr);
        monitor->stop();
        // `stop` may run inside the monitor's own signal, so it is deleted once that returns.
        monitor->deleteLater();
    }
}

void GlobalPushToTalkShortcutMonitor::handleEventTapEvent(ModifierFlags flags)
{
    consoleLine(QStringLiteral("🎹 flagsChanged — flags: ") + describeModifierFlags(flags)
                + QStringLiteral(", wasPressed: ") + boolText(m_isShortcutCurrentlyPressed));
    const ModifierFlags chord = flags & chordMask();

    // Push-to-talk first, so a change straight from one chord to the other presses before it releases.
    if (chord == pushToTalkChord() && !m_isShortcutCurrentlyPressed) {
        setShortcutCurrentlyPressed(true);
        m_pushToTalkHoldStart = holdStartNow();
        consoleLine(QStringLiteral("🎹 Shortcut: PRESSED (") + eventTapSource + QLatin1Char(')'));
        emit shortcutTransitionPublisher(ShortcutTransition::pressed);
    } else if (chord != pushToTalkChord() && m_isShortcutCurrentlyPressed) {
        setShortcutCurrentlyPressed(false);
        reportHoldMissedWhileBusy(false, m_pushToTalkHoldStart);
        consoleLine(QStringLiteral("🎹 Shortcut: RELEASED (") + eventTapSource + QLatin1Char(')'));
        emit shortcutTransitionPublisher(ShortcutTransition::released);
    }

    ShortcutTransition dictation = ShortcutTransition::none;
    if (chord == dictationChord())
        dictation = m_isDictationShortcutCurrentlyPressed ? ShortcutTransition::none : ShortcutTransition::pressed;
    else
        dictation = m_isDictationShortcutCurrentlyPressed ? ShortcutTransition::released : ShortcutTransition::none;
    updateDictationShortcutState(dictation, eventTapSource);
}

void GlobalPushToTalkShortcutMonitor::updateDictationShortcutState(ShortcutTransition transition,
                                                                   const QString &sourceText)
{
    if (transition == ShortcutTransition::none)
        return;
    const bool isPressed = transition == ShortcutTransition::pressed;
    m_isDictationShortcutCurrentlyPressed = isPressed;
    if (isPressed)
        m_dictationHoldStart = holdStartNow();
    else
        reportHoldMissedWhileBusy(true, m_dictationHoldStart);
    consoleLine((isPressed ? QStringLiteral("🎹 Dictation shortcut: PRESSED (")
                           : QStringLiteral("🎹 Dictation shortcut: RELEASED ("))
                + sourceText + QLatin1Char(')'));
    emit dictationShortcutTransitionPublisher(transition);
}

GlobalPushToTalkShortcutMonitor::HoldStart GlobalPushToTalkShortcutMonitor::holdStartNow() const
{
    return HoldStart{m_modifierMonitor ? m_modifierMonitor->lastChangeTime() : std::nullopt, Scheduler::shared().now()};
}

// The desktop's clock says how long the chord was really held; ours, how much of it we saw.
void GlobalPushToTalkShortcutMonitor::reportHoldMissedWhileBusy(bool isDictationChord, const HoldStart &start)
{
    const std::optional<quint32> releasedAt = m_modifierMonitor ? m_modifierMonitor->lastChangeTime() : std::nullopt;
    if (!start.desktopTime || !releasedAt)
        return;
    // Unsigned: the desktop's clock wraps around.
    const double held = double(quint32(*releasedAt - *start.desktopTime)) / 1000;
    const double seen = Scheduler::shared().now() - start.seenAt;
    const double missed = held - seen;
    if (missed >= minMissedHoldSeconds && seen < missed)
        emit holdMissedWhileBusy(isDictationChord, held, missed);
}

void GlobalPushToTalkShortcutMonitor::setShortcutCurrentlyPressed(bool isPressed)
{
    if (m_isShortcutCurrentlyPressed == isPressed)
        return;
    m_isShortcutCurrentlyPressed = isPressed;
    emit isShortcutCurrentlyPressedChanged();
}

} // namespace olto
