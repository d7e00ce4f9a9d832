#pragma once

#include "app/SoundClip.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

class QAudioOutput;
class QMediaPlayer;

namespace olto {

// A sound effect played with QMediaPlayer on the default audio output, at full volume. The file is
// loaded when the clip is rewound, which its callers do ahead of playing it, and let go once it
// has played to its end: a loaded pipeline holds a paused stream open in the sound server, whose
// timing updates would wake the program every 1.5 s while it rests, and its decoder's memory.
class MediaSoundClip : public QObject, public SoundClip {
    Q_OBJECT
public:
    explicit MediaSoundClip(const QString &filePath, QObject *parent = nullptr);
    ~MediaSoundClip() override;

    void rewind() override;
    void play() override;

    // Replaced by a fresh one when playback stalls.
    QMediaPlayer *player() const { return m_player; }
    // A file that did not decode leaves the clip silent.
    bool hasFailed() const { return m_hasFailed; }
    // The file is loaded (from a rewind until the end of the next play).
    bool isLoaded() const;

    static std::unique_ptr<SoundClip> load(const QString &filePath);

private:
    void makePlayer();
    void loadFile();
    void release();
    void checkProgress();

    QUrl m_source;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    bool m_hasFailed = false;
    QTimer m_stallCheck;
    qint64 m_positionAtCheck = -1;
};

} // namespace olto
