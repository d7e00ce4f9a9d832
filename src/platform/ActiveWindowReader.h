#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace olto {

// The top-level window that has the keyboard focus.
struct ActiveWindowInfo {
    quint64 windowId = 0;
    QString wmClassInstance; // first WM_CLASS string, e.g. "gnome-terminal-server"
    QString wmClassName;     // second WM_CLASS string, e.g. "Gnome-terminal"
    qint64 processId = 0;    // 0 when the window does not say
    QString gtkApplicationId; // _GTK_APPLICATION_ID, empty when the window has none
    QString kdeDesktopFile;   // _KDE_NET_WM_DESKTOP_FILE, empty when the window has none
};

// The application the user works in: who owns the active window, named the way the desktop
// names it.
struct FrontmostApplication {
    // The application's desktop id: _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE, else the
    // lower-case WM_CLASS class, else the file name of the process's executable.
    QString appId;
    // The Name of its desktop file, else the WM_CLASS class (else the app id).
    QString localizedName;
    quint64 windowId = 0;
    qint64 processId = 0;
    // The other names the application goes by: its WM_CLASS pair and its executable's file name.
    QString wmClassInstance = {};
    QString wmClassName = {};
    QString executableName = {};

    bool operator==(const FrontmostApplication &) const = default;

    // Every lower-case name that says which application this is: the app id and its last
    // reverse-DNS component (org.gnome.Nautilus → nautilus), both WM_CLASS strings and the
    // executable, each also without a trailing version (gimp-2.10 → gimp).
    QStringList identityNames() const;

    // The record of `window`; `executablePath` is the process's executable (empty when unknown)
    // and `desktopFileName` the Name of the app id's desktop file (empty when there is none).
    static FrontmostApplication fromWindow(const ActiveWindowInfo &window, const QString &executablePath,
                                           const QString &desktopFileName);
    // The Name entry of "<appId>.desktop" in the XDG applications folders; empty when none.
    static QString desktopFileName(const QString &appId);
    // The active window's application, read now; none without a focused window.
    static std::optional<FrontmostApplication> current();
};

class ActiveWindowReader {
public:
    virtual ~ActiveWindowReader() = default;

    // None without a display or when no window has the focus.
    virtual std::optional<ActiveWindowInfo> activeWindow() = 0;

    // The application window that typed keys go to now: the one holding the keyboard focus. None
    // when no application's window holds it: the focus is nowhere, follows the pointer, or rests
    // on the root or on a window of the window manager's own (as after a click on the empty
    // desktop). Readers that cannot tell answer the active window.
    virtual std::optional<ActiveWindowInfo> keyboardOwner() { return activeWindow(); }

    // The process's reader: the X11 backend, unless a test installed another.
    static ActiveWindowReader &shared();
    static void setShared(ActiveWindowReader *reader); // nullptr restores the default
};

} // namespace olto
