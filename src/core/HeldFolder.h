#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace olto {

// A folder held by an open descriptor, and the work done in it by name relative to that
// descriptor: nothing here follows a link or looks a path up again, so a folder someone else can
// write cannot be swapped for a link to turn a removal or a move elsewhere. Names are the raw
// bytes the file system holds, which need not be UTF-8.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // The folder at an absolute path, taken one name at a time from the root: nothing when any
    // part of the way is a link or not a folder.
    static std::optional<HeldFolder> open(const QString &absolutePath);
    // The same for a path as the file system holds it, whose names need not be text.
    static std::optional<HeldFolder> open(const QByteArray &absolutePath);
    // The same, making each missing folder on the way with `mode` (a folder that exists keeps its own).
    static std::optional<HeldFolder> make(const QString &absolutePath, mode_t mode);

    int descriptor() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // The folder's own status (its device and inode name it for good).
    std::optional<struct stat> status() const;

    // A folder in this one, never through a link.
    std::optional<HeldFolder> child(const QByteArray &name) const;
    // Makes a folder in this one (EEXIST is an error: it was not made here) and holds it.
    std::optional<HeldFolder> makeChild(const QByteArray &name, mode_t mode) const;
    // The entry's own status: a link is a link.
    std::optional<struct stat> entryStatus(const QByteArray &name) const;
    // Every name it holds but "." and "..", as the file system holds them; nothing on an error.
    std::optional<QList<QByteArray>> names() const;

    // Removes the entry and, for a folder, all it holds; links are removed, never followed.
    // True when it is gone (or was never there).
    bool remove(const QByteArray &name) const;
    // Moves an entry to another held folder under a name that must not be taken there.
    bool move(const QByteArray &name, const HeldFolder &to, const QByteArray &newName) const;
    // Moves an entry over an existing one of the other folder.
    bool replace(const QByteArray &name, const HeldFolder &to, const QByteArray &newName) const;

    // The relative paths of everything in a folder entry that is not a folder, found without
    // following links; nothing when there are more than `maxEntries` or the entry cannot be read.
    std::optional<QList<QByteArray>> filesBelow(const QByteArray &name, int maxEntries) const;

    // Whether the bytes of a name read as UTF-8 and so survive a trip through QString.
    static bool isTextName(const QByteArray &name);

private:
    explicit HeldFolder(int fd) : m_fd(fd) {}
    static std::optional<HeldFolder> makeAlong(const QByteArray &absolutePath, mode_t mode);
    bool removeIn(const QByteArray &name, int depth) const;
    bool collectFiles(const QByteArray &prefix, int depth, int maxEntries, QList<QByteArray> *files) const;

    int m_fd = -1;
};

} // namespace olto
