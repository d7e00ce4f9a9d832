#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace olto {

// Bounds in memory what requests cost while they wait for their replies' heads. Qt 6.4 bounds no
// HTTP head: its network thread keeps reading a head that never ends, as fast as the server sends
// it (over TLS 50–65 MB/s on loopback), and neither a time-out nor an abort reaches that thread
// in time. So while any request waits for its head, the process's resident memory is looked at
// every quarter second (one small read of /proc).
//
// Waits that overlap share one bound: maxGrowthBytes over the memory before the first of them,
// however many join later; a wait that starts during another's flood gets no looser bound of its
// own. Once the process has grown past it, every request waiting then is told so, as one memory
// cannot tell which of their heads grew: a lone waiter with overgrownMessage (its own server's
// head), each of several with sharedOvergrownMessage, which blames no server. Its client then
// fails it with that text and lets go of its manager (NetworkAccessRetirement), which over TLS
// stops the read. The next wait starts a new bound from the memory of its own start.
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

    // Starts watching, within the bound of the waits already running or from the resident
    // memory now. `onOvergrown` runs once, from a check, when the process has grown past that
    // bound, with the text the request fails with; the watch has stopped by then.
    [[nodiscard]] static Waiting watch(std::function<void(const QString &message)> onOvergrown);

    // This process's resident memory in bytes; 0 when it cannot be read.
    static qint64 residentBytes();
    // What a request failed for its head's memory says when it waited alone.
    static QString overgrownMessage();
    // What each says when several waited together and any of their heads may have grown.
    static QString sharedOvergrownMessage();

    // Tests: the resident memory is read from `read` for the life of the object.
    class ResidentOverride {
    public:
        explicit ResidentOverride(std::function<qint64()> read);
        ~ResidentOverride();
        ResidentOverride(const ResidentOverride &) = delete;
        ResidentOverride &operator=(const ResidentOverride &) = delete;
    };

    static constexpr qint64 maxGrowthBytes = qint64(256) * 1024 * 1024;
    static constexpr double checkIntervalSeconds = 0.25;
};

} // namespace olto
