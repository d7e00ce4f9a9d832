#pragma once

#include "companion/CompanionManager.h"
#include "localbackend/LocalBackend.h"
#include "support/AudioFeeder.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeyboard.h"
#include "voice/AssemblyAIStreamingTranscriptionSession.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"
#include "voice/WispDictationManager.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace olto::test {

// The push-to-talk chord held on the desktop session as a user holds it: XTest presses Ctrl+Alt
// on the X server, the real companion (chord monitor, start and release sounds, dictation, the
// microphone) answers, and a voice plays into the virtual microphone the whole time. What each
// hold sent is read where it arrives: the streaming speech service of the local backend.
class ChordHoldRig {
public:
    // Where the voice comes from.
    enum class Microphone {
        // The session's own: an unbroken low-latency stream into "micfeed", heard through "mic";
        // the start and release sounds go to the separate "speaker" sink.
        Feeder,
        // The session's own microphone fed by paplay into "micfeed", started afresh after each
        // round as a shell loop does. paplay asks for a two-second buffer, so the sink renders up
        // to two seconds ahead whenever nothing else asks it for less.
        PlayerLoop,
        // A machine with no sound card: one null sink is both the default sink and, through its
        // monitor, the default source, so the companion's own sounds play into the microphone.
        // The voice is played by a player started afresh after each round, as a shell loop does.
        SharedSinkPlayerLoop,
        // The same sink, fed by one player of a long file.
        SharedSinkLongPlayer,
    };
    // The setup a name given on a command line stands for: "feeder", "player-loop", "shared-loop",
    // "shared-long".
    static std::optional<Microphone> microphoneNamed(const QString &name)
    {
        if (name == QLatin1String("feeder"))
            return Microphone::Feeder;
        if (name == QLatin1String("player-loop"))
            return Microphone::PlayerLoop;
        if (name == QLatin1String("shared-loop"))
            return Microphone::SharedSinkPlayerLoop;
        if (name == QLatin1String("shared-long"))
            return Microphone::SharedSinkLongPlayer;
        return std::nullopt;
    }

    explicit ChordHoldRig(Microphone microphone = Microphone::Feeder) : m_microphone(microphone) {}

    // What one hold sent against how long the keys were down.
    struct Hold {
        double heldSeconds = 0;
        double receivedSeconds = 0; // 16 kHz mono 16-bit audio the service received
        double lostSeconds() const { return heldSeconds - receivedSeconds; }
    };

