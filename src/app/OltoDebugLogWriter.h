#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace olto {

// The file side of OltoDebugLog. Lives on the log's writer thread; everything here runs there,
// one line at a time, so the interaction identifier and the files need no lock.
class OltoDebugLogWriter : public QObject {
    Q_OBJECT
public:
    OltoDebugLogWriter(QString filePath, QString rotatedFilePath, quint64 maxFileSizeBytes);

    // Sets the identifier first when `newInteractionID` is given, then writes the line.
    void write(const QDateTime &time, const QString &newInteractionID, const QString &body);

private:
    void rotateIfNeeded();
    void append(const QByteArray &bytes);

    QString m_filePath;
    QString m_rotatedFilePath;
    quint64 m_maxFileSizeBytes;
    QString m_currentInteractionID = QStringLiteral("----");
};

} // namespace olto
