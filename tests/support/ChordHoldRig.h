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
    // What one hold sent against how long the keys were down.
    struct Hold {
        double heldSeconds = 0;
        double receivedSeconds = 0; // 16 kHz mono 16-bit audio the service received
        double lostSeconds() const { return heldSeconds - receivedSeconds; }
    };

    // Empty when the rig runs; otherwise what is missing.
    QString start()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QMediaDevices::defaultAudioInput().isNull())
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
        m_feeder = std::make_unique<AudioFeeder>(voice);
        if (!m_feeder->start())
            return QStringLiteral("the voice did not start playing");
        if (!m_feeder->waitUntilSettled())
            return QStringLiteral("the virtual microphone's sink did not settle to a short latency");
        m_companion = std::make_unique<CompanionManager>(nullptr);
        m_companion->start();
        if (!QTest::qWaitFor([&] { return m_companion->pushToTalkMonitor()->isRunning(); }, 10000))
            return QStringLiteral("the chord monitor did not start");
        return {};
    }

    ~ChordHoldRig()
    {
        m_companion.reset();
        if (m_feeder)
            m_feeder->stop();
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
            30000);
        // The request the hold made runs to its end, so the next press finds the companion at rest.
        const bool isIdle = QTest::qWaitFor(
            [&] {
                return m_companion->voiceState() == CompanionVoiceState::Idle && !m_companion->dictationManager()->isBusy();
            },
            60000);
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
    TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    XTestKeyboard m_keyboard;
    QTemporaryDir m_audioDir;
    std::unique_ptr<AudioFeeder> m_feeder;
    std::unique_ptr<CompanionManager> m_companion;
};

} // namespace olto::test
