#include "core/FreedMemory.h"
#include "core/Scheduler.h"

#include <QTest>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace olto;

namespace {

long pageFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Page faults taken while a block of `bytes` is allocated, written through and freed.
long faultsOfOneUse(size_t bytes)
{
    const long before = pageFaultsOfThisThread();
    auto *block = static_cast<char *>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    std::free(block);
    return pageFaultsOfThisThread() - before;
}

} // namespace

class tst_FreedMemory : public QObject {
    Q_OBJECT
private slots:
    // First in the process, as in the program.
    void initTestCase() { keepFreedMemoryForReuse(); }

    // A few megabytes freed and asked for again come back already touched, until they are
    // handed back: once, a second after the last ask.
    void freedMemoryIsReusedThenReleased()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator keeps freed memory by its own rules");
#endif
        constexpr size_t bytes = 6 * 1024 * 1024;
        constexpr long pages = long(bytes / 4096);
        faultsOfOneUse(bytes);
        QVERIFY2(faultsOfOneUse(bytes) < pages / 10, "a freed block came back as fresh pages");

        ScopedManualScheduler scheduler;
        releaseFreedMemorySoon();
        releaseFreedMemorySoon();
        QCOMPARE(scheduler.clock.pendingCount(), 1);
        scheduler.clock.advance(freedMemoryReleaseDelay - 0.1);
        QVERIFY(faultsOfOneUse(bytes) < pages / 10);
        scheduler.clock.advance(0.2);
        QCOMPARE(scheduler.clock.pendingCount(), 0);
        QVERIFY2(faultsOfOneUse(bytes) > pages / 2, "the freed memory was not handed back");
    }

    // Work about to need memory (a capture after a press) drops the release still to come; the
    // next ask makes one again.
    void aHeldOffReleaseDoesNotRun()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator keeps freed memory by its own rules");
#endif
        constexpr size_t bytes = 6 * 1024 * 1024;
        constexpr long pages = long(bytes / 4096);
        faultsOfOneUse(bytes);
        ScopedManualScheduler scheduler;
        releaseFreedMemorySoon();
        scheduler.clock.advance(freedMemoryReleaseDelay / 2);
        holdOffFreedMemoryRelease();
        QCOMPARE(scheduler.clock.pendingCount(), 0);
        scheduler.clock.advance(10 * freedMemoryReleaseDelay);
        QVERIFY2(faultsOfOneUse(bytes) < pages / 10, "a held-off release ran");
        releaseFreedMemorySoon();
        scheduler.clock.advance(freedMemoryReleaseDelay + 0.1);
        QVERIFY2(faultsOfOneUse(bytes) > pages / 2, "the release asked for after the hold did not run");
    }
};

QTEST_GUILESS_MAIN(tst_FreedMemory)
#include "tst_freedmemory.moc"
