#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "knowledge/StoreFile.h"

namespace olto {

class OltoDebugLog;

// One fact the companion learned about the user, general or tied to the application it was
// learned in.
struct OltoMemoryItem {
    QUuid id;
    QString text; // already trimmed
    std::optional<QString> appBundleID; // the application id (desktop-file id or lower-case WM_CLASS)
    double createdAt = 0; // seconds since 2001-01-01 UTC

    bool operator==(const OltoMemoryItem &) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing or any value has the wrong kind.
    static std::optional<OltoMemoryItem> fromJson(const QJsonValue &value);
};

// The facts remembered about the user, mirrored to "memory.json" in the data folder. The app makes
// one when the companion starts (the file is read then, never again) and hands it to its users;
// GUI thread only. Every change rewrites the whole file; a failed write keeps the change in memory
// and is reported to the caller.
class OltoMemory : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)

public:
    static constexpr int maxItems = 80;

    // `debugLog` null: the shared debug log.
    explicit OltoMemory(OltoDebugLog *debugLog = nullptr, QObject *parent = nullptr);

    // Oldest first (the memory page shows them reversed).
    const QList<OltoMemoryItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    QString filePath() const { return m_file.filePath(); }
    // The name the file was kept under when it did not decode at start; empty when none was.
    QString setAsideFileName() const { return m_file.setAsideFileName(); }

    // Each change answers false when "memory.json" could not be written (the change is kept in
    // memory and written with the next one); a change that changes nothing answers true.
    // Remembers a fact (trimmed), general when `appBundleID` is none. An empty fact, or one already
    // stored in any letter case, changes nothing. The oldest facts go beyond `maxItems`.
    bool add(const QString &text, const std::optional<QString> &appBundleID = std::nullopt);
    // Drops every fact whose lower-cased text contains the lower-cased, trimmed query.
    bool forget(const QString &query);
    bool remove(const QUuid &id);
    bool removeAll();
    // True while the file is behind the facts held here (the last write failed).
    bool hasUnsavedChanges() const { return m_file.hasUnsavedChanges(); }

    // The memory section of the system prompt: the general facts and those of `appBundleID`
    // (compared exactly), oldest first, under the heading; empty when none applies.
    QString promptText(const std::optional<QString> &appBundleID = std::nullopt) const;

    static QString promptHeading();

signals:
    void itemsChanged();

private:
    void load();
    bool commit(const QString &logMessage);

    OltoDebugLog *m_debugLog = nullptr;
    StoreFile m_file;
    QList<OltoMemoryItem> m_items;
};

} // namespace olto
