#pragma once

#include <QString>
#include <optional>

namespace olto {

// The top-level window that has the keyboard focus.
struct ActiveWindowInfo {
    quint64 windowId = 0;
    QString wmClassInstance; // first WM_CLASS string, e.g. "gnome-terminal-server"
    QString wmClassName;     // second WM_CLASS string, e.g. "Gnome-terminal"
    qint64 processId = 0;    // 0 when the window does not say
};

class ActiveWindowReader {
public:
    virtual ~ActiveWindowReader() = default;

    // None without a display or when no window has the focus.
    virtual std::optional<ActiveWindowInfo> activeWindow() = 0;

    // The process's reader: the X11 backend, unless a test installed another.
    static ActiveWindowReader &shared();
    static void setShared(ActiveWindowReader *reader); // nullptr restores the default
};

} // namespace olto
