#pragma once

#include <QString>
#include <sys/types.h>

namespace olto::test {

// Makes writes into a folder fail for the life of the object, the way a folder of another user
// does: the app's own files code makes a folder it owns writable again, so the folder is handed to
// "nobody" (r-x for everyone) and the calling thread sets aside its rights to override file
// permissions and ownership. This needs root (the tests' usual user here); `isEffective` says
// whether it worked. Everything is restored on destruction. `mode` 0333 makes the folder one that
// takes new files but cannot be opened to list or sync it, like a drop box.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &path, mode_t mode = 0555);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool isEffective() const { return m_isEffective; }

private:
    QString m_path;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    bool m_isEffective = false;
};

} // namespace olto::test
