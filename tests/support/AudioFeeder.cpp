#include "support/AudioFeeder.h"

#include <QFile>
#include <QtEndian>
#include <cmath>

namespace olto::test {

AudioFeeder::AudioFeeder(QString wavPath, QString sink) : m_wavPath(std::move(wavPath)), m_sink(std::move(sink)) {}

AudioFeeder::~AudioFeeder()
{
    stop();
}

void AudioFeeder::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    playOnce();
}

void AudioFeeder::stop()
{
    m_isRunning = false;
    if (m_player) {
        QProcess *player = m_player;
        player->disconnect(this);
        player->kill();
        player->waitForFinished(2000);
        delete player;
    }
}

void AudioFeeder::playOnce()
{
    auto *player = new QProcess(this);
    m_player = player;
    connect(player, &QProcess::finished, this, [this, player] {
        player->deleteLater();
        if (m_isRunning && m_isLooping)
            playOnce();
    });
    ++m_playCount;
    // A short latency, as a real microphone has: the null sink runs in blocks of its players'
    // latency (two seconds by default), and a new capture would wait up to a block for its
    // first audio.
    player->start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), m_sink, m_wavPath});
}

bool AudioFeeder::writeTone(const QString &wavPath, double seconds, double frequency, double amplitude)
{
    const int rate = 16000;
    const qint64 frames = qint64(seconds * rate);
    QByteArray pcm(frames * 2, '\0');
    for (qint64 i = 0; i < frames; ++i) {
        const auto sample = qint16(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * double(i) / rate)));
        qToLittleEndian(sample, pcm.data() + i * 2);
    }
    QByteArray wav;
    auto put32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto put16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav += "RIFF";
    put32(quint32(36 + pcm.size()));
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav += "data";
    put32(quint32(pcm.size()));
    wav += pcm;
    QFile file(wavPath);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

bool AudioFeeder::synthesize(const QString &text, const QString &wavPath, int wordsPerMinute)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("-w"), wavPath, text});
    return espeak.waitForFinished(20000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}

} // namespace olto::test
