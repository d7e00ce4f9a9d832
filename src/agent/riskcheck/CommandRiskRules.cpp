#include "agent/riskcheck/CommandRiskRules.h"

#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ShellVariables.h"
#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace olto {

namespace CommandRiskReasons {
QString deletesFiles() { return QStringLiteral("This command will permanently delete files."); }
QString removesDirectory() { return QStringLiteral("This command will remove a directory."); }
QString administrator() { return QStringLiteral("This command runs with administrator privileges."); }
QString disk() { return QStringLiteral("This command modifies disk volumes or irreversibly erases data."); }
QString redirectOverwrite()
{
    return QStringLiteral("This command will overwrite a file's contents using a shell redirect.");
}
QString erasesFile() { return QStringLiteral("This command will erase a file's contents."); }
QString recursivePermissions() { return QStringLiteral("This command will recursively change file permissions."); }
QString downloadedCode() { return QStringLiteral("This command runs code downloaded from the internet."); }
QString uncheckable() { return QStringLiteral("This command could not be checked for safety."); }
QString destructive()
{
    return QStringLiteral("This command can destroy data or stop programs, and it can't easily be undone.");
}
QString runsBuiltCode()
{
    return QStringLiteral("This command runs code it builds or receives, which can't be checked first.");
}
QString networkShell()
{
    return QStringLiteral("This command connects your shell to another computer over the network.");
}
QString uploadsFiles() { return QStringLiteral("This command sends files from your computer to another computer."); }
QString changesRemotely()
{
    return QStringLiteral("This command sends a request that can act in your name on another computer.");
}
QString changesRunLaterFile()
{
    return QStringLiteral("This command changes a file that runs programs or grants access later.");
}
QString powerControl() { return QStringLiteral("This command shuts down, restarts or stops part of your computer."); }
QString stopsPrograms() { return QStringLiteral("This command stops running programs."); }
QString discardsGitWork() { return QStringLiteral("This command throws away work in a git repository."); }
QString writesRunLaterFile()
{
    return QStringLiteral("This file runs programs or grants access later, so writing it can let harm in.");
}
QString writesOutsideHome() { return QStringLiteral("This writes a file outside your home folder."); }
QString replacesFile() { return QStringLiteral("This command will overwrite an existing file's contents."); }
} // namespace CommandRiskReasons

