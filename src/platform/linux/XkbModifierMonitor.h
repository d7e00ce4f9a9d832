#pragma once

#include "platform/ModifierMonitor.h"
#include "platform/linux/X11ModifierMap.h"

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace olto {

// Modifier changes from XKB state notifications on a private X connection, read through a socket
// notifier on the owner's thread. XKB reports the server's keyboard state whichever client has the
// focus, also while another client grabs the keyboard, and selecting for it grabs nothing.
class XkbModifierMonitor : public ModifierMonitor {
    Q_OBJECT
public:
    explicit XkbModifierMonitor(QObject *parent = nullptr);
    ~XkbModifierMonitor() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }
    ModifierFlags currentModifiers() const override { return m_modifiers; }

private:
    void readEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xkbEventBase = 0;
    ModifierFlags m_modifiers;
    X11ModifierMap m_modifierMap;
};

} // namespace olto
