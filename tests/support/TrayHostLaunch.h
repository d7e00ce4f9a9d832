#pragma once

#include <QProcess>
#include <QString>

namespace olto::test {

// A tray on the session bus for the program's tray item: the session's own when it has one
// (scripts/desktop-session --tray-host), otherwise the test tray host of this build, started here
// and ended with this object.
class TrayHostLaunch {
public:
    TrayHostLaunch() = default;
    ~TrayHostLaunch();
    TrayHostLaunch(const TrayHostLaunch &) = delete;
    TrayHostLaunch &operator=(const TrayHostLaunch &) = delete;

    // Starts the test tray host unless a tray is on the bus, and waits until one is. False when
    // none came.
    bool ensureRunning();

private:
    QProcess m_host;
};

} // namespace olto::test
