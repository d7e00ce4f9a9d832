#include "app/HeadMemoryWatch.h"

#include "core/ApplicationSingleton.h"
#include "core/Scheduler.h"

#include <QList>
#include <QObject>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace olto {

namespace {

std::function<qint64()> g_residentOverride;

// The requests waiting for their heads, the one bound they share, and the one check that serves
// them all.
class Watches : public QObject {
public:
    quint64 add(std::function<void(const QString &)> onOvergrown)
    {
        const quint64 id = ++m_lastId;
        // The first of overlapping waits sets the memory they are all measured from.
        if (m_entries.empty())
            m_baseline = HeadMemoryWatch::residentBytes();
        m_entries.emplace(id, std::move(onOvergrown));
        // Started with the first waiter, so it runs on the Scheduler of the moment.
        if (!m_check.isActive())
            m_check = Scheduler::shared().every(HeadMemoryWatch::checkIntervalSeconds, this, [this] { check(); });
        return id;
    }

    void remove(quint64 id)
    {
        m_entries.erase(id);
        if (m_entries.empty())
            m_check.cancel();
    }

private:
    void check()
    {
        const qint64 resident = HeadMemoryWatch::residentBytes();
        if (resident <= 0 || m_baseline <= 0 || resident - m_baseline <= HeadMemoryWatch::maxGrowthBytes)
            return;
        // One memory for all: which head grew cannot be told, so every waiter is stopped.
        const QString message = m_entries.size() == 1 ? HeadMemoryWatch::overgrownMessage()
                                                       : HeadMemoryWatch::sharedOvergrownMessage();
        std::map<quint64, std::function<void(const QString &)>> overgrown;
        overgrown.swap(m_entries);
        m_check.cancel();
        // Each may let go of a manager, and with it end other waits: they run once the list is
        // settled.
        for (const auto &entry : overgrown)
            entry.second(message);
    }

    std::map<quint64, std::function<void(const QString &)>> m_entries;
    qint64 m_baseline = 0;
    quint64 m_lastId = 0;
    ScheduledWork m_check;
};

Watches &watches()
{
    return ApplicationSingleton<Watches>::instance([] { return new Watches(); });
}

} // namespace

HeadMemoryWatch::Waiting &HeadMemoryWatch::Waiting::operator=(Waiting &&other) noexcept
{
    if (this != &other) {
        stop();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void HeadMemoryWatch::Waiting::stop()
{
    if (m_id == 0)
        return;
    if (Watches *existing = ApplicationSingleton<Watches>::existing())
        existing->remove(m_id);
    m_id = 0;
}

HeadMemoryWatch::Waiting HeadMemoryWatch::watch(std::function<void(const QString &)> onOvergrown)
{
    return Waiting(watches().add(std::move(onOvergrown)));
}

qint64 HeadMemoryWatch::residentBytes()
{
    if (g_residentOverride)
        return g_residentOverride();
    // Its second number is the resident set in pages: one small read, cheap enough to repeat.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return 0;
    text[size] = '\0';
    char *end = nullptr;
    std::strtoll(text, &end, 10);
    const qint64 pages = std::strtoll(end, nullptr, 10);
    return pages * qint64(::sysconf(_SC_PAGESIZE));
}

QString HeadMemoryWatch::overgrownMessage()
{
    return QStringLiteral("The server's reply head was too large; it was not read.");
}

QString HeadMemoryWatch::sharedOvergrownMessage()
{
    return QStringLiteral("A reply awaited at the same time grew too large; this request was stopped with it. Try again.");
}

HeadMemoryWatch::ResidentOverride::ResidentOverride(std::function<qint64()> read)
{
    g_residentOverride = std::move(read);
}

HeadMemoryWatch::ResidentOverride::~ResidentOverride()
{
    g_residentOverride = nullptr;
}

} // namespace olto
