#pragma once

// A companion whose voice client plays clips on the manual clock: each clip plays from its start
// for its length, or for ever when stuck, so waits and queued speech can be timed by hand.

#include "CompanionRig.h"

#include <QJsonDocument>

namespace olto::test {

class ClockedSpeechPlayer : public SpeechAudioPlayer {
public:
    ClockedSpeechPlayer(double duration, bool isStuck) : m_duration(duration), m_isStuck(isStuck) {}
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override
    {
        m_startedAt = Scheduler::shared().now();
        co_return;
    }
    void stop() override { m_isStopped = true; }
    bool isPlaying() const override
    {
        return m_startedAt && !m_isStopped && (m_isStuck || Scheduler::shared().now() < *m_startedAt + m_duration);
    }
    double duration() const override { return m_duration; }

private:
    double m_duration;
    bool m_isStuck;
    std::optional<double> m_startedAt;
    bool m_isStopped = false;
};

struct Clip {
    double duration = 2.0;
    bool isStuck = false;
};

struct SpeechRig : CompanionRig {
    // The clips the next players play, in order; a 2 s clip once they are used up.
    QList<Clip> clips;
    int playersMade = 0;

    SpeechRig()
    {
        speechPlayerFactory = [this] {
            ++playersMade;
            const Clip clip = clips.isEmpty() ? Clip() : clips.takeFirst();
            return std::unique_ptr<SpeechAudioPlayer>(std::make_unique<ClockedSpeechPlayer>(clip.duration, clip.isStuck));
        };
        make();
    }

    ManualScheduler &time() { return clock.clock; }

    // Starts a clip now through the voice client (and the local backend's "/tts").
    void play(double duration, bool isStuck = false)
    {
        clips.prepend(Clip{duration, isStuck});
        runSync(companion->elevenLabsTTSClient()->speak(QStringLiteral("Here it is.")));
    }

    // The texts "/tts" received, in order, as the voice client cleaned them.
    QStringList ttsTexts()
    {
        QStringList texts;
        for (const auto &request : backend.http().requestsTo(QStringLiteral("/tts")))
            texts.append(request.json().object().value("text").toString());
        return texts;
    }

    QStringList capLines() const
    {
        QStringList lines;
        for (const QString &line : newLogLines()) {
            if (line.contains(QStringLiteral("TTS wait capped")))
                lines.append(line);
        }
        return lines;
    }
};

} // namespace olto::test
