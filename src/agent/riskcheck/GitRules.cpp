#include "agent/riskcheck/CommandPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace olto::riskcheck {

namespace {

// git settings that only hold data git shows, compares or stores: who commits, how text and
// colours look, which branch is the default, how pulls and merges combine. Any other key may run
// a program, load a file, reroute traffic or hand a repository's settings to strangers, so
// setting it asks. "*" stands for one subsection ("branch.*.merge") or any last part ("color.*").
constexpr QStringView plainSettings[] = {
    u"user.name", u"user.email", u"user.signingkey", u"author.name", u"author.email", u"committer.name",
    u"committer.email", u"init.defaultbranch", u"core.autocrlf", u"core.eol", u"core.filemode",
    u"core.ignorecase", u"core.quotepath", u"core.safecrlf", u"core.whitespace", u"core.compression",
    u"core.abbrev", u"core.precomposeunicode", u"core.longpaths", u"core.commentchar", u"core.commentstring",
    u"pull.rebase", u"pull.ff", u"pull.twohead", u"push.default", u"push.autosetupremote", u"push.followtags",
    u"fetch.prune", u"fetch.prunetags", u"fetch.parallel", u"merge.conflictstyle", u"merge.ff", u"merge.log",
    u"merge.stat", u"rebase.autosquash", u"rebase.autostash", u"rebase.updaterefs", u"rebase.stat",
    u"rebase.abbreviatecommands", u"rerere.enabled", u"rerere.autoupdate", u"diff.colormoved", u"diff.algorithm",
    u"diff.renames", u"diff.renamelimit", u"diff.mnemonicprefix", u"diff.noprefix", u"diff.context",
    u"diff.statgraphwidth", u"log.date", u"log.decorate", u"log.abbrevcommit", u"log.follow",
    u"log.showsignature", u"status.short", u"status.branch", u"status.showuntrackedfiles", u"status.showstash",
    u"status.submodulesummary", u"commit.verbose", u"commit.gpgsign", u"commit.status", u"tag.gpgsign",
    u"tag.sort", u"branch.sort", u"column.ui", u"branch.autosetupmerge", u"branch.autosetuprebase",
    u"branch.*.merge", u"branch.*.rebase", u"branch.*.description", u"gc.auto", u"gc.autodetach",
    u"i18n.commitencoding", u"i18n.logoutputencoding", u"format.pretty", u"pretty.*", u"color.*",
    u"color.*.*", u"advice.*", u"blame.date", u"grep.linenumber", u"grep.extendedregexp", u"grep.patterntype",
    u"help.format", u"init.defaultobjectformat", u"checkout.defaultremote", u"clone.defaultremotename",
};

bool matchesPattern(QStringView key, QStringView pattern)
{
    const QList<QStringView> keyParts = key.split(u'.');
    const QList<QStringView> patternParts = pattern.split(u'.');
    if (keyParts.size() != patternParts.size())
        return false;
    for (qsizetype i = 0; i < keyParts.size(); ++i) {
        if (patternParts[i] != u"*" && keyParts[i] != patternParts[i])
            return false;
    }
    return true;
}

// Options of `git config` that take the next word as their value.
bool takesValue(const QString &option)
{
    static const QSet<QString> valued = {
        QStringLiteral("-f"), QStringLiteral("--file"), QStringLiteral("--blob"), QStringLiteral("-t"),
        QStringLiteral("--type"), QStringLiteral("--default"), QStringLiteral("--comment"), QStringLiteral("--value")};
    return valued.contains(option);
}

struct ConfigCall {
    bool writes = false;
    bool edits = false;         // -e, --edit, edit: an editor opens the file
    bool renamesSection = false; // --rename-section, --remove-section and their subcommands
    QString key;
    bool isKeyKnown = true;
    const ShellWord *file = nullptr; // --file FILE
};

// What `git config …` does: reads, or writes the key its first operand names.
ConfigCall readConfigCall(const Words &arguments)
{
    ConfigCall call;
    bool reads = false;
    bool writesByOption = false;
    Words words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord *word = arguments[i];
        const QString &text = word->text;
        if (!text.startsWith(u'-') || text == u"-") {
            words.append(word);
            continue;
        }
        const QString option = text.section(u'=', 0, 0);
        if (option == u"-f" || option == u"--file") {
            if (text.contains(u'=')) {
                call.file = word;
            } else if (i + 1 < arguments.size()) {
                call.file = arguments[++i];
            }
            continue;
        }
        if (takesValue(option) && !text.contains(u'=')) {
            ++i;
            continue;
        }
        if (option.startsWith(u"--get") || option == u"--list" || option == u"-l" || option == u"--show-origin"
            || option == u"--show-scope" || option == u"--name-only")
            reads = true;
        else if (option == u"-e" || option == u"--edit")
            call.edits = true;
        else if (option == u"--rename-section" || option == u"--remove-section")
            call.renamesSection = true;
        else if (option == u"--add" || option == u"--replace-all" || option.startsWith(u"--unset"))
            writesByOption = true;
    }
    // The subcommands of newer versions: `git config set KEY VALUE`, `get`, `list`, `unset` …
    static const QSet<QString> readingSubcommands = {QStringLiteral("get"), QStringLiteral("list")};
    static const QSet<QString> writingSubcommands = {QStringLiteral("set"), QStringLiteral("unset")};
    if (!words.isEmpty() && !words.first()->text.contains(u'.')) {
        const QString subcommand = words.takeFirst()->text;
        if (readingSubcommands.contains(subcommand))
            reads = true;
        else if (subcommand == u"edit")
            call.edits = true;
        else if (subcommand.endsWith(u"-section"))
            call.renamesSection = true;
        else if (writingSubcommands.contains(subcommand))
            writesByOption = true;
        else
            call.isKeyKnown = false; // no key without a dot: git refuses it, or it is computed
    }
    if (words.isEmpty() || reads) {
        call.writes = call.edits || call.renamesSection;
        return call;
    }
    const ShellWord *key = words.first();
    call.key = key->text.toLower();
    call.isKeyKnown = call.isKeyKnown && !key->hasExpansion && key->innerListIDs.isEmpty();
    call.writes = writesByOption || words.size() >= 2 || call.edits || call.renamesSection;
    return call;
}

