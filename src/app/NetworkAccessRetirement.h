#pragma once

#include <QString>

class QNetworkAccessManager;
class QObject;

namespace olto {

// Lets go of a network access manager whose network thread a reply may hold for good. Qt 6.4
// reads an HTTP head without bound and without going back to its thread's event loop while bytes
// keep coming: a server that never ends its head keeps that thread reading, and neither the
// reply's abort() nor a time-out reaches it. The manager's own destructor then waits 5 s for the
// thread before leaving it to end on its own; that wait happens here on a thread of its own, so
// the caller's thread never waits. The manager's replies go first, on the caller's thread, so
// whoever reads them sees them go there.
//
// Over TLS the network thread goes back to its event loop between reads, and the manager's end
// (its replies deleted, its thread told to quit) stops the read and gives the memory back. Over
// plain HTTP the thread reads on until the server stops sending.
class NetworkAccessRetirement {
public:
    static void retire(QNetworkAccessManager *manager);

    // True while `reply` is being deleted by retire: its reader ends the request with
    // connectionResetMessage, not as cancelled (nobody cancelled it). GUI thread.
    static bool isRetiring(const QObject *reply);
    // "The connection was reset; try again."
    static QString connectionResetMessage();
};

} // namespace olto