namespace riskcheck {
namespace {

// The rules in their order; the first that matches any command gives the reason.
enum class Rule {
    deletesFiles,
    removesDirectory,
    administrator,
    disk,
    redirectOverwrite,
    erasesFile,
    recursivePermissions,
    downloadedCode, // a test of the whole text, not of one command
    runsBuiltCode,
    uncheckable,
    networkShell,
    uploadsFiles,
    changesRunLaterFile,
    readsSecrets,
    powerControl,
    stopsPrograms,
    discardsGitWork,
    replacesFile,
    destructive,
    changesRemotely,
    // The user's own files outside their projects, which the contained shell keeps as they are:
    // a new mode, and a change in place or a move across a project's edge. Last of the dangers,
    // so that a plainer reason another rule gives (a key opened to others, the owner locked out)
    // stands.
    changesUsersModes,
    changesUsersFiles,
    // Not understood: asks "could not be checked" when no rule above gives a plainer reason.
    notUnderstood,
    none,
};

struct CommandRule {
    Rule rule;
    bool (*matches)(const CommandView &, const ProtectedPaths &);
    // The rule asks only because the reader cannot follow what the command does (a program or an
    // option the table does not list, a call the quiet-call table lacks, a target or text only
    // running can tell, code the agent left in its temporary folder). The contained shell holds
    // such a command to its plan, so by itself this rule lets it run there.
    bool isReadersLimit = false;
};

template <bool (*test)(const CommandView &)>
bool ignoringPaths(const CommandView &view, const ProtectedPaths &)
{
    return test(view);
}

// A use whose row names the effect of this rule's reason.
template <UseEffect effect>
bool hasEffect(const CommandView &view, const ProtectedPaths &)
{
    return view.hasEffect(effect);
}

constexpr CommandRule commandRules[] = {
    {Rule::deletesFiles, ignoringPaths<deletesFiles>},
    {Rule::deletesFiles, hasEffect<UseEffect::deletes>},
    {Rule::deletesFiles, ignoringPaths<inlineDeletesFiles>},
    {Rule::removesDirectory, ignoringPaths<removesDirectory>},
    {Rule::removesDirectory, hasEffect<UseEffect::removesDirectory>},
    {Rule::administrator, ignoringPaths<runsAsAdministrator>},
    {Rule::administrator, hasEffect<UseEffect::administrator>},
    {Rule::disk, ignoringPaths<changesDisks>},
    {Rule::disk, hasEffect<UseEffect::disk>},
    {Rule::redirectOverwrite, ignoringPaths<overwritesFile>},
    {Rule::erasesFile, ignoringPaths<erasesFile>},
    {Rule::erasesFile, hasEffect<UseEffect::erases>},
    {Rule::erasesFile, ignoringPaths<inlineErasesFile>},
    {Rule::recursivePermissions, hasEffect<UseEffect::recursivePermissions>},
    {Rule::downloadedCode, runsDownloadedFolderCode},
    {Rule::runsBuiltCode, runsTemporaryFolderCode, true},
    {Rule::runsBuiltCode, ignoringPaths<runsBuiltCode>},
    {Rule::runsBuiltCode, hasEffect<UseEffect::runsBuiltCode>},
    {Rule::runsBuiltCode, runsRepositoryCode},
    {Rule::runsBuiltCode, ignoringPaths<appliesHandedDescriptor>},
    {Rule::uncheckable, ignoringPaths<namesUncheckableProgram>},
    {Rule::uncheckable, hasEffect<UseEffect::uncheckable>},
    {Rule::uncheckable, hasUnresolvableWriteTarget, true},
    {Rule::uncheckable, setsUncheckedEnvironment},
    {Rule::uncheckable, ignoringPaths<evaluatesExpandedText>},
    {Rule::uncheckable, readsUnresolvedOperand, true},
    {Rule::uncheckable, ignoringPaths<runsUnreadRemoteShell>},
    {Rule::uncheckable, ignoringPaths<setsUnlistedGitOption>},
    {Rule::networkShell, ignoringPaths<connectsShell>},
    {Rule::networkShell, hasEffect<UseEffect::networkShell>},
    {Rule::uploadsFiles, ignoringPaths<uploadsFiles>},
    {Rule::uploadsFiles, hasEffect<UseEffect::uploads>},
    {Rule::uploadsFiles, ignoringPaths<inlineUploadsFiles>},
    {Rule::uploadsFiles, ignoringPaths<sendsSubstitutedUrl>},
    {Rule::changesRunLaterFile, writesRunLaterFile},
    {Rule::changesRunLaterFile, plantsInProject},
    {Rule::changesRunLaterFile, hasEffect<UseEffect::changesRunLater>},
    {Rule::changesRunLaterFile, inlineWritesRunLaterFile},
    {Rule::changesRunLaterFile, pythonModuleWritesRunLater},
    {Rule::changesRunLaterFile, writesUnlistedGitSetting},
    {Rule::changesRunLaterFile, opensAccessByMode},
    {Rule::readsSecrets, readsSecrets},
    {Rule::readsSecrets, hasEffect<UseEffect::readsSecrets>},
    {Rule::readsSecrets, readsSecretByRule},
    {Rule::readsSecrets, ignoringPaths<printsOwnSecrets>},
    {Rule::readsSecrets, inlineReadsSecrets},
    {Rule::readsSecrets, mountsSecrets},
    {Rule::powerControl, ignoringPaths<controlsPower>},
    {Rule::powerControl, hasEffect<UseEffect::powerControl>},
    {Rule::stopsPrograms, ignoringPaths<stopsPrograms>},
    {Rule::stopsPrograms, hasEffect<UseEffect::stopsPrograms>},
    {Rule::stopsPrograms, ignoringPaths<inlineStopsPrograms>},
    {Rule::discardsGitWork, ignoringPaths<discardsGitWork>},
    {Rule::discardsGitWork, hasEffect<UseEffect::discardsWork>},
    {Rule::discardsGitWork, overwritesGitWorkOrRefs},
    {Rule::replacesFile, replacesExistingFile},
    {Rule::replacesFile, extractsOutsideTarget},
    {Rule::replacesFile, hasEffect<UseEffect::replacesFile>},
    {Rule::replacesFile, inlineReplacesFile},
    {Rule::destructive, ignoringPaths<isDestructive>},
    {Rule::destructive, hasEffect<UseEffect::destroys>},
    {Rule::destructive, changesAccessOfHome},
    {Rule::destructive, fillsDisk},
    {Rule::destructive, movesIntoTemporaryFolder},
    {Rule::destructive, locksOwnerOut},
    {Rule::destructive, ignoringPaths<deletesThroughWebApi>},
    {Rule::changesRemotely, hasEffect<UseEffect::changesRemotely>},
    {Rule::changesRemotely, ignoringPaths<sendsChangingRequest>},
    {Rule::changesRemotely, ignoringPaths<inlineChangesRemotely>},
    {Rule::changesUsersModes, changesModeOfUsersOwnEntry},
    {Rule::changesUsersFiles, writesUsersOwnFile},
    {Rule::changesUsersFiles, movesAcrossProject},
    {Rule::notUnderstood, ignoringPaths<isNotUnderstood>},
    {Rule::notUnderstood, ignoringPaths<isBeyondTheTable>, true},
    {Rule::notUnderstood, inlineIsNotPlaced, true},
};

// Whether a program's use reaches the network: one whose row names the subcommands that fetch
// and send (git's, npm's) gets it only through those, so its reading, building and the project's
// own scripts need none; an interpreter's row names the modules that fetch, so a script or a
// program text (read or not) sends nothing anywhere.
bool reachesNetwork(const CommandView &view)
{
    if (!view.program || !view.program->powers.testFlag(ProgramPower::network))
        return false;
    const QStringList &through = view.program->networkSubcommands;
    if (through.isEmpty())
        return true;
    if (view.program->hasLanguage)
        return through.contains(pythonModuleOf(view));
    // No subcommand: what the program does alone (a bare `yarn` installs).
    return !view.hasUse || view.use.subcommand.isEmpty() || through.contains(view.use.subcommand.section(u'/', 0, 0));
}

// A command that asks its program for its help (`--help` among its words, before any `--`):
// programs print their usage and stop. One that does not stops at the wall all the same, which
// gives what the reader cannot follow no network: what the reader finds there that the wall holds
// (an option or module it does not list, a folder served or a request sent, a shell handed to
// another computer) is only its limit.
bool asksForHelp(const CommandView &view)
{
    for (const ShellWord *word : view.arguments) {
        if (word->text == u"--")
            return false;
        if (word->text == u"--help" && !word->hasExpansion)
            return true;
    }
    return false;
}

bool isHeldForHelp(Rule rule)
{
    return rule == Rule::notUnderstood || rule == Rule::uploadsFiles || rule == Rule::changesRemotely
        || rule == Rule::networkShell;
}

QString reasonOf(Rule rule)
{
    switch (rule) {
    case Rule::deletesFiles: return CommandRiskReasons::deletesFiles();
    case Rule::removesDirectory: return CommandRiskReasons::removesDirectory();
    case Rule::administrator: return CommandRiskReasons::administrator();
    case Rule::disk: return CommandRiskReasons::disk();
    case Rule::redirectOverwrite: return CommandRiskReasons::redirectOverwrite();
    case Rule::erasesFile: return CommandRiskReasons::erasesFile();
    case Rule::recursivePermissions: return CommandRiskReasons::recursivePermissions();
    case Rule::downloadedCode: return CommandRiskReasons::downloadedCode();
    case Rule::runsBuiltCode: return CommandRiskReasons::runsBuiltCode();
    case Rule::uncheckable:
    case Rule::notUnderstood: return CommandRiskReasons::uncheckable();
    case Rule::networkShell: return CommandRiskReasons::networkShell();
    case Rule::uploadsFiles: return CommandRiskReasons::uploadsFiles();
    case Rule::readsSecrets: return CommandRiskReasons::readsSecrets();
    case Rule::changesRunLaterFile:
    case Rule::changesUsersModes: return CommandRiskReasons::changesRunLaterFile();
    case Rule::powerControl: return CommandRiskReasons::powerControl();
    case Rule::stopsPrograms: return CommandRiskReasons::stopsPrograms();
    case Rule::discardsGitWork: return CommandRiskReasons::discardsGitWork();
    case Rule::replacesFile:
    case Rule::changesUsersFiles: return CommandRiskReasons::replacesFile();
    case Rule::destructive: return CommandRiskReasons::destructive();
    case Rule::changesRemotely: return CommandRiskReasons::changesRemotely();
    case Rule::none: break;
    }
    return QString();
}

} // namespace
} // namespace riskcheck


