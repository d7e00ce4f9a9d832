#include "companion/CompanionManager.h"

#include "agent/OltoAgentManager.h"
#include "clients/ElevenLabsTTSClient.h"
#include "companion/OltoEscapeKeyWatch.h"
#include "core/AppBus.h"
#include "overlay/OltoCapabilitiesShowcaseController.h"
#include "overlay/OltoKeyboardHintController.h"

#include <QPointer>
#include <algorithm>

namespace olto {

namespace {

// Sleeps on the shared clock; a cancelled or failed sleep just ends early.
QCoro::Task<void> walkthroughPause(double seconds, CancelToken token)
{
    try {
        co_await Scheduler::shared().sleep(seconds, token);
    } catch (...) {
    }
}

// Runs `change` as the caller's animated change of the panel's state.
template <typename Change>
void insideAnimation(OltoWalkthroughPanelState *state, const PanelAnimation &animation, Change change)
{
    state->setTransaction(animation);
    change();
    state->setTransaction({});
}

} // namespace

std::unique_ptr<OltoEscapeKeyWatch> CompanionManager::makeWalkthroughEscapeWatch(CancelToken token)
{
    // The walkthrough panels take no keyboard, so Escape is heard wherever it is pressed; it
    // stops only the run that is still the current response.
    QPointer<CompanionManager> self(this);
    return std::make_unique<OltoEscapeKeyWatch>([self, token] {
        if (!self || token.isCancelled() || !(self->m_currentResponseTask.token() == token))
            return;
        self->m_currentResponseTask.cancel();
        self->stopSpeechOutput();
        self->setVoiceState(CompanionVoiceState::Idle);
    });
}

void CompanionManager::startKeyboardShortcutTour()
{
    // The agent's spoken preamble belongs to the request the walkthrough replaces.
    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    m_voiceStateWatchdogTask.cancel();
    oltoAgentManager()->reset();
    stopSpeechOutput();
    AppBus::shared().postDismissPanel();
    QPointer<CompanionManager> self(this);
    m_currentResponseTask.start([self](CancelToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->runKeyboardShortcutTour(&OltoKeyboardHintController::shared(), keyboardShortcutHints(), token);
    });
}

void CompanionManager::startCapabilitiesShowcase()
{
    m_currentResponseTask.cancel();
    m_parallelPreambleSpeechTask.cancel();
    m_voiceStateWatchdogTask.cancel();
    oltoAgentManager()->reset();
    stopSpeechOutput();
    AppBus::shared().postDismissPanel();
    QPointer<CompanionManager> self(this);
    m_currentResponseTask.start([self](CancelToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->runCapabilitiesShowcase(&OltoCapabilitiesShowcaseController::shared(),
                                                   capabilityShowcaseItems(), token);
    });
}

QCoro::Task<void> CompanionManager::runKeyboardShortcutTour(OltoKeyboardHintController *controller,
                                                            QList<KeyboardShortcutHint> hints, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    // The run hides only its own showing: a run started after this one shows the same panel
    // before this one notices it was cancelled.
    const quint64 presentation = controller->show();
    const std::unique_ptr<OltoEscapeKeyWatch> escape = makeWalkthroughEscapeWatch(token);
    setVoiceState(CompanionVoiceState::Responding);
    co_await speakWalkthroughLine(QStringLiteral("Here are the keys I use."), token);
    for (const KeyboardShortcutHint &hint : hints) {
        if (!self || token.isCancelled())
            break;
        insideAnimation(controller->state(), PanelAnimation::springing(keyboardTourHighlightSpring()),
                        [&] { controller->highlight(hint.keyIDs, hint.caption); });
        co_await speakWalkthroughLine(hint.spokenLine, token);
    }
    if (!self || token.isCancelled()) {
        controller->hide(presentation);
        co_return;
    }
    insideAnimation(controller->state(),
                    PanelAnimation::timed(keyboardTourClearDuration, AnimatedValue::easeInOut()),
                    [&] { controller->clearHighlight(); });
    co_await speakWalkthroughLine(QStringLiteral("That's really all there is to it."), token);
    co_await walkthroughPause(walkthroughClosingPauseSeconds, token);
    controller->hide(presentation);
    if (self && !token.isCancelled())
        setVoiceState(CompanionVoiceState::Idle);
}

QCoro::Task<void> CompanionManager::runCapabilitiesShowcase(OltoCapabilitiesShowcaseController *controller,
                                                            QList<CapabilityShowcaseItem> items, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    // Hides only its own showing, as the tour does.
    const quint64 presentation = controller->show();
    const std::unique_ptr<OltoEscapeKeyWatch> escape = makeWalkthroughEscapeWatch(token);
    setVoiceState(CompanionVoiceState::Responding);
    co_await speakWalkthroughLine(QStringLiteral("Here's what I can do."), token);
    for (int index = 0; index < items.size(); ++index) {
        if (!self || token.isCancelled())
            break;
        insideAnimation(controller->state(), PanelAnimation::springing(showcaseHighlightSpring()),
                        [&] { controller->highlight(index); });
        co_await speakWalkthroughLine(items.at(index).spokenLine, token);
    }
    if (!self || token.isCancelled()) {
        controller->hide(presentation);
        co_return;
    }
    insideAnimation(controller->state(), PanelAnimation::springing(showcaseHighlightSpring()),
                    [&] { controller->highlight(std::nullopt); });
    co_await speakWalkthroughLine(QStringLiteral("Just hold control and alt, and ask me anything."), token);
    co_await walkthroughPause(walkthroughClosingPauseSeconds, token);
    controller->hide(presentation);
    if (self && !token.isCancelled())
        setVoiceState(CompanionVoiceState::Idle);
}

QCoro::Task<void> CompanionManager::speakWalkthroughLine(QString text, CancelToken token)
{
    QPointer<CompanionManager> self(this);
    bool didSpeak = false;
    try {
        co_await elevenLabsTTSClient()->speak(text, token);
        didSpeak = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (didSpeak) {
        co_await waitForSpeechToFinish(token);
        co_return;
    }
    if (token.isCancelled())
        co_return;
    // The system voice's end cannot be observed: its length is estimated instead.
    speakWithAppleTTS(text);
    co_await walkthroughPause(estimatedSpeechSeconds(text), token);
}

double CompanionManager::estimatedSpeechSeconds(const QString &text)
{
    const qsizetype words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    return std::max(double(words) / walkthroughWordsPerSecond, minWalkthroughLinePauseSeconds);
}

} // namespace olto
