#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace olto {

// One line of the kernel's list of this process's mounts (/proc/self/mountinfo).
struct MountEntry {
    // The folder of the file system shown at `point` (not "/" for a bind of a part of it).
    QString root;
    QString point;
    QString type;
    // The file system's own options ("rw,pids" for a cgroup hierarchy).
    QStringList superOptions;
};

// The mounts this process sees, in the kernel's order; empty where the list cannot be read.
QList<MountEntry> readMountTable();

} // namespace olto
