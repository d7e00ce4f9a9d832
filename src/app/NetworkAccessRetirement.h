#pragma once

class QNetworkAccessManager;

namespace olto {

// Lets go of a network access manager whose network thread a reply may hold for good. Qt 6.4
// reads an HTTP head without bound and without going back to its thread's event loop while bytes
// keep coming: a server that never ends its head keeps that thread reading, and neither the
// reply's abort() nor a time-out reaches it. The manager's own destructor then waits 5 s for the
// thread before leaving it to end on its own; that wait happens here on a thread of its own, so
// the caller's thread never waits. The manager's replies go first, on the caller's thread, so
// whoever reads them sees them go there.
class NetworkAccessRetirement {
public:
    static void retire(QNetworkAccessManager *manager);
};

} // namespace olto
