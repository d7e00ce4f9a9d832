#pragma once

#include "platform/ModifierMonitor.h"
#include "platform/linux/X11ModifierMap.h"

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace olto {

// Modifier changes from XKB state notifications on a private X connection, read through a socket
// notifier on the owner's thread. XKB reports the server's keyboard state whichever client has the
// focus, also while another client grabs the keyboard, and selecting for it grabs nothing. Key
// presses (and, while the pointer is tracked, button presses and moves) come from XInput2 raw
// events on the same connection, so they keep their order with the modifier changes; raw events
// also reach us during grabs.
class XkbModifierMonitor : public ModifierMonitor {
    Q_OBJECT
public:
    explicit XkbModifierMonitor(QObject *parent = nullptr);
    ~XkbModifierMonitor() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }
    ModifierFlags currentModifiers() const override { return m_modifiers; }
    void setTracksPointer(bool tracks) override;
    std::optional<QPoint> pointerLocation() const override;

protected:
    void absorbSyntheticEvents(ModifierFlags ownModifiers) override;

private:
    // Whose keys the events read now come from: the user's, or (as far as this process knows)
    // the keys it has just sent itself.
    enum class EventOrigin { user, syntheticInput };

    void readEvents();
    void readEventsFrom(EventOrigin origin, ModifierFlags ownModifiers = {});
    // Selects the raw events wanted now (key presses; buttons and motion while tracking).
    bool selectRawEvents();
    void handleRawEvent(XEvent &event, bool &hasPendingMotion, EventOrigin origin);
    void reportPendingMotion(bool &hasPendingMotion);

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xkbEventBase = 0;
    int m_xiOpcode = -1;
    ModifierFlags m_modifiers;
    X11ModifierMap m_modifierMap;
};

} // namespace olto
