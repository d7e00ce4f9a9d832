#include "app/OltoDebugLogWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

namespace olto {

OltoDebugLogWriter::OltoDebugLogWriter(QString filePath, QString rotatedFilePath, quint64 maxFileSizeBytes)
    : m_filePath(std::move(filePath)), m_rotatedFilePath(std::move(rotatedFilePath)),
      m_maxFileSizeBytes(maxFileSizeBytes)
{
}

void OltoDebugLogWriter::write(const QDateTime &time, const QString &newInteractionID, const QString &body)
{
    if (!newInteractionID.isEmpty())
        m_currentInteractionID = newInteractionID;

    const QString line = QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("] ")
        + m_currentInteractionID + QLatin1Char(' ') + body + QLatin1Char('\n');
    // A line that cannot be encoded exactly (a lone surrogate) is dropped rather than altered.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(line);
    if (encoder.hasError())
        return;

    rotateIfNeeded();
    append(bytes);
}

void OltoDebugLogWriter::rotateIfNeeded()
{
    const QFileInfo info(m_filePath);
    if (!info.exists() || !info.isFile())
        return;
    if (quint64(info.size()) <= m_maxFileSizeBytes)
        return;
    QFile::remove(m_rotatedFilePath);
    QFile::rename(m_filePath, m_rotatedFilePath);
}

void OltoDebugLogWriter::append(const QByteArray &bytes)
{
    // Opened per line and closed again: nothing stays open between lines. A new file is created
    // owner-only; every failure loses just this line.
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(bytes);
    file.close();
}

} // namespace olto
