#pragma once

#include <QStringView>

namespace olto {

// Whether an absolute path, as written, is one the kernel resolves against the process that opens
// it rather than against the command that names it: /dev/fd and its descriptors, /dev/stdin,
// /dev/stdout and /dev/stderr (links into /proc/self/fd), and /proc/self, /proc/thread-self and
// /proc/PID with everything below them, also where "." and ".." lead there or pass through them.
// In the command's shell such a path names a descriptor the command opened, or a process; in the
// process that runs the check it names that process's own. So the check never looks at one on the
// disk: it names a file or code the check cannot read.
bool isProcessPath(QStringView absolutePath);

// The same, also where a link on the disk leads there ("~/x" a link to /dev/fd/3), found one
// component at a time as the kernel finds it. The system's own links in /proc, /etc and /dev
// (/proc/mounts, /etc/mtab) name what every process there shares, and are read by their names.
bool leadsToProcessPath(const QString &absolutePath);

// The standard stream (0, 1 or 2) a path names as written, or -1: /dev/stdin, /dev/stdout,
// /dev/stderr, and descriptors 0 to 2 under /dev/fd, /proc/self/fd and /proc/thread-self/fd. The
// shell's own streams are its input (a pipe, or nothing) and the output that goes back to the
// model: reading or writing one reads the input or prints, and names no file. (A command that
// points one elsewhere with a redirect is read where it does.)
int standardStreamOf(QStringView path);

} // namespace olto
