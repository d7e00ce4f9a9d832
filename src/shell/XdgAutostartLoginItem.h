#pragma once

#include <QString>

namespace olto {

// The app as a login item: an XDG autostart entry ~/.config/autostart/olto.desktop that starts
// this program when the user logs in.
class XdgAutostartLoginItem {
public:
    // `executablePath` is what the entry runs (normally the running program).
    explicit XdgAutostartLoginItem(QString executablePath);
    virtual ~XdgAutostartLoginItem() = default;

    static QString entryPath();
    // Enabled: the entry exists, runs this program and is not hidden or disabled.
    virtual bool isEnabled() const;
    // Writes the entry; on failure returns false with a description in `error`.
    virtual bool registerItem(QString *error);

    QString entryText() const;

private:
    QString m_executablePath;
};

} // namespace olto
