#include "support/AudioFeeder.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace olto::test {

AudioFeeder::AudioFeeder(QString wavPath, QString sink) : m_wavPath(std::move(wavPath)), m_sink(std::move(sink)) {}

AudioFeeder::~AudioFeeder()
{
    stop();
}

namespace {

struct WavSamples {
    int rate = 0;
    int channels = 0;
    QByteArray pcm;
};

// The samples of a 16-bit PCM WAV file, with its rate and channel count; empty when it is not one.
WavSamples readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = file.readAll();
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    WavSamples samples;
    int bits = 0;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= wav.size()) {
            if (qFromLittleEndian<quint16>(wav.constData() + body) != 1)
                return {};
            samples.channels = qFromLittleEndian<quint16>(wav.constData() + body + 2);
            samples.rate = int(qFromLittleEndian<quint32>(wav.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
        } else if (id == "data") {
            // A writer that streams may leave the size unset; the data then runs to the end.
            samples.pcm = wav.mid(body, std::min(size, wav.size() - body));
            break;
        }
        at = body + size + (size & 1);
    }
    if (bits != 16 || samples.rate <= 0 || samples.channels <= 0 || samples.pcm.isEmpty())
        return {};
    return samples;
}

} // namespace

bool AudioFeeder::start()
{
    if (m_isRunning)
        return true;
    const WavSamples samples = readWav(m_wavPath);
    if (samples.pcm.isEmpty())
        return false;
    m_pcm = samples.pcm;
    m_pcm.chop(m_pcm.size() % (2 * samples.channels));
    m_cursor = 0;
    m_bytesPerSecond = qsizetype(samples.rate) * samples.channels * 2;
    auto *player = new QProcess(this);
    m_player = player;
    // A short latency, as a real microphone has: the null sink runs in blocks of its players'
    // latency (two seconds by default), and a new capture would wait up to a block for its
    // first audio.
    player->start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=%1").arg(samples.rate), QStringLiteral("--channels=%1").arg(samples.channels),
                   QStringLiteral("--latency-msec=20"), QStringLiteral("--device=") + m_sink});
    if (!player->waitForStarted(test::realTimeBound(10000))) {
        delete player;
        return false;
    }
    m_isRunning = true;
    if (!m_isLooping) {
        player->write(m_pcm);
        player->closeWriteChannel(); // the player ends once it has played what it got
        return true;
    }
    // Paced by the pipe: the player takes the samples as fast as it plays them, and each
    // finished write tops the queue up again.
    connect(player, &QProcess::bytesWritten, this, [this] { topUp(); });
    topUp();
    return true;
}

void AudioFeeder::topUp()
{
    if (!m_player || !m_isRunning)
        return;
    // A quarter of a second waits in this process beyond what the pipe and the player hold.
    const qsizetype queued = m_bytesPerSecond / 4;
    while (m_player->bytesToWrite() < queued) {
        const qsizetype length = std::min(m_pcm.size() - m_cursor, queued);
        m_player->write(m_pcm.constData() + m_cursor, length);
        m_cursor = (m_cursor + length) % m_pcm.size();
    }
}

void AudioFeeder::stop()
{
    m_isRunning = false;
    if (m_player) {
        QProcess *player = m_player;
        player->disconnect(this);
        player->kill();
        player->waitForFinished(test::realTimeBound(2000));
        delete player;
    }
}

double AudioFeeder::sinkLatencySeconds(const QString &sink, Latency which)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(test::realTimeBound(5000)))
        return -1;
    // "Name: <sink>" opens the sink's section; its "Latency: <n> usec, configured <m> usec" follows.
    bool isInSink = false;
    for (const QByteArray &raw : pactl.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("Name: "))) {
            isInSink = line.mid(6) == sink;
        } else if (isInSink && line.startsWith(QLatin1String("Latency: "))) {
            const QString figures = line.mid(9);
            const QString figure = which == Latency::Current ? figures.section(QLatin1Char(' '), 0, 0)
                                                             : figures.section(QLatin1String("configured "), 1).section(QLatin1Char(' '), 0, 0);
            bool isNumber = false;
            const double usec = figure.toDouble(&isNumber);
            return isNumber ? usec / 1e6 : -1;
        }
    }
    return -1;
}

QString AudioFeeder::pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(test::realTimeBound(5000)) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool AudioFeeder::waitUntilSinkSettled(const QString &sink, int timeoutMs)
{
    return QTest::qWaitFor(
        [&sink] {
            // Both: what it holds now dips to nothing once per block, whatever the block.
            const double latency = sinkLatencySeconds(sink);
            const double configured = sinkLatencySeconds(sink, Latency::Configured);
            return latency >= 0 && latency < 0.05 && configured >= 0 && configured <= 0.05;
        },
        test::realTimeBound(timeoutMs));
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
    return espeak.waitForFinished(test::realTimeBound(20000)) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}

} // namespace olto::test
