#pragma once

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace olto {

// Turns captured microphone buffers of any format (8/16/32-bit integer or float, any channel
// count and rate) into 16 kHz mono 16-bit little-endian PCM, the format both remote speech
// services take. The resampler keeps its state from buffer to buffer so consecutive buffers join
// without clicks; a change of input format starts a new one. One converter per session, used
// from one thread at a time.
class WispPCM16AudioConverter {
public:
    WispPCM16AudioConverter();
    ~WispPCM16AudioConverter();
    WispPCM16AudioConverter(const WispPCM16AudioConverter &) = delete;
    WispPCM16AudioConverter &operator=(const WispPCM16AudioConverter &) = delete;

    // The converted samples, or none when nothing could be produced.
    std::optional<QByteArray> convert(const QAudioBuffer &buffer);

    static QAudioFormat targetAudioFormat();
    static constexpr int targetSampleRate = 16000;

    // Frames reserved for the output of one buffer: ceil(frames × 16000 / rate) + 32, or none
    // when the input cannot be converted (rate 0, or more than 32-bit frames).
    static std::optional<quint32> outputCapacityFrames(qint64 frameCount, int inputSampleRate);

    // The key of the format the current resampler was made for; converters made so far.
    QString currentInputFormatDescription() const { return m_currentInputFormatDescription.value_or(QString()); }
    int convertersMade() const { return m_convertersMade; }

    static QString formatDescription(const QAudioFormat &format);

private:
    struct Converter;
    std::unique_ptr<Converter> m_audioConverter;
    std::optional<QString> m_currentInputFormatDescription;
    int m_convertersMade = 0;
};

// A complete WAV file: the canonical 44-byte RIFF/WAVE header followed by `pcm` unchanged.
QByteArray makeWAVData(const QByteArray &pcm, int sampleRate, int channelCount, int bitsPerSample);

} // namespace olto
