#include "companion/CompanionManager.h"

#include "app/OltoDebugLog.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/CompanionReplyTags.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace olto {

namespace {

// Waited time is counted in whole milliseconds: summing 0.15 s steps in floating point drifts
// below the cap (86 steps of 0.15 after 0.1 make 12.999…, not 13.0) and would add a whole poll.
qint64 milliseconds(double seconds)
{
    return qint64(std::llround(seconds * 1000));
}

// Sleeps on the shared clock; a cancelled or failed sleep just ends early (the callers look at
// the token themselves).
QCoro::Task<void> pause(double seconds, CancelToken token)
{
    try {
        co_await Scheduler::shared().sleep(seconds, token);
    } catch (...) {
    }
}

// How long a caller may wait for the voice service's current audio: its length plus a margin,
// never under 5 s; 5 s without audio.
double speechWaitCap(ElevenLabsTTSClient *client)
{
    const std::optional<double> duration = client ? client->playbackDuration() : std::nullopt;
    return duration ? std::max(*duration + CompanionManager::speechWaitCapMarginSeconds,
                               CompanionManager::minSpeechWaitCapSeconds)
                    : CompanionManager::minSpeechWaitCapSeconds;
}

} // namespace

QCoro::Task<void> CompanionManager::waitForSpeechToFinish(CancelToken token)
{
    QPointer<CompanionManager> self(this);
    co_await pause(speechWaitFirstSleepSeconds, token);
    if (!self)
        co_return;
    // The length is read once: audio that replaces this one is still waited for, under this cap.
    const double cap = speechWaitCap(m_elevenLabsTTSClient);
    qint64 waitedMs = milliseconds(speechWaitFirstSleepSeconds);
    // The client is asked again on every pass, so a player replaced or removed meanwhile counts
    // at once.
    while (self && self->m_elevenLabsTTSClient && self->m_elevenLabsTTSClient->playbackDuration()
           && self->m_elevenLabsTTSClient->isPlaying() && !token.isCancelled()) {
        if (double(waitedMs) / 1000 >= cap) {
            OltoDebugLog::shared().log(OltoDebugLog::Category::error,
                                       QStringLiteral("TTS wait capped at ") + QString::asprintf("%.1f", cap)
                                           + QStringLiteral("s — isPlaying stuck true"));
            co_return;
        }
        co_await pause(speechWaitPollSeconds, token);
        waitedMs += milliseconds(speechWaitPollSeconds);
    }
}

QCoro::Task<void> CompanionManager::speakAfterCurrentSpeech(QString text, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    const double cap = speechWaitCap(m_elevenLabsTTSClient);
    qint64 waitedMs = 0;
    while (self && self->isVoiceClientPlaying()) {
        if (token.isCancelled())
            co_return;
        co_await pause(speechQueuePollSeconds, token);
        waitedMs += milliseconds(speechQueuePollSeconds);
        if (double(waitedMs) / 1000 >= cap)
            break;
    }
    if (!self || token.isCancelled())
        co_return;
    try {
        // The token goes along, so words cancelled while their audio is fetched never play.
        co_await self->elevenLabsTTSClient()->speak(text, token);
    } catch (...) {
        if (self && !token.isCancelled())
            self->speakWithAppleTTS(text);
    }
}

QCoro::Task<void> CompanionManager::presentTourReply(QString reply, QList<CompanionScreenCapture> captures,
                                                    CancelToken token)
{
    QPointer<CompanionManager> self(this);
    if (reply.isEmpty()) {
        clearDetectedElement();
        co_return;
    }
    const CompanionReplyTags::PointingParse parsed = CompanionReplyTags::parsePointingTags(reply);
    const QList<PointingStep> steps = buildPointingSteps(parsed.tags, captures);
    clearDetectedElement();
    startPointingSteps(steps);

    // Only the POINT tags are read here; any other tag the model wrote is neither said nor kept.
    const QString spokenText = CompanionReplyTags::stripControlTags(parsed.spokenText);
    m_conversationHistory.append(ConversationTurn{QStringLiteral("ok, done — what's next?"), spokenText, std::nullopt});
    while (m_conversationHistory.size() > maxConversationTurns)
        m_conversationHistory.removeFirst();

    // A new answer is not spoken over the one still playing.
    if (isVoiceClientPlaying() || spokenText.trimmed().isEmpty())
        co_return;
    bool didStart = false;
    try {
        co_await elevenLabsTTSClient()->speak(spokenText, token);
        didStart = true;
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    if (!didStart) {
        speakWithAppleTTS(spokenText);
        setVoiceState(CompanionVoiceState::Idle);
        co_return;
    }
    setVoiceState(CompanionVoiceState::Responding);
    co_await waitForSpeechToFinish(token);
    // Stopped with the companion: whatever stopped it owns the voice state now.
    if (self && !token.isCancelled())
        setVoiceState(CompanionVoiceState::Idle);
}

} // namespace olto
