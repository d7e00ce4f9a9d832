#pragma once

#include <QThreadPool>

namespace olto {

// A pool of one thread: its work runs one piece after another, never queued behind other work of
// the process, and the thread (with whatever it keeps per thread) stays a minute between pieces.
// Each caller keeps its own for the life of the process.
inline QThreadPool *makeSerialThreadPool()
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(60 * 1000);
    return pool;
}

} // namespace olto
