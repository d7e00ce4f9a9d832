#include "voice/WispPCM16AudioConverter.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <speex/speex_resampler.h>
#include <vector>

namespace olto {

struct WispPCM16AudioConverter::Converter {
    QAudioFormat inputFormat;
    SpeexResamplerState *resampler = nullptr; // none when the input is already at 16 kHz
    std::vector<float> mono;
    std::vector<float> resampled;

    ~Converter()
    {
        if (resampler)
            speex_resampler_destroy(resampler);
    }
};

namespace {

bool isConvertible(const QAudioFormat &format)
{
    if (format.sampleRate() <= 0 || format.channelCount() <= 0)
        return false;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
    case QAudioFormat::Int16:
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return true;
    default:
        return false;
    }
}

// One sample as a float in [-1, 1]; Qt's audio buffers are in host byte order.
float sampleAt(const uchar *data, QAudioFormat::SampleFormat format, qsizetype index)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return (float(data[index]) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, data + index * 2, 2);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, data + index * 4, 4);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, data + index * 4, 4);
        return v;
    }
    default:
        return 0.0f;
    }
}

} // namespace

WispPCM16AudioConverter::WispPCM16AudioConverter() = default;
WispPCM16AudioConverter::~WispPCM16AudioConverter() = default;

QAudioFormat WispPCM16AudioConverter::targetAudioFormat()
{
    QAudioFormat format;
    format.setSampleRate(targetSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelConfig(QAudioFormat::ChannelConfigMono);
    return format;
}

QString WispPCM16AudioConverter::formatDescription(const QAudioFormat &format)
{
    return QStringLiteral("rate=%1 channels=%2 sample=%3 layout=%4")
        .arg(format.sampleRate())
        .arg(format.channelCount())
        .arg(int(format.sampleFormat()))
        .arg(qulonglong(format.channelConfig()));
}

std::optional<quint32> WispPCM16AudioConverter::outputCapacityFrames(qint64 frameCount, int inputSampleRate)
{
    if (inputSampleRate <= 0 || frameCount < 0)
        return std::nullopt;
    // Integer ceiling so that exact ratios (4,800 frames at 48 kHz) give exact counts.
    const long double scaled = (long double)frameCount * targetSampleRate;
    const qint64 frames = qint64(std::ceil(scaled / inputSampleRate)) + 32;
    if (frames > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(frames);
}

std::optional<QByteArray> WispPCM16AudioConverter::convert(const QAudioBuffer &buffer)
{
    // An empty buffer carries no format worth switching to.
    if (!buffer.isValid() || buffer.frameCount() <= 0)
        return std::nullopt;

    const QAudioFormat format = buffer.format();
    const QString key = formatDescription(format);
    if (!m_currentInputFormatDescription || *m_currentInputFormatDescription != key) {
        m_audioConverter.reset();
        if (isConvertible(format)) {
            auto converter = std::make_unique<Converter>();
            converter->inputFormat = format;
            bool ok = true;
            if (format.sampleRate() != targetSampleRate) {
                int error = 0;
                converter->resampler = speex_resampler_init(1, spx_uint32_t(format.sampleRate()), targetSampleRate,
                                                            SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
                ok = converter->resampler && error == RESAMPLER_ERR_SUCCESS;
                if (ok)
                    speex_resampler_skip_zeros(converter->resampler);
            }
            if (ok)
                m_audioConverter = std::move(converter);
        }
        m_currentInputFormatDescription = key;
        ++m_convertersMade;
    }
    if (!m_audioConverter)
        return std::nullopt;

    const qsizetype frames = buffer.frameCount();
    const auto capacity = outputCapacityFrames(frames, format.sampleRate());
    if (!capacity)
        return std::nullopt;
    const int channels = format.channelCount();
    const qsizetype bytesPerFrame = format.bytesPerFrame();
    if (bytesPerFrame <= 0 || buffer.byteCount() < frames * bytesPerFrame)
        return std::nullopt;

    Converter &c = *m_audioConverter;
    const auto *data = buffer.constData<uchar>();
    const auto sampleFormat = format.sampleFormat();
    c.mono.resize(size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int ch = 0; ch < channels; ++ch)
            sum += sampleAt(data, sampleFormat, f * channels + ch);
        c.mono[size_t(f)] = sum / float(channels);
    }

    const float *output = c.mono.data();
    spx_uint32_t produced = spx_uint32_t(frames);
    if (c.resampler) {
        c.resampled.resize(*capacity);
        spx_uint32_t consumed = spx_uint32_t(frames);
        produced = *capacity;
        if (speex_resampler_process_float(c.resampler, 0, c.mono.data(), &consumed, c.resampled.data(), &produced)
            != RESAMPLER_ERR_SUCCESS)
            return std::nullopt;
        output = c.resampled.data();
    }
    if (produced == 0)
        return std::nullopt;

    QByteArray pcm(qsizetype(produced) * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(pcm.data());
    for (spx_uint32_t i = 0; i < produced; ++i) {
        // Full-scale 32768 keeps 16-bit input exact; +1.0 clips to the largest sample.
        const long scaled = std::lround(double(output[i]) * 32768.0);
        qToLittleEndian<qint16>(qint16(std::clamp(scaled, -32768L, 32767L)), out + i * 2);
    }
    return pcm;
}

QByteArray makeWAVData(const QByteArray &pcm, int sampleRate, int channelCount, int bitsPerSample)
{
    QByteArray wav;
    wav.reserve(44 + pcm.size());
    auto u32 = [&wav](quint32 v) {
        uchar b[4];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char *>(b), 4);
    };
    auto u16 = [&wav](quint16 v) {
        uchar b[2];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char *>(b), 2);
    };
    const quint32 dataSize = quint32(pcm.size());
    wav.append("RIFF", 4);
    u32(36 + dataSize);
    wav.append("WAVE", 4);
    wav.append("fmt ", 4);
    u32(16);
    u16(1);
    u16(quint16(channelCount));
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * quint32(channelCount) * quint32(bitsPerSample) / 8);
    u16(quint16(channelCount * bitsPerSample / 8));
    u16(quint16(bitsPerSample));
    wav.append("data", 4);
    u32(dataSize);
    wav.append(pcm);
    return wav;
}

} // namespace olto
