#pragma once

// What the benches that time the real olto share: which build they run, and the user it starts
// as (signed in, onboarded).

#include "app/HostedAuthClient.h"
#include "app/OltoAuthLocalStorage.h"
#include "support/CoroTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <memory>

namespace olto::bench {

// The olto of this build, or the one OLTO_BENCH_PROGRAM names.
inline QString realProgramPath()
{
    const QString program = qEnvironmentVariable("OLTO_BENCH_PROGRAM");
    return program.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../src/shell/olto") : program;
}

// Readies `program` to run olto on this desktop: the session's own platform (not one a bench
// was given for itself), its standard output and errors read as one.
inline void prepareRealProgram(QProcess &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
}

// Signs in at the hosted auth service the bundle names, as the program itself would (its session
// goes into the keyring, where the program finds it), and marks the user of `homePath` onboarded,
// so the companion starts with its overlays and listens for the chord. False when signing in failed.
inline bool signInOnboarded(const QString &homePath, const QString &email, const QString &password)
{
    HostedAuthClient client(HostedAuthClient::optionsFromBundle(), std::make_unique<OltoAuthLocalStorage>());
    try {
        test::runSync(client.signInWithPassword(email, password));
    } catch (...) {
        return false;
    }
    QSettings defaults(homePath + QStringLiteral("/.config/Olto/Olto.conf"), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    defaults.setValue(QStringLiteral("hasScreenContentPermission"), true);
    return true;
}

} // namespace olto::bench
