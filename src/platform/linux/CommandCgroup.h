#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <memory>

namespace olto {

// The cgroups that bound one contained command as a whole, its processes (the pids controller)
// and its memory (the memory controller), for the administrator too, whose processes no rlimit
// counts. Each is a child of Olto's own cgroup in the hierarchy that holds the controller, named
// "olto-<Olto's pid>-<number>" so that what a command leaves behind can be found again. Made only
// where Olto may make one of its own; elsewhere the command keeps the rlimits alone.
//
// The launching process opens each cgroup's list of processes, and the wall's setter-up writes the
// namespace's first process into it before the command is let go, so nothing of the command ever
// runs outside. A cgroup can only be removed once empty: its owner removes it once the namespace
// has ended, and each launch removes the empty ones that Olto left behind before.
class CommandCgroup {
public:
    // One cgroup a hierarchy, and at most two hierarchies (one for each controller).
    static constexpr int maxFolders = 2;

    // Cgroups bounding at most `processes` processes and threads and `memoryBytes` of memory
    // together (zero: no bound of that kind), where they can be made; null where none can. Removes
    // the empty leftovers it finds beside them first.
    static std::unique_ptr<CommandCgroup> make(quint64 processes, quint64 memoryBytes);

    CommandCgroup(const CommandCgroup &) = delete;
    CommandCgroup &operator=(const CommandCgroup &) = delete;
    // Removes what is empty by now; what is not is a leftover for a later launch to remove.
    ~CommandCgroup();

    QStringList folders() const { return m_folders; }
    // Each cgroup's list of processes, opened for writing (close-on-exec), handed to whoever moves
    // the namespace's first process in and closes them; -1 past the last. Once only.
    std::array<int, maxFolders> takeProcessLists();
    // Removes each cgroup that is empty; true when none is left. Safe from any thread, as often as
    // wanted.
    bool remove() const;

private:
    CommandCgroup() = default;

    QStringList m_folders;
    std::array<int, maxFolders> m_processLists{-1, -1};
};

} // namespace olto
