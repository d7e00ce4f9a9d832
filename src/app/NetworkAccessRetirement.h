#pragma once

#include <QDeadlineTimer>

class QNetworkAccessManager;
class QObject;

namespace olto {

// Lets go of a network access manager whose network thread a reply may hold for good. Qt 6.4
// reads an HTTP head without bound and without going back to its thread's event loop while bytes
// keep coming: a server that never ends its head keeps that thread reading, and neither the
// reply's abort() nor a time-out reaches it. The manager's own destructor then waits 5 s for the
// thread before leaving it to end on its own; that wait happens here on a thread of its own, so
// the caller's thread never waits. The manager's replies go first, on the caller's thread.
//
// A manager is let go only once no reader holds a reply of it (NetworkAccess waits for its other
// requests to end, where they began), so no reader ever sees a reply deleted here.
//
// Over TLS the network thread goes back to its event loop between reads, and the manager's end
// (its replies deleted, its thread told to quit) stops the read and gives the memory back. Over
// plain HTTP the thread reads on until the server stops sending.
//
// At the process's end. A thread still in a manager's destructor, or a network thread it left
// reading, would meet the process's static destructors (OpenSSL's clean-up among them) and crash.
// As the application object goes, its end waits for the managers being let go, at most
// maxExitWaitSeconds in all; settleAtExit tells main whether what is left can still meet those
// destructors.
class NetworkAccessRetirement {
public:
    static void retire(QNetworkAccessManager *manager);

    // How long the application object's end waits for managers being let go: past Qt's own 5 s
    // wait for a manager's network thread.
    static constexpr double maxExitWaitSeconds = 6.0;

    // Waits until no manager is being let go, or `deadline`; true when none is.
    static bool waitForAll(QDeadlineTimer deadline);
    // For main, once the application object is gone: waits (until `deadline`) for the managers
    // being let go, and tells whether the process may now run its static destructors: false while
    // one is still being let go or a network thread of Qt's still runs (one a manager left
    // reading). Then main ends the process at once (std::_Exit), its output flushed.
    static bool settleAtExit(QDeadlineTimer deadline);
};

} // namespace olto
