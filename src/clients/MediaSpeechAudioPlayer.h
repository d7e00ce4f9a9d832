#pragma once

#include "clients/SpeechAudioPlayer.h"

#include <QBuffer>
#include <QObject>

class QAudioOutput;
class QMediaPlayer;

namespace olto {

// Speech audio played from memory with QMediaPlayer on the default audio output.
class MediaSpeechAudioPlayer : public QObject, public SpeechAudioPlayer {
    Q_OBJECT
public:
    explicit MediaSpeechAudioPlayer(QObject *parent = nullptr);
    ~MediaSpeechAudioPlayer() override;

    QCoro::Task<void> load(QByteArray audio) override;
    QCoro::Task<void> play() override;
    void stop() override;
    bool isPlaying() const override;
    double duration() const override;

    // Longest wait for the platform to decode the audio or to start playing it.
    static constexpr double maxLoadSeconds = 10.0;
    static constexpr double maxStartSeconds = 5.0;

    static std::unique_ptr<SpeechAudioPlayer> make();

signals:
    void stateChanged();

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    QBuffer m_buffer;
    QByteArray m_audio;
};

} // namespace olto
