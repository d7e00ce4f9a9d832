#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace olto::test {

// Plays a WAV file into the desktop session's "micfeed" sink over and over, so the virtual
// microphone "mic" has data for as long as a test captures (a source fed by nothing delivers no
// bytes at all). The player is stopped by its own process id.
class AudioFeeder : public QObject {
public:
    explicit AudioFeeder(QString wavPath, QString sink = QStringLiteral("micfeed"));
    ~AudioFeeder() override;

    void start();
    void stop();
    // Plays the file once instead of over and over.
    void setLooping(bool isLooping) { m_isLooping = isLooping; }
    int playCount() const { return m_playCount; }

    // Speaks `text` with espeak-ng into `wavPath`; false when espeak-ng is missing or failed.
    // Writes `seconds` of a 16 kHz mono sine (amplitude 0 gives silence) to `wavPath`.
    static bool writeTone(const QString &wavPath, double seconds, double frequency, double amplitude);
    static bool synthesize(const QString &text, const QString &wavPath, int wordsPerMinute = 140);

private:
    void playOnce();

    QString m_wavPath;
    QString m_sink;
    QPointer<QProcess> m_player;
    bool m_isRunning = false;
    bool m_isLooping = true;
    int m_playCount = 0;
};

} // namespace olto::test
