#include "voice/DictationTranscriptLogger.h"

#include "app/OltoDebugLog.h"
#include "core/ConsoleLine.h"
#include "voice/WispDictationManager.h"
#include "core/RunDetached.h"

#include <QCoroTask>

namespace olto {

DictationTranscriptLogger::DictationTranscriptLogger(GlobalPushToTalkShortcutMonitor *monitor,
                                                     WispDictationManager *manager, OltoDebugLog *debugLog,
                                                     QObject *parent)
    : QObject(parent), m_manager(manager), m_debugLog(debugLog)
{
    connect(monitor, &GlobalPushToTalkShortcutMonitor::shortcutTransitionPublisher, this,
            &DictationTranscriptLogger::handleTransition);
    connect(manager, &WispDictationManager::lastErrorMessageChanged, this, [this] {
        if (m_manager && m_manager->lastErrorMessage())
            logFailure();
    });
}

DictationTranscriptLogger::~DictationTranscriptLogger()
{
    m_startToken.cancel();
}

OltoDebugLog &DictationTranscriptLogger::debugLog() const
{
    return m_debugLog ? *m_debugLog : OltoDebugLog::shared();
}

void DictationTranscriptLogger::handleTransition(WispPushToTalkShortcut::ShortcutTransition transition)
{
    if (!m_manager)
        return;
    using Transition = WispPushToTalkShortcut::ShortcutTransition;
    if (transition == Transition::pressed) {
        m_isHolding = true;
        m_startToken.cancel();
        m_startToken = CancelToken();
        QPointer<DictationTranscriptLogger> self(this);
        runDetached(m_manager->startDictationFromKeyboardShortcut(
            QString(), [](const QString &) {},
            [self](const QString &transcript) {
                if (self)
                    self->logTranscript(transcript);
            },
            m_startToken));
    } else if (transition == Transition::released) {
        if (!m_isHolding)
            return;
        m_isHolding = false;
        // A start still under way gives up; one that is recording finishes with the final text.
        m_startToken.cancel();
        m_manager->stopDictation(true);
    }
}

void DictationTranscriptLogger::logTranscript(const QString &transcript)
{
    ++m_transcriptCount;
    consoleLine(QStringLiteral("🗣️ Heard: ") + transcript);
    debugLog().log(OltoDebugLog::Category::input,
                   QStringLiteral("heard transcript=\"")
                       + OltoDebugLog::cleanedAndCut(transcript, OltoDebugLog::maxTranscriptLength) + QLatin1Char('"'));
}

void DictationTranscriptLogger::logFailure()
{
    const QString message = m_manager->lastErrorMessageText();
    consoleLine(QStringLiteral("❌ Voice input: ") + message);
    debugLog().log(OltoDebugLog::Category::error, QStringLiteral("voice input: ") + message);
}

} // namespace olto