    // Empty when the rig runs; otherwise what is missing.
    QString start()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return QStringLiteral("needs the X11 desktop session with its audio (scripts/desktop-session)");
        // Qt reads the default devices when its audio is first used and does not follow later
        // changes, so a shared sink is made the default before anything asks.
        if (isSharedSink())
            if (const QString missing = startSharedSink(); !missing.isEmpty())
                return missing;
        if (QMediaDevices::defaultAudioInput().isNull())
            return QStringLiteral("needs the X11 desktop session with its audio (scripts/desktop-session)");
        if (!m_keyboard.open())
            return QStringLiteral("no X display");
        if (!m_backend.start())
            return QStringLiteral("the local backend did not start");
        m_home.setInfo(m_backend.infoIni()); // the streaming provider, on the local backend
        const QString voice = m_audioDir.filePath(QStringLiteral("voice.wav"));
        if (!AudioFeeder::synthesize(QStringLiteral("could you tell me what is on the screen right now and where the "
                                                    "save button has gone"),
                                     voice))
            return QStringLiteral("espeak-ng did not speak");
        // The voice plays from before the first press to after the last release, as a user
        // speaking into a live microphone.
        if (m_microphone == Microphone::Feeder) {
            m_feeder = std::make_unique<AudioFeeder>(voice);
            if (!m_feeder->start())
                return QStringLiteral("the voice did not start playing");
            if (!m_feeder->waitUntilSettled())
                return QStringLiteral("the virtual microphone's sink did not settle to a short latency");
        } else if (const QString missing = startPlayer(voice); !missing.isEmpty()) {
            return missing;
        }
        m_companion = std::make_unique<CompanionManager>(nullptr);
        m_companion->start();
        if (!QTest::qWaitFor([&] { return m_companion->pushToTalkMonitor()->isRunning(); }, test::realTimeBound(10000)))
            return QStringLiteral("the chord monitor did not start");
        return {};
    }

    // A player's sink renders up to two seconds ahead until the companion's microphone standby
    // asks it for less, and what it rendered before then cannot be recorded. The first press
    // waits for that, as a user's first press comes some seconds after start. False when the
    // sink still renders far ahead after a while: the standby does not do its job.
    bool waitUntilMicrophoneSettled()
    {
        if (m_microphone == Microphone::Feeder)
            return true;
        return AudioFeeder::waitUntilSinkSettled(isSharedSink() ? QStringLiteral("v") : QStringLiteral("micfeed"));
    }

    ~ChordHoldRig()
    {
        m_companion.reset();
        if (m_feeder)
            m_feeder->stop();
        stopSharedSink();
        m_keyboard.close();
    }

    // Holds Ctrl+Alt for `seconds`, then waits until the hold's audio has all arrived and the
    // companion is idle again. None when the hold opened no session or never finished.
    std::optional<Hold> hold(double seconds)
    {
        auto &streaming = m_backend.transcription().streaming();
        const qsizetype connectionsBefore = streaming.connections().size();
        m_keyboard.key(XK_Control_L, true);
        QElapsedTimer held;
        m_keyboard.key(XK_Alt_L, true);
        held.start();
        QTest::qWait(int(seconds * 1000));
        m_keyboard.key(XK_Alt_L, false);
        const double heldSeconds = double(held.nsecsElapsed()) / 1e9;
        m_keyboard.key(XK_Control_L, false);

        // The session's last audio goes out before it ends its input; the connection closes once
        // the transcript is final.
        const bool isClosed = QTest::qWaitFor(
            [&] {
                const auto connections = streaming.connections();
                return connections.size() > connectionsBefore && !connections.at(connectionsBefore).isOpen;
            },
            test::realTimeBound(30000));
        // The request the hold made runs to its end, so the next press finds the companion at rest.
        const bool isIdle = QTest::qWaitFor(
            [&] {
                return m_companion->voiceState() == CompanionVoiceState::Idle && !m_companion->dictationManager()->isBusy();
            },
            test::realTimeBound(60000));
        if (!isClosed || !isIdle)
            return std::nullopt;
        return Hold{heldSeconds, double(heldAudioBytes(streaming.connections().at(connectionsBefore).audioFrames)) / (16000 * 2)};
    }

    CompanionManager *companion() const { return m_companion.get(); }

    // The bytes of microphone audio in a session's frames. A last frame shorter than the service
    // accepts is filled up with silence; that filling was never heard, so it does not count.
    static qsizetype heldAudioBytes(const QList<QByteArray> &frames)
    {
        qsizetype bytes = 0;
        for (const QByteArray &frame : frames)
            bytes += frame.size();
        if (!frames.isEmpty() && frames.last().size() == AssemblyAIStreamingTranscriptionSession::minimumAudioFrameBytes) {
            const QByteArray &last = frames.last();
            qsizetype end = last.size();
            while (end >= 2 && last.at(end - 1) == 0 && last.at(end - 2) == 0)
                end -= 2;
            bytes -= last.size() - end;
        }
        return bytes;
    }

    // Lost seconds of each hold, in order: minimum, median and maximum.
    static QString distribution(const std::vector<Hold> &holds)
    {
        std::vector<double> lost;
        for (const Hold &hold : holds)
            lost.push_back(hold.lostSeconds());
        if (lost.empty())
            return QStringLiteral("no holds");
        std::sort(lost.begin(), lost.end());
        const double median = lost.size() % 2 ? lost[lost.size() / 2]
                                              : (lost[lost.size() / 2 - 1] + lost[lost.size() / 2]) / 2;
        return QStringLiteral("lost seconds over %1 holds: min %2, median %3, max %4")
            .arg(lost.size())
            .arg(lost.front(), 0, 'f', 3)
            .arg(median, 0, 'f', 3)
            .arg(lost.back(), 0, 'f', 3);
    }

