#pragma once

#include "clients/SpeechAudioPlayer.h"

#include <QBuffer>
#include <QObject>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace olto {

// Speech audio played from memory with QMediaPlayer on the default audio output. The player's
// pipeline reads the audio from the buffer on its own threads, so the buffer outlives the player:
// going away stops the pipeline, lets go of the source and only then deletes the player, then the
// buffer and the bytes.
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
    // Destroyed in reverse order: the player first, its source last.
    QByteArray m_audio;
    QBuffer m_buffer;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace olto