// The names a branch, a remote-tracking branch or a tag goes by in a repository found upward
// from `folder`: a word that names one is a revision, not a file.
bool isRefName(const QString &folder, const QString &name)
{
    QString gitDir;
    for (QDir dir(folder); ; ) {
        const QString candidate = dir.filePath(QStringLiteral(".git"));
        if (QFileInfo(candidate).isDir()) {
            gitDir = candidate;
            break;
        }
        if (QFileInfo(candidate).isFile())
            return true; // a linked worktree: its refs live elsewhere, so the word may be one
        if (!dir.cdUp())
            return false;
    }
    for (const QString &kind : {QStringLiteral("refs/heads/"), QStringLiteral("refs/remotes/"), QStringLiteral("refs/tags/")}) {
        if (QFileInfo::exists(gitDir + u'/' + kind + name))
            return true;
    }
    QFile packed(gitDir + QStringLiteral("/packed-refs"));
    if (!packed.open(QIODevice::ReadOnly) || packed.size() > 1024 * 1024)
        return packed.exists();
    const QByteArray refs = packed.readAll();
    return refs.contains(" refs/heads/" + name.toUtf8() + '\n') || refs.contains(" refs/tags/" + name.toUtf8() + '\n')
        || refs.contains(" refs/remotes/" + name.toUtf8() + '\n');
}

bool hasFlag(const Words &arguments, QChar letter, QStringView longName)
{
    for (const ShellWord *word : arguments) {
        const QString &text = word->text;
        if (text == u"--")
            return false;
        if (text.startsWith(u"--")) {
            const QString name = text.mid(2).section(u'=', 0, 0);
            if (!longName.isEmpty() && name.size() >= 3 && longName.startsWith(name))
                return true;
        } else if (!letter.isNull() && isShortOptionCluster(text) && text.contains(letter)) {
            return true;
        }
    }
    return false;
}

// A path of the work tree, not a revision: "." and what lies below, git's path magic, a glob, or
// a file or folder where git runs that no branch or tag is named after.
bool namesWorkTreePaths(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    const QString &text = word.text;
    if (text == u"." || text.startsWith(u":") || text.startsWith(u"./") || word.hasPattern || text.endsWith(u'/'))
        return true;
    if (word.hasExpansion || !word.innerListIDs.isEmpty())
        return true; // only running tells what it names
    if (view.workingDirectory.isEmpty())
        return text.contains(u'.') && !text.contains(u"..");
    const std::optional<QStringList> named = resolvedPaths(word, view, paths);
    if (!named)
        return true;
    for (const QString &path : *named) {
        if (QFileInfo::exists(path) && !isRefName(view.workingDirectory, text))
            return true;
    }
    return false;
}