private:

    // Makes the one sink "v" the default sink, and its monitor the microphone "mic" in place of
    // the session's own (Qt lists no monitor source as an input, and in this Qt the default input
    // is the one named as the session's was).
    QString startSharedSink()
    {
        m_previousSink = AudioFeeder::pactl({QStringLiteral("get-default-sink")});
        m_previousSource = AudioFeeder::pactl({QStringLiteral("get-default-source")});
        // "<index>\t<name>\t<arguments>\t..." for each module.
        for (const QString &line : AudioFeeder::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields.at(1) == QLatin1String("module-remap-source")
                && fields.at(2).split(QLatin1Char(' ')).contains(QLatin1String("source_name=mic"))) {
                m_sessionMicrophone = fields.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                AudioFeeder::pactl({QStringLiteral("unload-module"), fields.at(0)});
            }
        }
        for (const QStringList &module : {QStringList{QStringLiteral("module-null-sink"), QStringLiteral("sink_name=v")},
                                          QStringList{QStringLiteral("module-remap-source"), QStringLiteral("master=v.monitor"),
                                                      QStringLiteral("source_name=mic")}}) {
            const QString index = AudioFeeder::pactl(QStringList{QStringLiteral("load-module")} + module);
            if (index.isEmpty())
                return QStringLiteral("the sound server did not make the shared sink");
            m_sharedSinkModules.prepend(index);
        }
        AudioFeeder::pactl({QStringLiteral("set-default-sink"), QStringLiteral("v")});
        AudioFeeder::pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
        if (!QTest::qWaitFor([] { return QMediaDevices::defaultAudioOutput().id() == "v"
                                         && QMediaDevices::defaultAudioInput().id() == "mic"; },
                             test::realTimeBound(10000)))
            return QStringLiteral("Qt did not see the shared sink become the default devices");
        return {};
    }

    bool isSharedSink() const
    {
        return m_microphone == Microphone::SharedSinkPlayerLoop || m_microphone == Microphone::SharedSinkLongPlayer;
    }

    QString startPlayer(const QString &voice)
    {
        QString played = voice;
        if (m_microphone == Microphone::SharedSinkLongPlayer) {
            played = m_audioDir.filePath(QStringLiteral("long.wav"));
            QProcess sox;
            sox.start(QStringLiteral("sox"), {voice, played, QStringLiteral("repeat"), QStringLiteral("200")});
            if (!sox.waitForFinished(test::realTimeBound(30000)) || sox.exitCode() != 0)
                return QStringLiteral("sox did not make the long voice file");
        }
        // Into the shared sink as the default one, or into the session microphone's own sink.
        QStringList arguments{played};
        if (!isSharedSink())
            arguments.prepend(QStringLiteral("--device=micfeed"));
        m_player = std::make_unique<QProcess>();
        // Started again as soon as it ends: between two rounds the sink has no stream at all.
        QObject::connect(m_player.get(), &QProcess::finished, m_player.get(), [this, arguments] {
            if (m_isPlayerLooping)
                m_player->start(QStringLiteral("paplay"), arguments);
        });
        m_isPlayerLooping = true;
        m_player->start(QStringLiteral("paplay"), arguments);
        if (!m_player->waitForStarted(test::realTimeBound(10000)))
            return QStringLiteral("paplay did not start");
        QTest::qWait(1000); // the voice is playing before the first press
        return {};
    }

    void stopSharedSink()
    {
        m_isPlayerLooping = false;
        if (m_player) {
            m_player->kill();
            m_player->waitForFinished(test::realTimeBound(2000));
            m_player.reset();
        }
        for (const QString &module : std::as_const(m_sharedSinkModules))
            AudioFeeder::pactl({QStringLiteral("unload-module"), module});
        if (!m_sessionMicrophone.isEmpty())
            AudioFeeder::pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-remap-source")} + m_sessionMicrophone);
        if (!m_sharedSinkModules.isEmpty()) {
            if (!m_previousSink.isEmpty())
                AudioFeeder::pactl({QStringLiteral("set-default-sink"), m_previousSink});
            if (!m_previousSource.isEmpty())
                AudioFeeder::pactl({QStringLiteral("set-default-source"), m_previousSource});
        }
    }

    Microphone m_microphone;
    QStringList m_sharedSinkModules; // the last loaded first
    QStringList m_sessionMicrophone;  // the arguments of the session's own microphone, taken away meanwhile
    QString m_previousSink;
    QString m_previousSource;
    std::unique_ptr<QProcess> m_player;
    bool m_isPlayerLooping = false;
    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    XTestKeyboard m_keyboard;
    QTemporaryDir m_audioDir;
    std::unique_ptr<AudioFeeder> m_feeder;
    std::unique_ptr<CompanionManager> m_companion;
};

} // namespace olto::test
