#include "agent/ContainedWork.h"

#include <QFile>
#include <QSaveFile>

namespace olto {

QString ContainedWork::fileName() const
{
    return m_wallFolder + QStringLiteral("/made-inside");
}

QStringList ContainedWork::paths() const
{
    if (m_wallFolder.isEmpty())
        return {};
    QFile file(fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(maxFileBytes);
    QStringList paths;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith('/'))
            paths.append(QString::fromUtf8(line));
    }
    return paths;
}

void ContainedWork::add(const QStringList &added) const
{
    if (m_wallFolder.isEmpty() || added.isEmpty())
        return;
    QStringList all = paths();
    for (const QString &path : added) {
        if (!path.contains(u'\n') && !all.contains(path))
            all.append(path);
    }
    if (all.size() > maxPaths)
        all = all.mid(all.size() - maxPaths);
    QSaveFile file(fileName());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(all.join(u'\n').toUtf8() + '\n');
    file.commit();
}

bool ContainedWork::holds(const QString &path, const QStringList &paths)
{
    return std::any_of(paths.cbegin(), paths.cend(), [&path](const QString &made) {
        return path == made || path.startsWith(made + u'/');
    });
}

} // namespace olto
