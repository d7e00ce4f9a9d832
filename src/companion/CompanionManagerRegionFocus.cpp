#include "companion/CompanionManager.h"

#include "app/OltoDebugLog.h"
#include "app/OltoSoundPlayer.h"

namespace olto {

void CompanionManager::beginRegionFocus()
{
    WispDictationManager *dictation = m_wispDictationManager;
    // The lasso still shows: the user may be circling for a question already being dictated.
    if (!dictation || dictation->isBusy())
        return;
    OltoSoundPlayer::shared().playPushToTalkActivate();
    m_frontmostAppBeforePTTPress = readFrontmostApplication();
    // The submit callback is kept by the dictation service, which the companion owns, so it
    // cannot outlive the companion (a QPointer held there would outlive the companion's own
    // bookkeeping while its children are destroyed).
    m_pendingRegionFocusStartTask.start([this, dictation = QPointer<WispDictationManager>(dictation)](
                                            CancelToken token) -> QCoro::Task<void> {
        if (!dictation)
            co_return;
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        std::function<void(const QString &)> ignoreDraft = [](const QString &) {};
        std::function<void(const QString &)> submit = [this](const QString &text) { handleRegionFocusTranscript(text); };
        co_await dictation->startDictationFromKeyboardShortcut(QString(), std::move(ignoreDraft), std::move(submit), token);
    });
}

void CompanionManager::finishRegionFocus(const QByteArray &regionJpeg)
{
    OltoSoundPlayer::shared().playPushToTalkRelease();
    m_pendingFocusRegionImageData = regionJpeg;
    cancelPendingRegionFocusStartTask();
    // A keyboard-shortcut stop: the dictation service hands the final words to the submit callback.
    if (m_wispDictationManager)
        m_wispDictationManager->stopDictation(true);
}

void CompanionManager::handleRegionFocusTranscript(const QString &transcript)
{
    const QString trimmed = transcript.trimmed();
    if (trimmed.isEmpty())
        return;
    m_lastTranscript = trimmed;
    emit lastTranscriptChanged();
    handleUserRequest(trimmed, std::nullopt, false);
}

std::optional<QByteArray> CompanionManager::takePendingFocusRegionImageData()
{
    return std::exchange(m_pendingFocusRegionImageData, std::nullopt);
}

void CompanionManager::cancelPendingRegionFocusStartTask()
{
    m_pendingRegionFocusStartTask.cancel();
}

} // namespace olto
