#pragma once

#include <QString>

namespace olto {

// The app as a login item: an XDG autostart entry ~/.config/autostart/olto.desktop that starts
// this program when the user logs in. An entry the user switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false, as desktop settings write it) is the user's choice: it is
// never rewritten.
class XdgAutostartLoginItem {
public:
    enum class Status {
        missing,       // no entry (or none that can be read)
        enabled,       // runs this program and is switched on
        switchedOff,   // the user switched it off
        otherProgram,  // switched on, but runs something else (an old path of ours, say)
        unreadable,    // there, but it cannot be read: never replaced blindly
    };

    // `executablePath` is what the entry runs (normally the running program).
    explicit XdgAutostartLoginItem(QString executablePath);
    virtual ~XdgAutostartLoginItem() = default;

    static QString entryPath();
    Status status() const;
    // Enabled: the entry exists, runs this program and is not hidden or disabled.
    virtual bool isEnabled() const;
    // Writes the entry when it is missing or runs another program; on failure, and when the user
    // switched it off or it cannot be read (the entry is then left as it is), returns false with a
    // description in `error`.
    virtual bool registerItem(QString *error);

    QString entryText() const;

private:
    QString m_executablePath;
};

} // namespace olto
