#include "app/NetworkAccessRetirement.h"
#include "shell/CompanionAppDelegate.h"
#include "shell/OltoAppEnvironment.h"
#include "shell/SingleInstanceGuard.h"
#include "core/ConsoleLine.h"
#include "core/FreedMemory.h"
#include "voice/OwnTextFieldPaste.h"

#include <QApplication>
#include <QClipboard>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

// The program from its application object's start to its end.
int run(int argc, char **argv)
{
    olto::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Olto"));
    QApplication::setOrganizationName(QStringLiteral("Olto"));
    // A tray app: hiding the panel or a handle must never end the process.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every Qt Quick text field, shown or not, answers a new clipboard by asking its owner whether
    // it holds text, each with Qt's 5 s wait on this thread, one field after another: an owner that
    // never answers would freeze the program for as long as it has fields. Nothing here needs to
    // hear of a change (a paste reads the clipboard when it happens), so the clipboard tells no one.
    QGuiApplication::clipboard()->blockSignals(true);
    // A paste into our own fields, for the same reason, reads the clipboard off this thread.
    olto::OwnTextFieldPaste ownFieldPaste;
    ownFieldPaste.install();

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

    // Before anything opens a store: a second launch in this session hands over to the first.
    olto::SingleInstanceGuard instanceGuard;
    QString instanceError;
    switch (instanceGuard.claim(&instanceError)) {
    case olto::SingleInstanceGuard::Outcome::Primary:
        break;
    case olto::SingleInstanceGuard::Outcome::HandedOver:
        olto::consoleLine(QStringLiteral("🎯 Olto: Already running; asked it to show its panel"));
        return 0;
    case olto::SingleInstanceGuard::Outcome::Failed:
        olto::consoleLine(QStringLiteral("⚠️ Olto: Not starting: ") + instanceError);
        return 1;
    }

    // The delegate makes the account now; everything else when the event loop has started.
    olto::CompanionAppDelegate delegate(std::make_unique<olto::OltoAppEnvironment>());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&instanceGuard, &olto::SingleInstanceGuard::activationRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QMetaObject::invokeMethod(&delegate, [&delegate] { delegate.applicationDidFinishLaunching(); },
                              Qt::QueuedConnection);
    const int status = app.exec();
    return status;
}
} // namespace

int main(int argc, char **argv)
{
    const int status = run(argc, argv);
    // The application object is gone, and its end waited for the network managers being let go.
    // One still going, or a network thread one left reading, would crash in the static
    // destructors that follow a return: the process ends here instead, its output flushed.
    if (!olto::NetworkAccessRetirement::settleAtExit(QDeadlineTimer(1000))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
