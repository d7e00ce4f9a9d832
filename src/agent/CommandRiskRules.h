#pragma once

#include <QString>
#include <optional>

namespace olto {

// Whether a shell command the model wants to run needs the user's confirmation first, and why.
// Pure: no effect, never throws, linear in the command's length. None means run without asking.
//
// The rules are tried in order and the first that matches gives its reason. Each of the first
// seven matches on its plain-text test of the whole command (kept as the floor, so it still fires
// where the shell reading does not) or on a test of every simple command the shell would run,
// read by `ShellCommandReader`: in pipelines and lists, substitutions, subshells, `<shell> -c`
// and `eval` texts, past assignments and wrappers such as sudo, env, xargs or timeout.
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
} // namespace CommandRiskReasons

} // namespace olto
