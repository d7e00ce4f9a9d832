#include "agent/AgentCheckPool.h"

namespace olto::AgentCheckPool {

QThreadPool &pool()
{
    static QThreadPool *const instance = [] {
        auto *workers = new QThreadPool;
        // Enough that one hung folder does not stop the checks of the calls that follow.
        workers->setMaxThreadCount(4);
        workers->setExpiryTimeout(60 * 1000);
        return workers;
    }();
    return *instance;
}

} // namespace olto::AgentCheckPool
