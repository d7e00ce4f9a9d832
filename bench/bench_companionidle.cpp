// CPU of a signed-in olto at rest: the companion started, the permission poll running, the
// overlays hidden, nobody talking. The same program signed out (companion not started) is the
// baseline of the same run. Run it inside the private desktop session, which gives the program
// its X display, accessibility bus, keyring and sound server:
//   scripts/desktop-session -- build/bench/bench_companionidle [seconds]
// Goal: signed in, under 0.5 % of one core over 60 s.
#include "BenchSupport.h"
#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "core/ConsoleLine.h"
#include "localbackend/AuthRoutes.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <unistd.h>

using namespace olto;

namespace {
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("correct-horse");

// Starts olto, waits for `readyLine`, lets it settle, and measures its CPU over `seconds`.
double measure(const QString &program, const QString &readyLine, double seconds)
{
    QProcess olto;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    olto.setProcessEnvironment(environment);
    olto.setProcessChannelMode(QProcess::MergedChannels);
    olto.start(program, {});
    QString output;
    const bool isReady = QTest::qWaitFor([&] {
        output += QString::fromUtf8(olto.readAllStandardOutput());
        return output.contains(readyLine);
    }, 30000);
    double share = -1;
    if (isReady) {
        QTest::qWait(3000); // start-up work and the first analytics batch
        const double before = bench::processCpuSeconds(olto.processId());
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(int(seconds * 1000));
        const double after = bench::processCpuSeconds(olto.processId());
        share = 100.0 * (after - before) / (double(clock.nsecsElapsed()) / 1e9);
    } else {
        consoleLine(QStringLiteral("olto did not print \"") + readyLine + QStringLiteral("\":\n") + output.right(2000));
    }
    olto.terminate();
    olto.waitForFinished(10000);
    return share;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 60.0;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/shell/olto");

    test::TemporaryHome home;
    localbackend::LocalBackend backend;
    if (!backend.start()) {
        consoleLine(QStringLiteral("the local backend did not start"));
        return 1;
    }
    backend.auth().addUser(kEmail, kPassword);
    home.setInfo(backend.infoIni());

    const double signedOut = measure(program, QStringLiteral("🎯 Olto: Version"), seconds);

    // Signed in as the program itself would be: the session is stored in the keyring.
    HostedAuthClient client(HostedAuthClient::optionsFromBundle(), std::make_unique<OltoAuthLocalStorage>());
    try {
        test::runSync(client.signInWithPassword(kEmail, kPassword));
    } catch (...) {
        consoleLine(QStringLiteral("signing in failed"));
        return 1;
    }
    const double signedIn = measure(program, QStringLiteral("🔑 Pindle start — "), seconds);

    consoleLine(QStringLiteral("olto at rest over %1 s: signed out %2 % of one core, signed in (companion started) %3 % "
                               "(ratio %4); goal < 0.5 %")
                    .arg(seconds)
                    .arg(signedOut, 0, 'f', 3)
                    .arg(signedIn, 0, 'f', 3)
                    .arg(signedOut > 0 ? signedIn / signedOut : 0, 0, 'f', 2));
    return signedIn >= 0 && signedIn < 0.5 ? 0 : 2;
}
