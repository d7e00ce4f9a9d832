#pragma once

// A companion whose voice client plays clips on the manual clock: each clip plays from its start
// for its length, or for ever when stuck, so waits and queued speech can be timed by hand.

#include "CompanionRig.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <functional>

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

    // Runs the event loop (for the local backend) and the clock, 50 ms at a time, until `isDone`;
    // false once both `maxSeconds` of clock time and a few seconds of real time went by without
    // it. The real-time share lets the local backend answer however slow the machine is: with
    // the clock's budget alone, a starved machine ran out of steps while a reply was on its way.
    bool runUntil(const std::function<bool()> &isDone, double maxSeconds)
    {
        QElapsedTimer real;
        real.start();
        for (double t = 0; t < maxSeconds || real.elapsed() < test::realTimeBound(10000); t += 0.05) {
            if (isDone())
                return true;
            QTest::qWait(2);
            time().advance(0.05);
        }
        return isDone();
    }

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
