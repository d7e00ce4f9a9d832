#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProgramUses.h"

namespace olto {

namespace {

// clang-format off
constexpr ProgramReaderRow readerRows[] = {
    // Deletions, copies and the files commands write.
    {ProgramReader::deletesOperands, "rm unlink", "delete"},
    {ProgramReader::removesDirectories, "rmdir", "delete"},
    // Services, power, signals, packages, the firewall, the network and what runs later.
    {ProgramReader::administratorWrapper, "sudo doas su pkexec", "system"},
    // Code, interpreters, wrappers, builtins and the environment.
    {ProgramReader::runsShellFile, "source .", "run"},
    {ProgramReader::evaluatesText, "eval", "run"},
    {ProgramReader::runsProgramText, "python python2 python3 pypy pypy3 perl ruby irb node nodejs deno bun php lua luajit", "run net"},
    {ProgramReader::wrapsCommand, "sudo doas env nohup exec command builtin xargs time nice timeout setsid coproc", "cmd"},
    {ProgramReader::takesDurationFirst, "timeout", "cmd"},
    {ProgramReader::feedsArguments, "xargs", "cmd"},
    {ProgramReader::splitsCommandText, "env", "cmd"},
    {ProgramReader::looksUpCommand, "command", ""},
    {ProgramReader::handsCommandOption, "su runuser sg script flock", "run"},
    {ProgramReader::repeatsCommandWords, "watch parallel xterm tmux screen sg", "run"},
    {ProgramReader::runsRemoteCommand, "ssh", "run"},
    {ProgramReader::trapsCommand, "trap", "run"},
    {ProgramReader::definesAlias, "alias", "run"},
    {ProgramReader::runsHashedPath, "hash", "run"},
    {ProgramReader::schedulesInput, "at batch", "later"},
    {ProgramReader::editsByCommands, "ed red ex", "write run"},
    {ProgramReader::runsEditorCommands, "vim vi nvim view gvim nano emacs", "write run"},
    {ProgramReader::appliesPatch, "patch", "write"},
    {ProgramReader::runsSql, "sqlite3", "write run"},
    {ProgramReader::buildsProject, "make gmake cmake ctest cpack ninja meson cargo rustc rustup rustfmt clippy-driver go gofmt "
                                   "npm pnpm yarn npx pnpx bunx pip pip3 pipx uv poetry pdm hatch conda mamba micromamba "
                                   "mvn gradle gradlew ./gradlew ruff clang-format", "write run net"},
    {ProgramReader::installsPackages, "pip pip3 pipx uv npm pnpm yarn npx pnpx bunx", "net run"},
    {ProgramReader::readsSshSettings, "ssh scp sftp", "run"},
    {ProgramReader::changesNetworkByWords, "nmcli ip iw ifconfig route", "system"},
    {ProgramReader::fetchesUrls, "curl wget", ""},
    {ProgramReader::unreadShell, "rbash ash mksh lksh pdksh oksh tcsh csh yash posh elvish xonsh nu pwsh sash busybox toybox", "run"},
    {ProgramReader::takesWordsAsData, "echo printf grep egrep fgrep zgrep rg ag ack man info whatis apropos help type which "
                                       "whereis cat head tail wc ls stat file du basename dirname realpath readlink test [ [[ "
                                       "true false : cd mkdir touch jq", ""},
    {ProgramReader::changesFolder, "cd pushd popd", ""},
    {ProgramReader::returnsToFolder, "popd", ""},
    {ProgramReader::recordsMessages, "git", ""},
    {ProgramReader::setsShellOptions, "set", ""},
    {ProgramReader::declaresVariables, "export declare typeset local readonly", ""},
    {ProgramReader::exportsVariables, "export", ""},
    {ProgramReader::loopsOverWords, "for", ""},
    {ProgramReader::fillsVariables, "read mapfile readarray getopts select printf", ""},
    {ProgramReader::evaluatesArguments, "let read", ""},
    {ProgramReader::testsVariables, "test [ [[", ""},
    {ProgramReader::assignsByOption, "printf", ""},
    {ProgramReader::readsLinesIntoArray, "mapfile readarray", ""},
    {ProgramReader::completesWords, "compgen", ""},
    {ProgramReader::takesVariableOperands, "make gmake", "run"},
    {ProgramReader::takesVariableOptions, "cmake", "run"},
    // Secrets and projects.
};
// clang-format on

} // namespace

std::span<const ProgramReaderRow> programReaderRows()
{
    return readerRows;
}

} // namespace olto
