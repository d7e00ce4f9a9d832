#pragma once

#include <QString>
#include <QStringView>

namespace olto {

class WriteLocation;

// Where a write can change what runs, or who gets in, later: shell, editor, git and session
// start-up files, ~/.ssh, ~/.gnupg, autostart entries and scripts, user and D-Bus services,
// launchers and file associations, the folders on the search path, crontabs and /etc, and,
// wherever they are, repository hooks, Python start-up files and browser preferences.
// A write there is never harmless whatever its content, so both the shell rules and `write_file`
// ask first. One home folder is the user's: a test's private $HOME is its home.
class ProtectedPaths {
public:
    enum class Kind {
        ordinary,    // inside the home folder, nowhere that runs later
        runsLater,   // one of the locations above
        outsideHome, // anywhere else: the system or another user's files
    };

    // `homePath` empty: the user's home folder.
    explicit ProtectedPaths(QString homePath = QString());

    const QString &home() const { return m_home; }

    // A write target as a shell word names it, read without touching the disk the way bash would
    // from the home folder, where the shell tool runs: "~", "~user", "$HOME" and "${HOME}" at the
    // start, relative paths from home. Empty when another expansion leaves the target unknown, and
    // for a path that only the shell's own process can resolve (/dev/fd/N, /proc/self/…).
    QString shellTargetPath(const QString &wordText, bool hasExpansion) const;

    // Whether a clean absolute path is (in) a run-later location: the home folder's own, or the
    // same place under any /home/<user> or /root, or a system one.
    bool isRunLaterPath(QStringView absolutePath) const;

    // Where a write to an absolute path lands, found as the kernel finds it (`WriteLocation`):
    // links followed before a ".." after them is applied, a link as the target followed too
    // (also a dangling one). A write counts as run-later when the path as written, the file it
    // lands on, or any place a link on the way points into is run-later.
    Kind classifyWrite(const QString &absolutePath) const;
    // The same for a location already found, so a caller can write exactly where it classified.
    Kind classifyWrite(const QString &absolutePath, const WriteLocation &location) const;

    // Whether a program text (an interpreter one-liner) names a run-later location.
    static bool mentionsRunLaterLocation(QStringView text);

    // Whether a clean absolute path is one of a project's own run-later files, wherever the
    // project is: what its build, package manager, test runner or tools run or load when they
    // are next used (build files, package scripts, tool settings that name programs, test set-up
    // files, a virtual environment's activation scripts and installed packages, hooks). The
    // project's work is written there every day, so a write there is judged by what it adds.
    static bool isProjectRunLaterPath(QStringView absolutePath);

private:
    static bool isRunLaterInHome(QStringView relativePath);
    QString m_home;
};

} // namespace olto
