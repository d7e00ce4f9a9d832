#include "panel/PanelVoiceCardViewModel.h"

#include "app/OltoCursorColor.h"
#include "companion/CompanionManager.h"
#include "core/CancellableTask.h"

namespace olto {

namespace {
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A coroutine of its own, so nothing it uses lives in a lambda's captures.
QCoro::Task<void> startDictationOn(QPointer<WispDictationManager> manager, WispDictationStartSource source,
                                   QString draft, std::function<void(const QString &)> updateDraft,
                                   std::function<void(const QString &)> submit, bool autoSubmit)
{
    if (manager)
        co_await manager->startDictation(source, std::move(draft), std::move(updateDraft), std::move(submit),
                                         autoSubmit);
}

QCoro::Task<void> startFromPanel(std::function<QCoro::Task<void>(WispDictationStartSource, QString,
                                                                 std::function<void(const QString &)>,
                                                                 std::function<void(const QString &)>, bool)>
                                     start,
                                 std::function<void(const QString &)> submit)
{
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    std::function<void(const QString &)> ignoreDraft = [](const QString &) {};
    co_await start(WispDictationStartSource::microphoneButton, QString{}, std::move(ignoreDraft), std::move(submit),
                   true);
}
} // namespace

PanelVoiceCardLook panelVoiceCardLook(CompanionVoiceState state, const QColor &accent)
{
    const bool listening = state == CompanionVoiceState::Listening;
    const bool busy = state == CompanionVoiceState::Processing || state == CompanionVoiceState::Responding;
    PanelVoiceCardLook look;
    if (listening) {
        look.symbol = QStringLiteral("stop.fill");
        look.symbolColor = QColor::fromRgbF(1.0f, 0.4f, 0.38f);
        look.badgeFill = withAlpha(QColor::fromRgbF(1.0f, 59 / 255.0f, 48 / 255.0f), 0.22);
        look.title = QStringLiteral("Listening\u2026");
    } else {
        look.symbol = busy ? QStringLiteral("waveform") : QStringLiteral("mic.fill");
        look.symbolColor = accent;
        look.badgeFill = withAlpha(accent, 0.18);
        look.title = busy ? QStringLiteral("Thinking\u2026") : QStringLiteral("Tap to talk");
    }
    look.isEnabled = !busy;
    return look;
}

PanelUserRequest companionUserRequest()
{
    return [](CompanionManager &companion, const QString &text, const std::optional<QUuid> &agentTaskID,
              bool isForcedDictation) { companion.handleUserRequest(text, agentTaskID, isForcedDictation); };
}

PanelVoiceCardViewModel::PanelVoiceCardViewModel(CompanionManager *companionManager, QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_userRequest(companionUserRequest())
{
    if (companionManager) {
        connect(companionManager, &CompanionManager::voiceStateChanged, this, &PanelVoiceCardViewModel::changed);
        connect(companionManager, &CompanionManager::cursorColorChanged, this, &PanelVoiceCardViewModel::changed);
    }
}

bool PanelVoiceCardViewModel::isListening() const
{
    return m_companionManager && m_companionManager->voiceState() == CompanionVoiceState::Listening;
}

bool PanelVoiceCardViewModel::isBusy() const
{
    if (!m_companionManager)
        return false;
    const CompanionVoiceState state = m_companionManager->voiceState();
    return state == CompanionVoiceState::Processing || state == CompanionVoiceState::Responding;
}

QColor PanelVoiceCardViewModel::accent() const
{
    return OltoCursorColors::color(m_companionManager ? m_companionManager->cursorColor() : OltoCursorColor::blue);
}

PanelVoiceCardLook PanelVoiceCardViewModel::look() const
{
    return panelVoiceCardLook(m_companionManager ? m_companionManager->voiceState() : CompanionVoiceState::Idle,
                              accent());
}

void PanelVoiceCardViewModel::tap()
{
    togglePushToTalk(isListening(), isBusy());
}

PanelDictation PanelVoiceCardViewModel::dictation() const
{
    if (m_dictation.start || m_dictation.stop)
        return m_dictation;
    PanelDictation real;
    QPointer<WispDictationManager> manager = m_companionManager ? m_companionManager->dictationManager() : nullptr;
    real.start = [manager](WispDictationStartSource source, QString draft,
                           std::function<void(const QString &)> updateDraft,
                           std::function<void(const QString &)> submit, bool autoSubmit) {
        return startDictationOn(manager, source, std::move(draft), std::move(updateDraft), std::move(submit),
                                autoSubmit);
    };
    real.stop = [manager](bool fromKeyboardShortcut) {
        if (manager)
            manager->stopDictation(fromKeyboardShortcut);
    };
    return real;
}

void PanelVoiceCardViewModel::togglePushToTalk(bool isListening, bool isBusy)
{
    const PanelDictation calls = dictation();
    if (isListening) {
        // The transcript comes later, through the submit callback given at the start. A
        // recording started by the chord ignores this stop: it carries the other source.
        if (calls.stop)
            calls.stop(false);
        return;
    }
    if (isBusy || !calls.start)
        return;
    // The pending recording must never keep the companion alive; neither may it need this card,
    // which goes with the page.
    QPointer<CompanionManager> companion = m_companionManager;
    PanelUserRequest request = m_userRequest;
    auto submit = [companion, request](const QString &text) {
        if (!companion || !request)
            return; // the companion is gone: the text is dropped
        request(*companion, text, std::nullopt, false);
    };
    launch<void>(CancelToken::none(), [start = calls.start, submit](CancelToken) {
        return startFromPanel(start, submit);
    });
}

} // namespace olto
