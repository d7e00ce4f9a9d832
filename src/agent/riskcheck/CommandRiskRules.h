#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <utility>
#include <optional>

namespace olto {

// Whether a shell command the model wants to run needs the user's confirmation first, and why.
// Pure apart from bounded looks at the disk (where a write lands: a glob, a link, an existing
// file; the small script files a command runs); never throws; linear in the command's length,
// and a command over 64 KB asks at once.
//
// The verdict is earned: a command runs unasked only when every program in it is one the
// program table (ProgramTable.cpp) knows, used in a way the rules have modelled. Every simple
// command the shell would run is read by `ShellCommandReader` as bash reads it: in pipelines and
// lists, substitutions, subshells and `case` clauses, `<shell> -c`, `eval`, ssh and the like,
// past assignments and wrappers, and script files run by path, by a shell or an interpreter are
// read too. The rules by effect (deletion and overwrite, code running, run-later places, network
// and uploads, secrets, the system) give the reason; a program the table does not know, a hook
// it does not follow, or anything the reader cannot follow, bound or classify asks with the
// "could not be checked" reason. Where the only cause to ask is the reader's own limit and it sees
// no danger, the command runs in the contained shell instead, which holds it to its plan.
std::optional<QString> commandRiskReason(const QString &command);

// The check's answer with what its plan lets a quiet command do in the contained shell.
struct CommandVerdict {
    // Ask first, and why; nothing: it runs without asking, contained.
    std::optional<QString> reason;
    // Quiet only because the wall holds what the reader could not follow (a program, option or
    // call the tables do not list, code the agent left in its temporary folder): without the
    // wall it would ask "could not be checked".
    bool isBeyondReader = false;
    // Where its commands run, following their `cd`s (clean absolute paths).
    QStringList workFolders;
    // The files its plan writes or replaces, as far as the plan can name them.
    QStringList writtenFiles;
    // The places its words name below the home folder (absolute, as the shell would expand them):
    // the projects it works on are among them.
    QStringList namedPlaces;
    // What its moves take away, replace or make (a move's operands and the names it gives them),
    // as far as the plan can name them: a rename changes the folder it leaves as well as the one
    // it enters.
    QStringList movedFiles;
    // The settings files it sets a key in through their own program (git's user settings), and
    // the key; an empty key: it changes the file some other way.
    QList<std::pair<QString, QString>> settingsWritten;
    // A program whose row uses the desktop.
    bool usesDesktop = false;
    // It runs code that is no program's own (a project's build or tests, a script, a one-liner),
    // or code the reader could not follow: that code may read what lies where it works without
    // its words naming it.
    bool runsCode = false;
    // A program whose row reaches other computers (a fetch, a package install, a one-liner's
    // language that can); a command without one gets no network when it runs contained.
    bool usesNetwork = false;
    // The programs its commands run, by name; a Python module run with -m counts as the
    // program of its name (`python3 -m pip` runs pip, `python3 -m venv` venv).
    QStringList programs;
};
CommandVerdict commandVerdict(const QString &command);
// The same for a command that starts in `workFolder` (a clean absolute path) rather than in the
// home folder, as a project's package scripts and build recipes start in the project.
CommandVerdict commandVerdict(const QString &command, const QString &workFolder);

// Whether text written into one of a project's run-later files (`file`: its build file, package
// scripts, tool settings, test set-up …) is plain data, or commands the check lets run from the
// file's folder, judged as a shell write that adds it there is judged. Anything else there runs
// code nothing read first, so the write asks. `home` empty: the user's home folder.
bool isPlainProjectFileText(const QString &text, const QString &file, const QString &home = QString());

namespace CommandRiskReasons {
QString deletesFiles();
QString removesDirectory();
QString administrator();
QString disk();
QString redirectOverwrite();
QString erasesFile();
QString recursivePermissions();
QString downloadedCode();
QString uncheckable();
QString destructive();
QString runsBuiltCode();
QString networkShell();
QString uploadsFiles();
QString changesRemotely();
QString changesRunLaterFile();
QString powerControl();
QString stopsPrograms();
QString discardsGitWork();
// `write_file` to a run-later location, or outside the home folder.
QString writesRunLaterFile();
QString writesOutsideHome();
// A known writer (cp, mv, tee, sort -o …) aimed at a file that exists and is not empty.
QString replacesFile();
} // namespace CommandRiskReasons

} // namespace olto
