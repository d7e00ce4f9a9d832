#pragma once

#include <QString>
#include <QStringList>

namespace olto {

// The new entries contained commands made outside their projects (in the user's folders opened
// or staged for them), kept in the wall's own folder, where no contained command can write.
// A project's mark found there (a `Makefile` a command left in ~/Documents, a repository it
// made) is not the user's: it makes no folder a project for a later command.
class ContainedWork {
public:
    explicit ContainedWork(QString wallFolder) : m_wallFolder(std::move(wallFolder)) {}

    // The paths recorded, oldest first.
    QStringList paths() const;
    // Records more; the oldest go beyond `maxPaths`.
    void add(const QStringList &paths) const;
    // Whether a path is one of them or lies in one.
    static bool holds(const QString &path, const QStringList &paths);

    static constexpr qsizetype maxPaths = 20000;
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

private:
    QString fileName() const;
    QString m_wallFolder;
};

} // namespace olto
