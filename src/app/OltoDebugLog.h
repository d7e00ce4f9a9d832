#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>

class QThread;

namespace olto {

class OltoDebugLogWriter;

// The process's diagnostic log: "olto-debug.log" in the logs folder, one line per event, written
// in call order on a writer thread of its own so callers never wait for the file system. A file
// over 5,242,880 bytes is moved to "olto-debug.1.log" before the next line. Nothing reads it back.
class OltoDebugLog {
public:
    enum class Category { input, capture, route, turn, tool, coord, speak, voiceState, mission, error, info };

    static constexpr quint64 maxFileSizeBytes = 5 * 1024 * 1024;
    static constexpr int maxTranscriptLength = 200;
    static constexpr int maxSpeechLength = 160;

    // The shared log in AppPaths::logsDir(), made on first use and never destroyed.
    static OltoDebugLog &shared();

    // A log in `folder` (tests); the folder is created owner-only.
    explicit OltoDebugLog(const QString &folder);
    ~OltoDebugLog(); // writes what is queued, then stops the writer
    OltoDebugLog(const OltoDebugLog &) = delete;
    OltoDebugLog &operator=(const OltoDebugLog &) = delete;

    static QString rawValue(Category category);

    bool isEnabled() const { return m_isEnabled.load(); }
    void setEnabled(bool enabled) { m_isEnabled.store(enabled); }
    QString filePath() const { return m_filePath; }
    QString rotatedFilePath() const;

    void log(Category category, const QString &message);
    // Starts an interaction: later lines carry its new four-digit identifier.
    void beginInteraction(const QString &transcript);
    // Ends it; later lines keep its identifier until the next beginInteraction.
    void endInteraction(const QString &summary);
    void logSpeech(const QString &rawText, const QString &spokenText);

    // Blocks until every line queued so far is on disk (tests and shutdown).
    void waitForIdle();

    // Line feeds become spaces, then the text is cut to `maxLength` characters plus "…".
    static QString cleanedAndCut(const QString &text, int maxLength);
    // Written in place of words said or typed into a password field (and of a selection or a
    // reply that came with such a press): they never reach a log line.
    static QString passwordFieldStandIn() { return QStringLiteral("(password field)"); }

private:
    void enqueue(const QDateTime &time, const QString &newInteractionID, const QString &body);

    std::atomic<bool> m_isEnabled{true};
    QString m_folder;
    QString m_filePath;
    QThread *m_thread = nullptr;
    OltoDebugLogWriter *m_writer = nullptr;
};

} // namespace olto
