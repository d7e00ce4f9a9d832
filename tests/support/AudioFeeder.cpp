#include "support/AudioFeeder.h"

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
        if (m_isRunning)
            playOnce();
    });
    ++m_playCount;
    player->start(QStringLiteral("paplay"), {QStringLiteral("-d"), m_sink, m_wavPath});
}

bool AudioFeeder::synthesize(const QString &text, const QString &wavPath, int wordsPerMinute)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("-w"), wavPath, text});
    return espeak.waitForFinished(20000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}

} // namespace olto::test
