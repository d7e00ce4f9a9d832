#include "companion/SystemVoice.h"

#include "core/ConsoleLine.h"

#include <QLocale>
#include <QQueue>
#include <QTextToSpeech>
#include <atomic>
#include <optional>

namespace olto {

// Lives on the voice's thread and owns the engine; every call reaches it queued, in order.
class SystemVoiceSpeaker : public QObject {
    Q_OBJECT
public:
    explicit SystemVoiceSpeaker(SystemVoice::EngineFactory makeEngine) : m_makeEngine(std::move(makeEngine)) {}

    // Ends the voice's work on its own thread, while its event loop still runs, and then the
    // thread. The engine stops its worker thread, and the audio output that lives there, only
    // through that loop: taken down as the thread ended instead, the worker and its sound stream
    // ran on into the process's end, which then aborted inside the sound library. An engine still
    // in an utterance is stopped and left for the process's end: taken down while its worker is
    // still in the middle of that utterance, the worker crashed.
    void shutDown()
    {
        m_queue.clear();
        m_current.reset();
        if (m_engine) {
            m_engine->disconnect(this);
            const QTextToSpeech::State state = m_engine->state();
            if (state == QTextToSpeech::Speaking || state == QTextToSpeech::Paused) {
                m_engine->stop();
                m_engine->setParent(nullptr);
            } else {
                delete m_engine;
            }
            m_engine = nullptr;
        }
        thread()->quit();
    }

    void speak(const QString &text, quint64 generation)
    {
        m_queue.enqueue({text, generation});
        if (!m_current)
            speakNext();
    }

    void cancel()
    {
        m_queue.clear();
        m_current.reset();
        m_hasCurrentStarted = false;
        if (m_engine)
            m_engine->stop();
    }

    std::atomic<int> enginesMade = 0;

signals:
    void started(const QString &text, quint64 generation);
    void finished(const QString &text, quint64 generation);
    // The engine cannot speak: these utterances were dropped unsaid.
    void dropped(qsizetype count, quint64 generation);

private:
    struct Utterance {
        QString text;
        quint64 generation = 0;
    };

    QTextToSpeech *engine()
    {
        if (m_engine || enginesMade > 0)
            return m_engine;
        ++enginesMade;
        m_engine = m_makeEngine ? m_makeEngine(this) : new QTextToSpeech(this);
        if (!m_engine)
            return nullptr;
        m_engine->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The slightly quick pace of the companion's own voice (0.52 of a 0–1 scale whose normal
        // pace is 0.5).
        m_engine->setRate(0.04);
        m_engine->setPitch(0.0);
        connect(m_engine, &QTextToSpeech::stateChanged, this, [this] { handleEngineState(); });
        return m_engine;
    }

    void speakNext()
    {
        m_current.reset();
        m_hasCurrentStarted = false;
        QTextToSpeech *speech = engine();
        if (!speech || speech->state() == QTextToSpeech::Error) {
            // Without a working engine nothing can be said; the queue would never move.
            while (!m_queue.isEmpty()) {
                const quint64 generation = m_queue.head().generation;
                qsizetype count = 0;
                while (!m_queue.isEmpty() && m_queue.head().generation == generation) {
                    m_queue.dequeue();
                    ++count;
                }
                emit dropped(count, generation);
            }
            return;
        }
        if (m_queue.isEmpty())
            return;
        m_current = m_queue.dequeue();
        emit started(m_current->text, m_current->generation);
        speech->say(m_current->text);
        // An engine that speaks at once has already reported Speaking; one that queues reports later.
        m_hasCurrentStarted = speech->state() == QTextToSpeech::Speaking;
    }

    void handleEngineState()
    {
        if (!m_current)
            return;
        switch (m_engine->state()) {
        case QTextToSpeech::Speaking:
        case QTextToSpeech::Paused:
            m_hasCurrentStarted = true;
            return;
        case QTextToSpeech::Ready:
            if (!m_hasCurrentStarted)
                return;
            break;
        case QTextToSpeech::Error:
            consoleLine(QStringLiteral("⚠️ System voice failed: ") + m_engine->errorString());
            break;
        }
        const Utterance ended = *m_current;
        m_current.reset();
        emit finished(ended.text, ended.generation);
        speakNext();
    }

    SystemVoice::EngineFactory m_makeEngine;
    QTextToSpeech *m_engine = nullptr;
    QQueue<Utterance> m_queue;
    std::optional<Utterance> m_current;
    // The engine reports Ready once the current utterance has started speaking and ended.
    bool m_hasCurrentStarted = false;
};

SystemVoice::SystemVoice(QObject *parent, EngineFactory makeEngine) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("SystemVoice"));
    m_speaker = new SystemVoiceSpeaker(std::move(makeEngine));
    m_speaker->moveToThread(&m_thread);
    // What is left of the speaker once its engine has gone (see shutDown) goes as the thread ends.
    connect(&m_thread, &QThread::finished, m_speaker, &QObject::deleteLater);
    connect(m_speaker, &SystemVoiceSpeaker::started, this, [this](const QString &text, quint64 generation) {
        if (generation == m_generation)
            emit utteranceStarted(text);
    });
    connect(m_speaker, &SystemVoiceSpeaker::finished, this, [this](const QString &text, quint64 generation) {
        if (generation != m_generation)
            return;
        m_waiting = std::max<qsizetype>(0, m_waiting - 1);
        emit utteranceFinished(text);
    });
    connect(m_speaker, &SystemVoiceSpeaker::dropped, this, [this](qsizetype count, quint64 generation) {
        if (generation == m_generation)
            m_waiting = std::max<qsizetype>(0, m_waiting - count);
    });
    m_thread.start();
}

SystemVoice::~SystemVoice()
{
    QMetaObject::invokeMethod(m_speaker, [speaker = m_speaker] { speaker->shutDown(); });
    m_thread.wait();
}

int SystemVoice::enginesMade() const
{
    return m_speaker->enginesMade;
}

void SystemVoice::speak(const QString &text)
{
    ++m_waiting;
    QMetaObject::invokeMethod(m_speaker, [speaker = m_speaker, text, generation = m_generation] {
        speaker->speak(text, generation);
    });
}

void SystemVoice::cancel()
{
    ++m_generation;
    m_waiting = 0;
    QMetaObject::invokeMethod(m_speaker, [speaker = m_speaker] { speaker->cancel(); });
}

} // namespace olto

#include "SystemVoice.moc"
