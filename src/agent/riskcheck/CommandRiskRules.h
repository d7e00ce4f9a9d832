#pragma once

#include <QString>
#include <optional>

namespace olto {

// Whether a shell command the model wants to run needs the user's confirmation first, and why.
// Pure apart from looking at the disk where a write lands (a glob, a link, an existing key) and
// reading the small sed script files a command names; never throws; linear in the command's
// length, and a command over 64 KB asks at once.
//
// A command runs unasked only when all of it was understood. Every simple command the shell
// would run is read by `ShellCommandReader` as bash reads it: in pipelines and lists,
// substitutions, subshells and `case` clauses, `<shell> -c`, `eval`, ssh and the like, past
// assignments and wrappers. Any program is taken to possibly run what follows it: the programs
// named among its words are checked as commands too, and rm, rmdir, shred and unlink ask
// wherever they stand as a word, quoted text and here-document bodies included, unless the
// program only prints, searches or looks up its words (echo, grep, man, command -v …). What the
// reader cannot follow, bound or classify asks with the "could not be checked" reason.
std::optional<QString> commandRiskReason(const QString &command);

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
