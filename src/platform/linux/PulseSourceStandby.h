#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

struct pa_context;
struct pa_source_info;
struct pa_stream;
struct pa_threaded_mainloop;

namespace olto {

// Holds a paused (corked) record stream on the sound server's default input between recordings,
// when that input is not a sound card: a virtual microphone, such as the monitor of a sink a
// player plays into.
//
// Such an input delivers what its sink has rendered, and a sink with no one asking for a short
// latency renders up to two seconds ahead (paplay asks for two). A record stream opened at the
// press gets only what is rendered after it exists, so the first second or two the user held
// were already gone. A paused stream asking for a short latency keeps the sink rendering only a
// few milliseconds ahead, yet receives no audio: the server drops what it captures for a
// corked stream. A sound card's input loses nothing this way and shows desktops a microphone in
// use, so none is held on one.
//
// Runs on the sound client library's own thread; follows changes of the default input. Without
// a sound server it does nothing; a server that goes away is looked for again at `refresh`.
class PulseSourceStandby {
public:
    // `latencyMs`: the latency the paused stream asks of the input.
    explicit PulseSourceStandby(QByteArray applicationName, int latencyMs = 20);
    ~PulseSourceStandby();
    PulseSourceStandby(const PulseSourceStandby &) = delete;
    PulseSourceStandby &operator=(const PulseSourceStandby &) = delete;

    // Connects again when the server went away. Cheap when it is connected.
    void refresh();

    // The input a paused stream is held on; empty when none is (for tests and the debug log).
    QString heldSource() const;

private:
    void connectContext();     // with the loop locked
    void dropContext();        // with the loop locked, or stopped
    void dropStream();         // with the loop locked
    void lookAtDefaultSource(); // with the loop locked
    void holdOn(const pa_source_info &source);

    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);

    QByteArray m_applicationName;
    int m_latencyMs;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    QByteArray m_heldSource; // guarded by the loop's lock
    std::atomic<bool> m_isContextGone = false;
};

} // namespace olto
