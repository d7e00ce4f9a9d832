#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace olto {

// Bounds in memory what a request costs while it waits for its reply's head. Qt 6.4 bounds no
// HTTP head: its network thread keeps reading a head that never ends, as fast as the server sends
// it (over TLS 50–65 MB/s on loopback), and neither a time-out nor an abort reaches that thread
// in time. So while any request waits for its head, the process's resident memory is looked at
// every quarter second (one small read of /proc), and each request during whose wait the process
// grew past maxGrowthBytes is told so. Its client then fails it with overgrownMessage and lets
// go of its manager (NetworkAccessRetirement), which over TLS stops the read.
//
// GUI thread; the checks run on the Scheduler.
class HeadMemoryWatch {
public:
    // Watching one request while it lives. Move-only; a default one watches nothing.
    class Waiting {
    public:
        Waiting() = default;
        Waiting(Waiting &&other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
        Waiting &operator=(Waiting &&other) noexcept;
        ~Waiting() { stop(); }
        // The head has arrived, or the request ended: no more checks for it.
        void stop();
        bool isWatching() const { return m_id != 0; }

    private:
        friend class HeadMemoryWatch;
        explicit Waiting(quint64 id) : m_id(id) {}
        quint64 m_id = 0;
    };

    // Starts watching from the resident memory now. `onOvergrown` runs once, from a check, when
    // the process has grown more than maxGrowthBytes since; the watch has stopped by then.
    [[nodiscard]] static Waiting watch(std::function<void()> onOvergrown);

    // This process's resident memory in bytes; 0 when it cannot be read.
    static qint64 residentBytes();
    // What a request failed for its head's memory says.
    static QString overgrownMessage();

    static constexpr qint64 maxGrowthBytes = qint64(256) * 1024 * 1024;
    static constexpr double checkIntervalSeconds = 0.25;
};

} // namespace olto
