#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace olto::test {

// Plays a WAV file into the desktop session's "micfeed" sink over and over, so the virtual
// microphone "mic" has data for as long as a test captures (a source fed by nothing delivers no
// bytes at all). The player is stopped by its own process id.
//
// The loop is one unbroken playback stream, as a real microphone never stops delivering. A
// player started afresh for each round left the sink without a stream between rounds; a null
// sink with no stream falls back to rendering two seconds at a time, and a capture opened in the
// next second and a half got nothing until that block had run out: its first words were lost.
class AudioFeeder : public QObject {
public:
    explicit AudioFeeder(QString wavPath, QString sink = QStringLiteral("micfeed"));
    ~AudioFeeder() override;

    // False when the file is not 16-bit PCM WAV or the player did not start.
    bool start();
    void stop();
    // Plays the file once instead of over and over.
    void setLooping(bool isLooping) { m_isLooping = isLooping; }

    // Waits until the sink plays with a short latency, so a capture opened now gets its first
    // audio at once (a sink that had no stream before the feeder may still be playing out a long
    // block it rendered ahead). False when that did not happen within `timeoutMs`.
    bool waitUntilSettled(int timeoutMs = 15000) { return waitUntilSinkSettled(m_sink, timeoutMs); }
    // The sink's current latency as the sound server reports it; negative when unknown.
    double sinkLatencySeconds() const { return sinkLatencySeconds(m_sink); }
    // Of any sink: what it holds now, or the latency it is configured to (how far ahead it
    // renders at most).
    enum class Latency { Current, Configured };
    static double sinkLatencySeconds(const QString &sink, Latency which = Latency::Current);
    // Runs pactl with `arguments`: its output, trimmed; empty when it failed.
    static QString pactl(const QStringList &arguments);
    // Until `sink` is configured to and plays with a short latency; false when it did not within
    // `timeoutMs`.
    static bool waitUntilSinkSettled(const QString &sink, int timeoutMs = 15000);

    // Speaks `text` with espeak-ng into `wavPath`; false when espeak-ng is missing or failed.
    // Writes `seconds` of a 16 kHz mono sine (amplitude 0 gives silence) to `wavPath`.
    static bool writeTone(const QString &wavPath, double seconds, double frequency, double amplitude);
    static bool synthesize(const QString &text, const QString &wavPath, int wordsPerMinute = 140);

private:
    void topUp();

    QString m_wavPath;
    QString m_sink;
    QPointer<QProcess> m_player;
    bool m_isRunning = false;
    bool m_isLooping = true;
    QByteArray m_pcm;      // the file's samples, written round and round
    qsizetype m_cursor = 0; // where the next write continues in m_pcm
    qsizetype m_bytesPerSecond = 0;
};

} // namespace olto::test