// fetch or pull with a source:destination pair that forces a local branch (`+main:main`), or
// --force with one that names a local branch at all: the branch loses the commits only it had.
bool forcesLocalBranch(const Words &arguments)
{
    const bool forced = hasFlag(arguments, u'f', u"force");
    const Words words = operands(arguments);
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString mapping = words[i]->text;
        const bool plus = mapping.startsWith(u'+');
        if (plus)
            mapping = mapping.mid(1);
        const qsizetype colon = mapping.indexOf(u':');
        if (colon < 0)
            continue;
        const QString destination = mapping.mid(colon + 1);
        if (destination.isEmpty() || destination.startsWith(u"refs/remotes/"))
            continue;
        if (plus || forced)
            return true;
    }
    return false;
}

} // namespace

bool isPlainGitSetting(const QString &key)
{
    const QString lower = key.toLower();
    return std::any_of(std::begin(plainSettings), std::end(plainSettings),
                       [&lower](QStringView pattern) { return matchesPattern(lower, pattern); });
}

// `git config` that writes a key the table does not list as plain data, in any scope and any
// file, or opens the settings in an editor; and a setting written into a file that runs
// programs later (`--file ~/.bashrc`).
bool writesUnlistedGitSetting(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::repositorySettings))
        return false;
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"config")
        return false;
    const ConfigCall call = readConfigCall(git.arguments);
    if (!call.writes)
        return false;
    if (call.edits || call.renamesSection || !call.isKeyKnown || !isPlainGitSetting(call.key))
        return true;
    if (call.file) {
        ShellWord file = *call.file;
        if (file.text.startsWith(u'-'))
            file.text = file.text.section(u'=', 1);
        const std::optional<QStringList> named = resolvedPaths(file, view, paths);
        if (!named)
            return true;
        for (const QString &path : *named) {
            const QString name = QFileInfo(path).fileName();
            const bool isGitFile = name == u"config" || name.contains(QStringLiteral("gitconfig"))
                || name == u".gitmodules" || name.endsWith(u".inc");
            if (!isGitFile || paths.classifyWrite(path) == ProtectedPaths::Kind::outsideHome)
                return true;
        }
    }
    return false;
}

std::optional<WriteTarget> gitMadeFolder(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::repositorySettings))
        return std::nullopt;
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"clone" && git.subcommand != u"init")
        return std::nullopt;
    // git's own row says which of its options take a value, so the operands are the address and
    // the folder, however the options are spelled.
    const ProgramUse use = useOf(view);
    Words operands;
    for (qsizetype index : use.operands) {
        if (!use.subcommandIndexes.contains(index))
            operands.append(view.arguments[index]);
    }
    if (git.subcommand == u"init") {
        if (operands.isEmpty())
            return placedInProgramFolder(view, QStringLiteral("."), false, false);
        return placedInProgramFolder(view, operands.first()->text, operands.first()->hasExpansion, false);
    }
    if (operands.size() >= 2)
        return placedInProgramFolder(view, operands[1]->text, operands[1]->hasExpansion, false);
    if (operands.isEmpty())
        return WriteTarget{};
    // Named after the address when no folder is given.
    QString folder = operands.first()->text.section(u'/', -1).section(u':', -1);
    if (folder.endsWith(u".git"))
        folder.chop(4);
    return folder.isEmpty() ? WriteTarget{} : placedInProgramFolder(view, folder, operands.first()->hasExpansion, false);
}

std::optional<QString> globalGitSettingsWritten(const CommandView &view, const ProtectedPaths &paths, QString *key)
{
    if (!view.isReadBy(ProgramReader::repositorySettings))
        return std::nullopt;
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"config" || !hasWord(git.arguments, QStringLiteral("--global")))
        return std::nullopt;
    const ConfigCall call = readConfigCall(git.arguments);
    if (!call.writes || call.file)
        return std::nullopt;
    // A key the words name exactly; anything else (an edit, a section renamed) names none.
    if (key)
        *key = call.isKeyKnown && !call.edits && !call.renamesSection ? call.key : QString();
    // git writes ~/.gitconfig, or the settings file under XDG_CONFIG_HOME when only that one is there.
    const QString dotFile = paths.home() + QStringLiteral("/.gitconfig");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME", paths.home() + QStringLiteral("/.config"));
    const QString xdgFile = QDir::cleanPath(configHome + QStringLiteral("/git/config"));
    return !QFileInfo::exists(dotFile) && QFileInfo::exists(xdgFile) ? xdgFile : dotFile;
}

