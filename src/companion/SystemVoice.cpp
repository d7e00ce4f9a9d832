#include "companion/SystemVoice.h"

#include "core/ConsoleLine.h"

#include <QLocale>
#include <QTextToSpeech>

namespace olto {

SystemVoice::SystemVoice(QObject *parent, EngineFactory makeEngine)
    : QObject(parent), m_makeEngine(std::move(makeEngine))
{
}

SystemVoice::~SystemVoice() = default;

QTextToSpeech *SystemVoice::engine()
{
    if (m_engine || m_enginesMade > 0)
        return m_engine;
    ++m_enginesMade;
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

void SystemVoice::speak(const QString &text)
{
    m_queue.enqueue(text);
    if (!m_current)
        speakNext();
}

void SystemVoice::cancel()
{
    m_queue.clear();
    m_current.reset();
    m_hasCurrentStarted = false;
    if (m_engine)
        m_engine->stop();
}

void SystemVoice::speakNext()
{
    m_current.reset();
    m_hasCurrentStarted = false;
    QTextToSpeech *speech = engine();
    if (!speech || speech->state() == QTextToSpeech::Error) {
        // Without a working engine nothing can be said; the queue would never move.
        m_queue.clear();
        return;
    }
    if (m_queue.isEmpty())
        return;
    m_current = m_queue.dequeue();
    emit utteranceStarted(*m_current);
    speech->say(*m_current);
    // An engine that speaks at once has already reported Speaking; one that queues reports later.
    m_hasCurrentStarted = speech->state() == QTextToSpeech::Speaking;
}

void SystemVoice::handleEngineState()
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
    const QString finished = *m_current;
    m_current.reset();
    emit utteranceFinished(finished);
    speakNext();
}

} // namespace olto
