#include "VoiceTestAudio.h"
#include "voice/WispPCM16AudioConverter.h"

#include <QTest>
#include <QtEndian>

using namespace olto;
using namespace olto::test;

class TestWispPCM16AudioConverter : public QObject {
    Q_OBJECT
private slots:
    void convertsEveryInputFormat_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<int>("frames");
        QTest::newRow("48 kHz stereo float") << 48000 << 2 << int(QAudioFormat::Float) << 4800;
        QTest::newRow("44.1 kHz mono float") << 44100 << 1 << int(QAudioFormat::Float) << 4410;
        QTest::newRow("48 kHz mono 16-bit") << 48000 << 1 << int(QAudioFormat::Int16) << 4800;
        QTest::newRow("16 kHz mono 16-bit") << 16000 << 1 << int(QAudioFormat::Int16) << 1600;
        QTest::newRow("32 kHz 4 ch 32-bit") << 32000 << 4 << int(QAudioFormat::Int32) << 3200;
        QTest::newRow("8 kHz mono 8-bit") << 8000 << 1 << int(QAudioFormat::UInt8) << 800;
    }
    void convertsEveryInputFormat()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, sampleFormat);
        QFETCH(int, frames);
        WispPCM16AudioConverter converter;
        const auto format = audioFormat(rate, channels, QAudioFormat::SampleFormat(sampleFormat));
        // 100 ms per buffer, three buffers: the resampler settles after the first.
        qsizetype total = 0;
        for (int i = 0; i < 3; ++i) {
            const auto pcm = converter.convert(sineBuffer(format, frames, 440, 0.5, qint64(i) * frames));
            QVERIFY(pcm.has_value());
            QCOMPARE(pcm->size() % 2, 0);
            total += pcm->size();
        }
        // 300 ms at 16 kHz mono 16-bit is 9,600 bytes; the resampler may hold back a few samples.
        QVERIFY2(total <= 9600 && total >= 9600 - 2 * 64, qPrintable(QString::number(total)));
        QCOMPARE(converter.convertersMade(), 1);
    }

    void sixteenKilohertzMonoPassesUnchanged()
    {
        WispPCM16AudioConverter converter;
        const auto buffer = sineBuffer(audioFormat(16000, 1, QAudioFormat::Int16), 1024, 300, 0.7);
        const auto pcm = converter.convert(buffer);
        QVERIFY(pcm);
        QCOMPARE(*pcm, QByteArray(static_cast<const char *>(buffer.constData<char>()), buffer.byteCount()));
    }

    void aNewFormatMakesANewConverter()
    {
        WispPCM16AudioConverter converter;
        const auto stereo48 = audioFormat(48000, 2, QAudioFormat::Float);
        QVERIFY(converter.convert(sineBuffer(stereo48, 1024, 440, 0.5)));
        QVERIFY(converter.convert(sineBuffer(stereo48, 1024, 440, 0.5, 1024)));
        QCOMPARE(converter.convertersMade(), 1);
        QVERIFY(converter.convert(sineBuffer(audioFormat(44100, 2, QAudioFormat::Float), 1024, 440, 0.5)));
        QCOMPARE(converter.convertersMade(), 2);
        QVERIFY(converter.currentInputFormatDescription().contains("44100"));
    }

    void emptyAndUnusableBuffersGiveNothing()
    {
        WispPCM16AudioConverter converter;
        QVERIFY(!converter.convert(QAudioBuffer()));
        QVERIFY(!converter.convert(QAudioBuffer(QByteArray(), audioFormat(48000, 1, QAudioFormat::Float))));
        QVERIFY(!converter.convert(QAudioBuffer(QByteArray(64, '\0'), audioFormat(0, 1, QAudioFormat::Int16))));
        // The next usable buffer is converted normally.
        QVERIFY(converter.convert(sineBuffer(audioFormat(48000, 1, QAudioFormat::Float), 1024, 440, 0.5)));
    }

    void capacityRule_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("capacity");
        QTest::newRow("4,800 at 48 kHz") << qint64(4800) << 48000 << qint64(1632);
        QTest::newRow("1,024 at 48 kHz") << qint64(1024) << 48000 << qint64(342 + 32);
        QTest::newRow("1,024 at 44.1 kHz") << qint64(1024) << 44100 << qint64(372 + 32);
        QTest::newRow("rate 0") << qint64(1024) << 0 << qint64(-1);
        QTest::newRow("output too long") << (qint64(1) << 40) << 16000 << qint64(-1);
    }
    void capacityRule()
    {
        QFETCH(qint64, frames);
        QFETCH(int, rate);
        QFETCH(qint64, capacity);
        const auto result = WispPCM16AudioConverter::outputCapacityFrames(frames, rate);
        QCOMPARE(result ? qint64(*result) : qint64(-1), capacity);
    }

    // A 1 kHz tone at 48 kHz stereo keeps its pitch and its loudness at 16 kHz.
    void aSineKeepsItsFrequencyAndEnergy()
    {
        WispPCM16AudioConverter converter;
        const auto format = audioFormat(48000, 2, QAudioFormat::Float);
        QByteArray pcm;
        for (int i = 0; i < 94; ++i) // ~2 s in 1,024-frame buffers
            pcm += converter.convert(sineBuffer(format, 1024, 1000, 0.5, qint64(i) * 1024)).value_or(QByteArray());
        const auto samples = samplesOf(pcm);
        QVERIFY(samples.size() > 30000);
        // Skip the first 0.1 s; count rising zero crossings over exactly one second.
        const int start = 1600, length = 16000;
        int crossings = 0;
        double energy = 0;
        for (int i = start; i < start + length; ++i) {
            if (samples[i - 1] < 0 && samples[i] >= 0)
                ++crossings;
            energy += double(samples[i]) * samples[i];
        }
        QVERIFY2(std::abs(crossings - 1000) <= 2, qPrintable(QString::number(crossings)));
        const double rms = std::sqrt(energy / length) / 32767.0;
        QVERIFY2(std::abs(rms - 0.5 / std::sqrt(2.0)) < 0.02, qPrintable(QString::number(rms)));
    }

    void wavHeader()
    {
        const QByteArray pcm(32000, '\x01');
        const QByteArray wav = makeWAVData(pcm, 16000, 1, 16);
        QCOMPARE(wav.size(), 32044);
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), 32036u);
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), 32000u);
        QCOMPARE(wav.mid(44), pcm);
    }

    void emptyWavIsTheHeaderAlone()
    {
        const QByteArray expected = QByteArray::fromHex("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0100"
                                                        "803e0000" "007d0000" "0200" "1000" "64617461" "00000000");
        QCOMPARE(makeWAVData(QByteArray(), 16000, 1, 16), expected);
        // Stereo 44.1 kHz: byte rate 176,400, block align 4.
        const QByteArray stereo = makeWAVData(QByteArray(4, '\0'), 44100, 2, 16);
        QCOMPARE(qFromLittleEndian<quint32>(stereo.constData() + 28), 176400u);
        QCOMPARE(qFromLittleEndian<quint16>(stereo.constData() + 32), quint16(4));
    }
};

QTEST_GUILESS_MAIN(TestWispPCM16AudioConverter)
#include "tst_wisppcm16audioconverter.moc"
