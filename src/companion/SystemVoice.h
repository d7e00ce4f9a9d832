#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <functional>
#include <optional>

class QTextToSpeech;

namespace olto {

// The system's own voice, used when the voice service fails. One speech engine serves every
// utterance: making one can block for seconds (the speech daemon starts), and replacing it cut
// off what it was saying. Utterances are spoken in turn; `cancel` stops the current one and drops
// the rest.
class SystemVoice : public QObject {
    Q_OBJECT
public:
    using EngineFactory = std::function<QTextToSpeech *(QObject *parent)>;

    // Without a factory the system's default engine is used.
    explicit SystemVoice(QObject *parent = nullptr, EngineFactory makeEngine = {});
    ~SystemVoice() override;

    // Speaks after what is being said and queued; the engine is made at the first utterance.
    void speak(const QString &text);
    void cancel();

    bool isSpeaking() const { return m_current.has_value(); }
    qsizetype queuedCount() const { return m_queue.size(); }
    int enginesMade() const { return m_enginesMade; }

signals:
    void utteranceStarted(const QString &text);
    void utteranceFinished(const QString &text);

private:
    QTextToSpeech *engine();
    void speakNext();
    void handleEngineState();

    EngineFactory m_makeEngine;
    QTextToSpeech *m_engine = nullptr;
    int m_enginesMade = 0;
    QQueue<QString> m_queue;
    std::optional<QString> m_current;
    // The engine reports Ready once the current utterance has started speaking and ended.
    bool m_hasCurrentStarted = false;
};

} // namespace olto
