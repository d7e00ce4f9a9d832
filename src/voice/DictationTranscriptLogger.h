#pragma once

#include "core/CancelToken.h"
#include "voice/GlobalPushToTalkShortcutMonitor.h"

#include <QObject>
#include <QPointer>

namespace olto {

class OltoDebugLog;
class WispDictationManager;

// Until the companion routes voice requests, holding Ctrl+Alt dictates and the final transcript
// is written to the console and the debug log, so a person can hold the chord, speak and read
// what was heard. Failures of a hold are logged the same way.
class DictationTranscriptLogger : public QObject {
    Q_OBJECT
public:
    // `debugLog` null: the shared debug log.
    DictationTranscriptLogger(GlobalPushToTalkShortcutMonitor *monitor, WispDictationManager *manager,
                              OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);
    ~DictationTranscriptLogger() override;

    int transcriptCount() const { return m_transcriptCount; }

private:
    void handleTransition(WispPushToTalkShortcut::ShortcutTransition transition);
    void logTranscript(const QString &transcript);
    void logFailure();
    OltoDebugLog &debugLog() const;

    QPointer<WispDictationManager> m_manager;
    OltoDebugLog *m_debugLog = nullptr;
    CancelToken m_startToken;
    bool m_isHolding = false;
    int m_transcriptCount = 0;
};

} // namespace olto
