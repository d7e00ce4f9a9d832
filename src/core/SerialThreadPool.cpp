#include "core/SerialThreadPool.h"

namespace olto::SerialThreadPool {

QThreadPool *create()
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(60 * 1000);
    return pool;
}

} // namespace olto::SerialThreadPool
