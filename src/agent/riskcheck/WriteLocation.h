#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto {

// Where a write to a path lands, found the way the kernel finds it: one component at a time from
// the root, a symbolic link replaced by its target before anything after it is applied. So
// "link/.." is the folder above where the link points, not the folder that holds the link; a
// link as the last component is written through, also when what it names does not exist yet.
//
// Finding touches nothing. The deepest folder that exists is held open, so a write goes where the
// finding looked: a link swapped into the path afterwards cannot move it. Names below that folder
// do not exist yet; `write` makes them as plain folders, each opened without following links.
class WriteLocation {
public:
    // Links followed in one finding before it gives up, as the kernel does.
    static constexpr int maxFollowedLinks = 40;

    static WriteLocation find(const QString &absolutePath);

    WriteLocation(WriteLocation &&other) noexcept;
    WriteLocation &operator=(WriteLocation &&other) noexcept;
    WriteLocation(const WriteLocation &) = delete;
    WriteLocation &operator=(const WriteLocation &) = delete;
    ~WriteLocation();

    // The errno that stopped the finding (a loop of links, a file used as a folder, a folder
    // named as the file, no access), 0 when it got to the end.
    int error() const { return m_error; }
    // The file's absolute path, links resolved. After an error: as far as the finding got, the
    // rest of the path as written.
    QString path() const;
    // Every place a followed link led the finding through, its target's own folders included.
    const QStringList &linkedLocations() const { return m_linkedLocations; }

    // Makes the missing folders, then replaces the file atomically: the new text goes to a
    // temporary file in the same folder that is then renamed over the name. Each folder made and
    // the file's own folder are synced, so the new names survive a power cut (a sync that fails
    // is logged on the console; the file is written all the same). An existing file keeps its
    // permissions. A failure's description, or nothing when the file was written.
    std::optional<QString> write(QByteArrayView bytes) const;

private:
    WriteLocation() = default;

    // The deepest existing folder on the way, held open (O_PATH), and its resolved path.
    int m_folder = -1;
    QStringList m_folderComponents;
    // Below it: missing folders, then the file's name (the last entry).
    QStringList m_missingComponents;
    // What an error left unresolved.
    QString m_unresolvedRest;
    QStringList m_linkedLocations;
    int m_error = 0;
};

} // namespace olto