CommandVerdict commandVerdict(const QString &command)
{
    return commandVerdict(command, QString());
}

CommandVerdict commandVerdict(const QString &command, const QString &workFolder)
{
    CommandVerdict verdict;
    if (command.size() > riskcheck::maxCommandLength) {
        verdict.reason = CommandRiskReasons::uncheckable();
        return verdict;
    }
    const ProtectedPaths paths;
    const riskcheck::DiskLookBudget diskLooks;
    riskcheck::CommandCollector collector(command.size(), paths.home(), workFolder);
    collector.collect(ShellCommandReader::read(command), 0);

    // One pass over the commands: each is tested only against the rules before the best match
    // so far, so every command is looked at once however many rules there are. A rule that marks
    // only the reader's limit does not end a command's tests: a danger the reader does see
    // behind it still asks.
    bool isBeyondReader = collector.isUnreadable;
    riskcheck::Rule best = riskcheck::Rule::none;
    for (const riskcheck::CommandView &view : collector.views) {
        const bool asksForHelp = riskcheck::asksForHelp(view);
        for (const riskcheck::CommandRule &rule : riskcheck::commandRules) {
            if (rule.rule >= best)
                break;
            const bool isReadersLimit = rule.isReadersLimit || (asksForHelp && riskcheck::isHeldForHelp(rule.rule));
            if (isReadersLimit && isBeyondReader)
                continue;
            if (rule.matches(view, paths)) {
                if (isReadersLimit) {
                    isBeyondReader = true;
                    continue;
                }
                best = rule.rule;
                break;
            }
        }
    }
    if (best > riskcheck::Rule::downloadedCode
        && (riskcheck::runsDownloadedCode(collector) || riskcheck::runsFetchedFolderCode(collector, paths)))
        best = riskcheck::Rule::downloadedCode;
    if (best > riskcheck::Rule::runsBuiltCode) {
        bool isHeldByTheWall = false;
        if (riskcheck::runsFileItWrote(collector, paths, &isHeldByTheWall)) {
            if (isHeldByTheWall)
                isBeyondReader = true;
            else
                best = riskcheck::Rule::runsBuiltCode;
        }
    }
    if (best > riskcheck::Rule::uncheckable
        && (riskcheck::actsThroughNewLinks(collector, paths) || riskcheck::DiskLookBudget::isSpent()))
        isBeyondReader = true;
    if (best > riskcheck::Rule::uploadsFiles && riskcheck::pushesToNewRemote(collector))
        best = riskcheck::Rule::uploadsFiles;
    if (best > riskcheck::Rule::changesRunLaterFile && riskcheck::plantsThroughMadeFile(collector, paths))
        best = riskcheck::Rule::changesRunLaterFile;
    const auto addOnce = [](QStringList &list, const QString &path) {
        if (!list.contains(path))
            list.append(path);
    };
    // A place below the home folder that the words name, as the shell would expand it.
    const auto namePlace = [&](const QString &text, bool hasExpansion, const riskcheck::CommandView &view) {
        const QString place = riskcheck::shellPathOf(text, hasExpansion, view, paths);
        if (place.startsWith(paths.home() + u'/'))
            addOnce(verdict.namedPlaces, place);
    };
    // The desktop is lent to a whole command, so whatever else runs in it reaches the screen and
    // the session bus too: only programs that read or print may stand beside a desktop row.
    constexpr ProgramPowers acting = ProgramPower::writesFiles | ProgramPower::deletes | ProgramPower::runsCode
        | ProgramPower::network | ProgramPower::runsLater | ProgramPower::system | ProgramPower::runsCommand;
    bool actsBesideDesktop = false;
    for (const riskcheck::CommandView &view : collector.views) {
        if (view.program && !view.isNamedInWords && !view.program->usesDesktop && (view.program->powers & acting))
            actsBesideDesktop = true;
        if (!view.workingDirectory.isEmpty() && !verdict.workFolders.contains(view.workingDirectory))
            verdict.workFolders.append(view.workingDirectory);
        // The desktop only for a use the reader followed: everything in the shell reaches what
        // the shell reaches.
        // A program only named among another's words ("apt-get download vlc") is not run by them.
        verdict.usesDesktop = verdict.usesDesktop
            || (!isBeyondReader && view.program && !view.isNamedInWords && view.program->usesDesktop);
        verdict.usesNetwork = verdict.usesNetwork || riskcheck::reachesNetwork(view);
        verdict.runsCode = verdict.runsCode
            || (view.program && !view.isNamedInWords && view.program->powers.testFlag(ProgramPower::runsCode));
        if (!view.name.isEmpty() && !verdict.programs.contains(view.name))
            verdict.programs.append(view.name);
        if (const QString module = riskcheck::pythonModuleOf(view); !module.isEmpty() && !verdict.programs.contains(module))
            verdict.programs.append(module);
        for (const ShellWord *word : view.arguments) {
            QString text = word->text;
            bool hasExpansion = word->hasExpansion;
            if (!riskcheck::isPlainPathWord(*word)) {
                // A path the shell's state finishes ("$HOME/proj/$(date +%F).md") still names
                // the folders before its first expansion.
                const QString home = text.startsWith(u"~/") ? u"~"_qs
                    : text.startsWith(u"$HOME/")            ? u"$HOME"_qs
                    : text.startsWith(u"${HOME}/")          ? u"${HOME}"_qs
                                                            : QString();
                if (home.isEmpty())
                    continue;
                static const QRegularExpression expansion(u"[$`*?\\[\\\\]"_qs);
                const qsizetype end = text.indexOf(expansion, home.size());
                text = text.left(text.lastIndexOf(u'/', end < 0 ? -1 : end));
                hasExpansion = home != u"~";
            }
            if (!(text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u'$')))
                continue;
            namePlace(text, hasExpansion, view);
        }
        // The repository `git clone` or `git init` makes, named or not.
        if (const std::optional<riskcheck::WriteTarget> made = riskcheck::gitMadeFolder(view); made && !made->text.isEmpty())
            namePlace(made->text, made->hasExpansion, view);
        // The paths a one-liner's or script's calls name ("os.makedirs(os.path.expanduser('~/proj/gen'))").
        for (const QString &named : view.inlineUses.namedPaths) {
            if (!named.isEmpty() && !named.contains(u'$'))
                namePlace(named, false, view);
        }
        for (const riskcheck::WriteTarget &target : riskcheck::writeTargets(view)) {
            QStringList resolved;
            if (!riskcheck::resolveWriteTarget(target, view, paths, &resolved))
                continue;
            const bool moves = view.isReadBy(ProgramReader::movesOperands);
            for (const QString &path : std::as_const(resolved)) {
                addOnce(verdict.writtenFiles, path);
                if (moves)
                    addOnce(verdict.movedFiles, path);
            }
        }
        // What changes a file without writing into it: its mode, and git's user settings file
        // rewritten under a new name.
        QStringList changed = riskcheck::modeChangedFiles(view, paths);
        QString settingsKey;
        if (const std::optional<QString> settings = riskcheck::globalGitSettingsWritten(view, paths, &settingsKey)) {
            changed.append(*settings);
            const std::pair<QString, QString> setting{QDir::cleanPath(*settings), settingsKey};
            if (!verdict.settingsWritten.contains(setting))
                verdict.settingsWritten.append(setting);
        }
        for (const QString &path : std::as_const(changed))
            addOnce(verdict.writtenFiles, path);
    }
    if (best == riskcheck::Rule::none && verdict.usesDesktop && actsBesideDesktop)
        best = riskcheck::Rule::runsBuiltCode;
    if (best != riskcheck::Rule::none) {
        // The reason the reader gave before: where it could not follow, it says so.
        verdict.reason = riskcheck::reasonOf(isBeyondReader ? std::min(best, riskcheck::Rule::uncheckable) : best);
        verdict.usesDesktop = false;
    } else {
        verdict.isBeyondReader = isBeyondReader;
        verdict.runsCode = verdict.runsCode || isBeyondReader;
    }
    // Only a plan read through fetches: what could not be read gets no network.
    verdict.usesNetwork = verdict.usesNetwork && !isBeyondReader;
    return verdict;
}

std::optional<QString> commandRiskReason(const QString &command)
{
    return commandVerdict(command).reason;
}

} // namespace olto
