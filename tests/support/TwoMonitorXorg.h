#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <QTemporaryDir>

namespace olto::test {

// Two real monitors, which Xvfb cannot give: an Xorg server with the dummy driver whose one
// 3840 × 1080 screen xrandr splits into the monitors "LEFT" (x 0) and "RIGHT" (x 1920), each
// 1920 × 1080, with the pointer on the right one. Qt lists them as two screens. Only root may
// start the server here; programs reach it through `environment()`. Stopped by its process id.
class TwoMonitorXorg {
public:
    enum class Outcome { Started, Unavailable, Failed };

    TwoMonitorXorg() = default;
    TwoMonitorXorg(const TwoMonitorXorg &) = delete;
    TwoMonitorXorg &operator=(const TwoMonitorXorg &) = delete;
    ~TwoMonitorXorg();

    // Unavailable (no Xorg, no dummy driver, not root, the server did not come up) is a reason to
    // skip; Failed means the server came up but could not be set up. `message` says which.
    Outcome start(QString *message);
    void stop();

    // The caller's environment pointed at the server's display, with the xcb platform.
    QProcessEnvironment environment() const { return m_environment; }
    // Runs this program again, connected to the server and with `childVariable` set so that its
    // main plays the child's part; waits up to `timeoutMs` for it to end. Its standard output,
    // or none when it did not end in time; `exitCode` gets its status.
    std::optional<QByteArray> runThisProgramAsChild(const char *childVariable, int timeoutMs, int *exitCode) const;

private:
    QTemporaryDir m_folder;
    QProcess m_xorg;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

} // namespace olto::test
