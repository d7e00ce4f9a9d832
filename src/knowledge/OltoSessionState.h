#pragma once

#include "knowledge/StoreFile.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

namespace olto {

class OltoDebugLog;

// What the user was last in the middle of.
struct OltoLastActivity {
    QString summary; // trimmed
    std::optional<QString> appBundleID; // kept and read back; decides nothing
    double recordedAt = 0; // seconds since 2001-01-01 UTC

    bool operator==(const OltoLastActivity &) const = default;

    QJsonObject toJson() const;
    static std::optional<OltoLastActivity> fromJson(const QJsonValue &value);
};

// The last activity, offered back for 48 hours, mirrored to "session.json" in the data folder. The
// app makes one when the companion starts (the file is read then, never again); GUI thread only.
class OltoSessionState : public QObject {
    Q_OBJECT

public:
    static constexpr double maxResumeAgeSeconds = 172800;

    // `debugLog` null: the shared debug log.
    explicit OltoSessionState(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);

    const std::optional<OltoLastActivity> &lastActivity() const { return m_lastActivity; }
    QString filePath() const { return m_file.filePath(); }
    // The name the file was kept under when it did not decode at start; empty when none was.
    QString setAsideFileName() const { return m_file.setAsideFileName(); }

    // Records a new last activity (the summary trimmed), replacing the previous one; a blank
    // summary changes nothing. False when "session.json" could not be written (the activity is
    // still kept in memory).
    bool save(const QString &summary, const std::optional<QString> &appBundleID = std::nullopt);

    // The summary while the activity is between 0 and 48 hours old, else none.
    std::optional<QString> resumableActivitySummary() const;
    // The resume line of the system prompt, or empty outside the window.
    QString promptLine() const;
    // "just a moment ago", "about 5 minutes ago", "about 1 hour ago", "yesterday", "about 2 days ago".
    static QString relativeAgeText(double ageSeconds);

signals:
    void lastActivityChanged();

private:
    // The activity's age when it passes the window test.
    std::optional<double> ageInWindow() const;

    OltoDebugLog *m_debugLog = nullptr;
    StoreFile m_file;
    std::optional<OltoLastActivity> m_lastActivity;
};

} // namespace olto
