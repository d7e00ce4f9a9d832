#include "platform/linux/MountTable.h"

#include <QFile>

namespace olto {

namespace {

// The kernel writes a space, a tab, a new line and a backslash in a path as octal (\040).
QString decodedMountField(const QByteArray &written)
{
    QByteArray decoded;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written.at(i) == '\\' && i + 3 < written.size()) {
            decoded += char(written.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            decoded += written.at(i);
        }
    }
    return QFile::decodeName(decoded);
}

} // namespace

QList<MountEntry> readMountTable()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    QList<MountEntry> entries;
    if (!table.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // id, parent, device, root, point, options, optional fields…, "-", type, source, super options
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        MountEntry entry{decodedMountField(fields.at(3)), decodedMountField(fields.at(4)), QString(), QStringList()};
        const qsizetype separator = fields.indexOf("-", 6);
        if (separator > 0 && separator + 3 < fields.size()) {
            entry.type = QString::fromUtf8(fields.at(separator + 1));
            entry.superOptions = QString::fromUtf8(fields.at(separator + 3)).split(u',');
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace olto
