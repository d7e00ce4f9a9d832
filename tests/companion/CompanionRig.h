#pragma once

// A companion on fakes of the desktop: a manual clock, a permission probe and chord monitors
// driven by hand, a dictation manager on a fake microphone and transcription service, a speech
// player whose playing state the test sets, and analytics sent to a local backend.

#include "app/OltoAnalytics.h"
#include "app/OltoDebugLog.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "localbackend/LocalBackend.h"
#include "platform/PermissionProbe.h"
#include "support/CoroTest.h"
#include "support/FakePermissionProbe.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/FakeModifierMonitor.h"
#include "support/TestEnvironment.h"
#include "voice/FakeTranscription.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace olto::test {

class ControlledSpeechPlayer : public SpeechAudioPlayer {
public:
    explicit ControlledSpeechPlayer(std::shared_ptr<bool> isPlaying) : m_isPlaying(std::move(isPlaying)) {}
    QCoro::Task<void> load(QByteArray) override { co_return; }
    QCoro::Task<void> play() override
    {
        *m_isPlaying = true;
        co_return;
    }
    void stop() override { *m_isPlaying = false; }
    bool isPlaying() const override { return *m_isPlaying; }
    double duration() const override { return 3; }

private:
    std::shared_ptr<bool> m_isPlaying;
};

// The companion with its protected steps reachable from the tests.
class ExposedCompanion : public CompanionManager {
public:
    using CompanionManager::CompanionManager;
    using CompanionManager::currentResponseTask;
    using CompanionManager::isChordTimeoutRunning;
    using CompanionManager::isTransientHideRunning;
    using CompanionManager::isWatchdogRunning;
    using CompanionManager::scheduleTransientHideIfNeeded;
    using CompanionManager::setDetectedElementScreenLocation;
    using CompanionManager::setIsOverlayVisible;
    using CompanionManager::setVoiceState;
    using CompanionManager::startVoiceStateWatchdog;
    using CompanionManager::updateVoiceStateFromDictation;
};

// How many connections a signal has (QObject keeps the count to itself).
struct ReceiverCount : QObject {
    static int of(const QObject *object, const char *signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

// The shared debug log lives in a home of its own for the whole test program, made before any
// rig, so its lines can be read back.
inline QStringList debugLogLines()
{
    OltoDebugLog::shared().waitForIdle();
    QFile file(OltoDebugLog::shared().filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline int countContaining(const QStringList &lines, const QString &text)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

struct CompanionRig {
    TemporaryHome home;
    ScopedManualScheduler clock;
    FakePermissionProbe probe;
    FakeModifierMonitorFactory monitors;
    localbackend::LocalBackend backend;
    OltoAnalytics analytics;
    ConsoleCapture console;
    FakeMicrophoneCapture *capture = nullptr;
    std::shared_ptr<FakeTranscriptionProvider> provider = std::make_shared<FakeTranscriptionProvider>();
    std::shared_ptr<bool> isSpeechPlaying = std::make_shared<bool>(false);
    int relaunchCount = 0;
    int logLinesBefore = 0;
    std::unique_ptr<ExposedCompanion> companion;

    CompanionRig()
    {
        backend.start();
        home.setInfo(backend.infoIni());
        analytics.setup(OltoAnalytics::bundleConfiguration());
        OltoAnalytics::setShared(&analytics);
        PermissionProbe::setShared(&probe);
        logLinesBefore = int(debugLogLines().size());
    }
    ~CompanionRig()
    {
        companion.reset();
        PermissionProbe::setShared(nullptr);
        OltoAnalytics::setShared(nullptr);
    }

    ExposedCompanion &make()
    {
        CompanionEnvironment environment;
        auto fakeCapture = std::make_unique<FakeMicrophoneCapture>();
        capture = fakeCapture.get();
        environment.dictation.provider = provider;
        environment.dictation.capture = std::move(fakeCapture);
        environment.dictation.activateApplication = [] {};
        environment.speechPlayerFactory = [playing = isSpeechPlaying] {
            return std::make_unique<ControlledSpeechPlayer>(playing);
        };
        environment.relaunchApplication = [this] { ++relaunchCount; };
        companion = std::make_unique<ExposedCompanion>(nullptr, std::move(environment));
        return *companion;
    }

    // Delivers what is queued (bindings, chord transitions) without moving the clock.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    // The debug-log lines written since the rig was made.
    QStringList newLogLines() const { return debugLogLines().mid(logLinesBefore); }

    // Sends what analytics holds and returns every event the backend has, as "name" or
    // "name:permission".
    QStringList analyticsEvents()
    {
        if (analytics.queuedEventCount() > 0) {
            QSignalSpy finished(&analytics, &OltoAnalytics::batchFinished);
            analytics.flush();
            finished.wait(5000);
        }
        QStringList names;
        for (const QJsonObject &event : backend.analyticsEvents()) {
            const QString permission = event.value("properties").toObject().value("permission").toString();
            names.append(event.value("event").toString() + (permission.isEmpty() ? QString() : ":" + permission));
        }
        return names;
    }

    // Starts speech through the local backend's "/tts"; the player then plays until the test stops it.
    void startSpeaking() { runSync(companion->elevenLabsTTSClient()->speak(QStringLiteral("Here it is."))); }
};

} // namespace olto::test