QStringList gitCommandLineSettings(const CommandView &view, bool *setsExecPath)
{
    QStringList settings;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (!text.startsWith(u'-'))
            break; // the subcommand
        if ((text == u"-C" || text == u"--git-dir" || text == u"--work-tree" || text == u"--namespace")
            && i + 1 < arguments.size()) {
            ++i; // a value, not the end of git's own options
            continue;
        }
        if (text == u"--exec-path" && i + 1 < arguments.size())
            *setsExecPath = true;
        if (text == u"-c" && i + 1 < arguments.size())
            settings.append(arguments[++i]->text);
        else if (text.startsWith(u"-c") && text.size() > 2)
            settings.append(text.mid(2));
    }
    return settings;
}

// The command a `git config` write hands git to run later (a pager, an editor, a helper, an
// alias starting with "!"): read as a command now, so what it would do gives the reason.
QStringList gitSettingCommandTexts(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::repositorySettings))
        return {};
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"config")
        return {};
    Words words = operands(git.arguments);
    if (!words.isEmpty() && (words.first()->text == u"set" || words.first()->text == u"add"))
        words.removeFirst();
    if (words.size() < 2 || !words[1]->innerListIDs.isEmpty())
        return {};
    const QString key = words.first()->text.toLower();
    QString value = words[1]->text.trimmed();
    if (!isCodeRunningGitSetting(key + u'=' + value) || key.endsWith(u"path") || key.startsWith(u"include"))
        return {};
    if (value.startsWith(u'!'))
        value = value.mid(1);
    else if (key.startsWith(u"alias."))
        return {};
    return {value};
}

// `git -c KEY=VALUE` for a key that is not plain data; `--template=` of clone and init, which
// installs the hooks of the folder it names.
bool setsUnlistedGitOption(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::repositorySettings))
        return false;
    bool setsExecPath = false;
    for (const QString &setting : gitCommandLineSettings(view, &setsExecPath)) {
        if (!isPlainGitSetting(setting.section(u'=', 0, 0)))
            return true;
    }
    const GitCommand git = gitCommand(view);
    return hasWordStartingWith(git.arguments, QStringLiteral("--template"));
}

// What a git command does to uncommitted work and to branches, whatever the spelling: paths
// checked out over the work in them, a branch created over an existing one (-B, -C, -M, -f),
// refs written directly, forced fetches into local branches, resets that rewrite the work tree,
// merges that overwrite a file. (A move over an existing file is an overwrite, read as one.)
bool overwritesGitWorkOrRefs(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::restoresFiles))
        return false;
    const GitCommand git = gitCommand(view);
    const Words &arguments = git.arguments;
    const QString &subcommand = git.subcommand;
    if (subcommand == u"checkout") {
        if (hasFlag(arguments, u'B', u"") || hasFlag(arguments, u'f', u"force") || hasFlag(arguments, u'p', u"patch")
            || hasFlag(arguments, QChar(), u"ours") || hasFlag(arguments, QChar(), u"theirs"))
            return true;
        if (hasFlag(arguments, u'b', u"") || hasFlag(arguments, QChar(), u"orphan"))
            return false; // a new branch: the work goes with it
        if (hasWord(arguments, QStringLiteral("--")))
            return true;
        const Words words = operands(arguments);
        if (words.size() >= 2)
            return true; // a revision, then the paths taken from it
        return words.size() == 1 && namesWorkTreePaths(*words.first(), view, paths);
    }
    if (subcommand == u"switch")
        return hasFlag(arguments, u'C', u"force-create");
    if (subcommand == u"branch")
        return hasFlag(arguments, u'C', u"") || hasFlag(arguments, u'M', u"")
            || (hasFlag(arguments, u'f', u"force") && !operands(arguments).isEmpty());
    if (subcommand == u"update-ref" || subcommand == u"checkout-index")
        return subcommand == u"update-ref" || hasFlag(arguments, u'f', u"force");
    if (subcommand == u"fetch" || subcommand == u"pull")
        return forcesLocalBranch(arguments);
    if (subcommand == u"reset")
        return hasFlag(arguments, QChar(), u"keep") || hasFlag(arguments, QChar(), u"merge")
            || hasFlag(arguments, QChar(), u"hard");
    if (subcommand == u"tag")
        return hasFlag(arguments, u'f', u"force");
    if (subcommand == u"merge-file")
        return !hasFlag(arguments, u'p', u"stdout");
    if (subcommand == u"worktree")
        return hasFlag(arguments, u'B', u"");
    if (subcommand == u"submodule")
        return hasWord(arguments, QStringLiteral("deinit")) && hasFlag(arguments, u'f', u"force");
    return false;
}

} // namespace olto::riskcheck
