#include "core/BundleConfig.h"
#include "core/ConsoleLine.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Olto"));
    QApplication::setOrganizationName(QStringLiteral("Olto"));
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM and SIGINT end the event loop through a pipe, so shutdown runs on the GUI thread.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] auto got = ::read(g_signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onQuitSignal);
        std::signal(SIGINT, onQuitSignal);
    }

    olto::consoleLine(QStringLiteral("🎯 Olto: Starting..."));
    olto::consoleLine(QStringLiteral("🎯 Olto: Version ")
                      + olto::infoPlistString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown")));
    return app.exec();
}
