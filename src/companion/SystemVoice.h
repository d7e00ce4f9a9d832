#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

class QTextToSpeech;

namespace olto {

class SystemVoiceSpeaker;

// The system's own voice, used when the voice service fails. One speech engine serves every
// utterance: making one can block for seconds (the speech daemon starts), and replacing it cut
// off what it was saying. The engine is made at the first utterance and lives on a thread of its
// own, so neither its start nor its calls ever hold up the interface. Utterances are spoken in
// turn; `cancel` stops the current one and drops the rest.
class SystemVoice : public QObject {
    Q_OBJECT
public:
    // Called on the voice's own thread; the engine's parent lives there.
    using EngineFactory = std::function<QTextToSpeech *(QObject *parent)>;

    // Without a factory the system's default engine is used.
    explicit SystemVoice(QObject *parent = nullptr, EngineFactory makeEngine = {});
    ~SystemVoice() override;

    // Speaks after what is being said and queued.
    void speak(const QString &text);
    void cancel();

    // Something handed over is being, or about to be, said.
    bool isSpeaking() const { return m_waiting > 0; }
    qsizetype queuedCount() const { return m_waiting > 1 ? m_waiting - 1 : 0; }
    int enginesMade() const;

signals:
    void utteranceStarted(const QString &text);
    void utteranceFinished(const QString &text);

private:
    QThread m_thread;
    SystemVoiceSpeaker *m_speaker = nullptr;
    // Texts handed to the speaker and not yet finished or dropped.
    qsizetype m_waiting = 0;
    // Raised by every cancel, so that word of an utterance cancelled earlier is not taken for the
    // current one's.
    quint64 m_generation = 0;
};

} // namespace olto
