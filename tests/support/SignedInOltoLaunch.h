#pragma once

#include "localbackend/LocalBackend.h"
#include "support/TestEnvironment.h"
#include "support/TrayHostLaunch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace olto::test {

// The real program of this build on the desktop session, for a user of the local backend who is
// signed in already: the session goes into the desktop's keyring, where the program finds it. A
// tray takes the program's tray item. What it started ends with `stop` or with the object, and
// the session leaves the keyring then, as it outlives the test: later programs start signed out.
class SignedInOltoLaunch {
public:
    static const QString email;
    static const QString password;

    struct Options {
        // Whether screen readers are told to read the desktop (the accessibility bus turned on).
        bool readsAccessibility = true;
        // A user who finished onboarding, with the screen content permission the desktop session
        // cannot grant by itself.
        bool isOnboarded = true;
    };

    SignedInOltoLaunch() = default;
    ~SignedInOltoLaunch();
    SignedInOltoLaunch(const SignedInOltoLaunch &) = delete;
    SignedInOltoLaunch &operator=(const SignedInOltoLaunch &) = delete;

    // The private home the test and the program share.
    TemporaryHome &home() { return m_home; }
    localbackend::LocalBackend &backend() { return m_backend; }
    QProcess &program() { return m_program; }
    // What the program printed (output and errors as one), as far as it has been read; a test may
    // clear it to look only at what comes next.
    QString &output() { return m_output; }

    // Starts the backend with the user, points the bundle at it, sets up the tray and signs in.
    // Empty when all is ready, otherwise what is missing.
    QString prepare(Options options);
    QString prepare() { return prepare(Options()); }
    // Starts the program with `environment` (the test's own unless it gives another). False when
    // it did not start.
    bool launch(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Waits until `text` is among what the program printed. The bound only ends a program that
    // hangs: the wait ends with the text, and a start on a busy machine can take many times its
    // usual few seconds.
    bool waitForOutput(const QString &text, int ms = 60000);
    // Ends the program and the session. The tray host, if one was started, ends with the object.
    void stop();

private:
    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    TrayHostLaunch m_trayHost;
    QProcess m_program;
    QString m_output;
    bool m_hasStopped = false;
};

// The panel window's height as the X server has it (-1 when it is not shown): the panel of the
// program with `processId` when one is given (another program's window of that name, a test's
// that went before, is not it).
int panelWindowHeight(qint64 processId = 0);

} // namespace olto::test
