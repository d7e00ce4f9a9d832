#pragma once

#include <QThreadPool>

namespace olto::SerialThreadPool {

// A pool of one thread, for work that runs one job after another on the same thread (which may
// keep a private connection between jobs), away from other work's queue. The thread stays a
// minute after its last job. Never destroyed: jobs may still run while the program exits.
QThreadPool *create();

} // namespace olto::SerialThreadPool
