#include "core/FreedMemory.h"

#include "core/Scheduler.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace olto {

namespace {
// glibc's own sliding thresholds stop at these: a block of a few megabytes comes from (and
// returns to) the heap, larger ones are mapped on their own. Set from the start, so that the
// first agent turns already reuse what the ones before them freed.
constexpr int mappedAbove = 32 * 1024 * 1024;
constexpr int keptAtMost = 2 * mappedAbove;

// The release to come, if any. Asked for and held off on the GUI thread only.
ScheduledWork &pendingRelease()
{
    static ScheduledWork pending;
    return pending;
}
} // namespace

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mappedAbove);
    mallopt(M_TRIM_THRESHOLD, keptAtMost);
#endif
}

void releaseFreedMemorySoon()
{
#if defined(__GLIBC__)
    if (!QCoreApplication::instance())
        return;
    ScheduledWork &pending = pendingRelease();
    pending.cancel();
    pending = Scheduler::shared().after(freedMemoryReleaseDelay, QCoreApplication::instance(), [] { malloc_trim(0); });
#endif
}

void holdOffFreedMemoryRelease()
{
    pendingRelease().cancel();
}

} // namespace olto
