#pragma once

#include <QString>

#include <functional>

namespace olto {

// A name made, renamed or removed in a folder reaches the disk only when the folder itself is
// synced: until then a power cut can bring back the old file, or none at all. Every writer that
// renames, removes or makes something syncs the folder that holds the name, through here.
//
// A file system that does not sync folders at all (it answers EINVAL or ENOTSUP) keeps its
// entries its own way: such a refusal counts as done, or every save there would fail for good.
class FolderSync {
public:
    // Syncs the folder an open descriptor refers to (any kind of descriptor, O_PATH included).
    // 0 when its entries are on the disk or the file system refuses folder syncs; otherwise the
    // errno of the open or the sync.
    static int sync(int folderDescriptor);
    // The same for the folder at `folderPath`.
    static int syncPath(const QString &folderPath);

    // Makes `path` and every missing folder above it, each new folder's entry synced in the
    // folder that holds it, up to the first folder that already existed; so a first start's new
    // folders survive a power cut with whatever is saved in them. A sync that fails is logged on
    // the console and does not fail the call: the folders are there. True when `path` is a folder
    // afterwards.
    static bool makePath(const QString &path);

    // The line a writer logs when the folder sync failed after it changed the folder: `done`
    // ("memory.json saved") followed by ", but it may not survive a power cut" and why.
    static QString notDurableText(const QString &done, int error);

    // Tests: the system's folder sync (0 or an errno value) is replaced for the life of the object
    // by `sync`, called exactly where the real one is, on the descriptor the real one would get.
    // Overrides nest; the innermost one answers.
    class Override {
    public:
        explicit Override(std::function<int(int folderDescriptor)> sync);
        ~Override();
        Override(const Override &) = delete;
        Override &operator=(const Override &) = delete;

    private:
        std::function<int(int)> m_sync;
        Override *m_outer = nullptr;
    };
};

} // namespace olto
