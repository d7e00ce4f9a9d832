#pragma once

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace olto::test {

inline QAudioFormat audioFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// `frames` frames of a sine (the same on every channel), continuing from frame `offset`.
inline QAudioBuffer sineBuffer(const QAudioFormat &format, int frames, double frequency, double amplitude,
                               qint64 offset = 0)
{
    QByteArray data(qsizetype(frames) * format.bytesPerFrame(), '\0');
    char *out = data.data();
    for (int f = 0; f < frames; ++f) {
        const double v = amplitude * std::sin(2 * M_PI * frequency * double(offset + f) / format.sampleRate());
        for (int c = 0; c < format.channelCount(); ++c) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8: {
                const quint8 s = quint8(std::lround(v * 127.0 + 128.0));
                std::memcpy(out, &s, 1);
                break;
            }
            case QAudioFormat::Int16: {
                const qint16 s = qint16(std::lround(v * 32767.0));
                std::memcpy(out, &s, 2);
                break;
            }
            case QAudioFormat::Int32: {
                const qint32 s = qint32(std::lround(v * 2147483647.0));
                std::memcpy(out, &s, 4);
                break;
            }
            case QAudioFormat::Float: {
                const float s = float(v);
                std::memcpy(out, &s, 4);
                break;
            }
            default:
                break;
            }
            out += format.bytesPerSample();
        }
    }
    return QAudioBuffer(data, format);
}

inline QVector<qint16> samplesOf(const QByteArray &pcm)
{
    QVector<qint16> samples(pcm.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + i * 2);
    return samples;
}

} // namespace olto::test
