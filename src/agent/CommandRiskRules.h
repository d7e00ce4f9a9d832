#pragma once

#include <QString>
#include <optional>

namespace olto {

// Whether a shell command the model wants to run needs the user's confirmation first, and why.
// Pure: no effect, never throws, linear in the command's length. None means run without asking.
//
// The rules are tried in order and the first that matches gives its reason. Each tests every
// simple command the shell would run, read by `ShellCommandReader` as bash reads it: in pipelines
// and lists, substitutions, subshells, `<shell> -c` and `eval` texts, past assignments and
// wrappers such as sudo, env, xargs or timeout. Quoted text is data, never a command; a program
// that only the shell's state names (an expansion or a pattern as the command word) cannot be
// checked and asks.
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
} // namespace CommandRiskReasons

} // namespace olto
