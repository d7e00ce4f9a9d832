#include "app/OltoDebugLog.h"

#include "app/OltoDebugLogWriter.h"
#include "app/TextGraphemes.h"
#include "core/AppPaths.h"
#include "core/ConsoleLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QUuid>

namespace olto {

OltoDebugLog &OltoDebugLog::shared()
{
    static OltoDebugLog *const instance = [] {
        auto *log = new OltoDebugLog(AppPaths::logsDir());
        // The shared log is never destroyed; lines queued before the app quits still reach the file.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [log] { log->waitForIdle(); });
        return log;
    }();
    return *instance;
}

OltoDebugLog::OltoDebugLog(const QString &folder) : m_folder(QDir::cleanPath(folder))
{
    AppPaths::ensurePrivateDir(m_folder);
    m_filePath = m_folder + QStringLiteral("/olto-debug.log");

    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("com.olto.debuglog"));
    m_writer = new OltoDebugLogWriter(m_filePath, rotatedFilePath(), maxFileSizeBytes);
    m_writer->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);

    consoleLine(QStringLiteral("📒 Olto debug log → ") + m_filePath);
}

OltoDebugLog::~OltoDebugLog()
{
    // Lines still queued are written first; the writer is deleted as the thread ends.
    waitForIdle();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString OltoDebugLog::rotatedFilePath() const
{
    return m_folder + QStringLiteral("/olto-debug.1.log");
}

QString OltoDebugLog::rawValue(Category category)
{
    switch (category) {
    case Category::input: return QStringLiteral("input");
    case Category::capture: return QStringLiteral("capture");
    case Category::route: return QStringLiteral("route");
    case Category::turn: return QStringLiteral("turn");
    case Category::tool: return QStringLiteral("tool");
    case Category::coord: return QStringLiteral("coord");
    case Category::speak: return QStringLiteral("speak");
    case Category::voiceState: return QStringLiteral("voiceState");
    case Category::mission: return QStringLiteral("mission");
    case Category::error: return QStringLiteral("error");
    case Category::info: return QStringLiteral("info");
    }
    return QStringLiteral("info");
}

QString OltoDebugLog::cleanedAndCut(const QString &text, int maxLength)
{
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return TextGraphemes::truncated(cleaned, maxLength);
}

void OltoDebugLog::log(Category category, const QString &message)
{
    if (!isEnabled())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    enqueue(now, QString(), QStringLiteral("  [") + rawValue(category) + QStringLiteral("] ") + message);
}

void OltoDebugLog::beginInteraction(const QString &transcript)
{
    if (!isEnabled())
        return;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
    const QDateTime now = QDateTime::currentDateTime();
    enqueue(now, id,
            QStringLiteral("▶ START transcript=\"") + cleanedAndCut(transcript, maxTranscriptLength)
                + QLatin1Char('"'));
}

void OltoDebugLog::endInteraction(const QString &summary)
{
    if (!isEnabled())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    enqueue(now, QString(), QStringLiteral("■ END ") + summary);
}

void OltoDebugLog::logSpeech(const QString &rawText, const QString &spokenText)
{
    log(Category::speak, QStringLiteral("raw=\"") + cleanedAndCut(rawText, maxSpeechLength)
                             + QStringLiteral("\" spoken=\"") + cleanedAndCut(spokenText, maxSpeechLength)
                             + QLatin1Char('"'));
}

void OltoDebugLog::enqueue(const QDateTime &time, const QString &newInteractionID, const QString &body)
{
    OltoDebugLogWriter *writer = m_writer;
    QMetaObject::invokeMethod(
        writer, [writer, time, newInteractionID, body] { writer->write(time, newInteractionID, body); },
        Qt::QueuedConnection);
}

void OltoDebugLog::waitForIdle()
{
    if (QThread::currentThread() == m_thread)
        return;
    QMetaObject::invokeMethod(m_writer, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace olto
