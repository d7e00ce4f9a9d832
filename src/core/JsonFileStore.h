#pragma once

#include <QJsonDocument>
#include <QString>

namespace olto {

// One JSON file written whole and atomically (temp file + rename), created owner-only.
// A missing file loads as empty; a file that exists but does not decode is moved aside to
// "<name>.corrupt-<timestamp>" and logged, so a later save never silently destroys it.
class JsonFileStore {
public:
    explicit JsonFileStore(QString filePath);

    // The decoded document, or a null document when the file is missing or was undecodable.
    QJsonDocument load() const;
    // True when the whole document reached the disk.
    bool save(const QJsonDocument &document) const;

    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

} // namespace olto
