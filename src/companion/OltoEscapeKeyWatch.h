#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace olto {

class ModifierMonitor;

// While alive, calls `onEscape` each time Escape goes down in any application. Listen-only:
// nothing is grabbed, so the application in front gets its Escape as well. Without a key monitor
// on this desktop it hears nothing. GUI thread.
class OltoEscapeKeyWatch {
public:
    // The keysym of Escape, as key monitors report it.
    static constexpr quint32 escapeKeysym = 0xff1b;

    explicit OltoEscapeKeyWatch(std::function<void()> onEscape);
    ~OltoEscapeKeyWatch();
    OltoEscapeKeyWatch(const OltoEscapeKeyWatch &) = delete;
    OltoEscapeKeyWatch &operator=(const OltoEscapeKeyWatch &) = delete;

    bool isListening() const { return m_monitor != nullptr; }

private:
    std::unique_ptr<ModifierMonitor> m_monitor;
};

} // namespace olto
