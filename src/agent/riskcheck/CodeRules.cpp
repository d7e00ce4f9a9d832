#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ProjectFolders.h"

#include <algorithm>

#include <QDir>
#include <QHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

// LD_PRELOAD=…, BASH_ENV=…: code loaded into, or run before, whatever the command starts.
bool preloadsCode(const CommandView &view)
{
    static const QSet<QString> names = {QStringLiteral("LD_PRELOAD"), QStringLiteral("LD_AUDIT"),
                                        QStringLiteral("BASH_ENV"), QStringLiteral("ENV"),
                                        QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("PERL5OPT"),
                                        QStringLiteral("PYTHONSTARTUP"), QStringLiteral("NODE_OPTIONS"),
                                        QStringLiteral("PYTHONPATH"), QStringLiteral("PYTHONHOME"),
                                        QStringLiteral("NODE_PATH"), QStringLiteral("PERL5LIB"), QStringLiteral("PERLLIB"),
                                        QStringLiteral("RUBYLIB"), QStringLiteral("RUBYOPT"), QStringLiteral("LD_LIBRARY_PATH"),
                                        QStringLiteral("GIT_EXEC_PATH"), QStringLiteral("GIT_TEMPLATE_DIR")};
    for (const ShellWord &word : view.command->words) {
        if (&word == view.commandWord)
            break;
        if (isAssignment(word)) {
            const QString name = word.text.section(u'=', 0, 0).remove(u'+');
            // The project's own source folders as Python's module path load the project's code.
            if (name == u"PYTHONPATH" && !word.text.contains(u"+=")
                && !addsUntrustedModuleFolder(word.text.section(u'=', 1), view, ProtectedPaths()))
                continue;
            if (names.contains(name) || name.startsWith(u"GIT_CONFIG_KEY_"))
                return true;
        }
    }
    return false;
}

// git settings whose value is a program git runs, or a place it runs hooks from.
bool isCodeRunningGitSetting(const QString &setting)
{
    const QString key = setting.section(u'=', 0, 0).toLower();
    const QString value = setting.section(u'=', 1);
    static const QSet<QString> keys = {
        QStringLiteral("core.pager"), QStringLiteral("core.editor"), QStringLiteral("core.sshcommand"),
        QStringLiteral("core.fsmonitor"), QStringLiteral("core.hookspath"), QStringLiteral("core.askpass"),
        QStringLiteral("core.gitproxy"), QStringLiteral("sequence.editor"), QStringLiteral("diff.external"),
        QStringLiteral("gpg.program"), QStringLiteral("credential.helper"), QStringLiteral("include.path"),
        QStringLiteral("uploadpack.packobjectshook"), QStringLiteral("protocol.allow"),
        QStringLiteral("init.templatedir"), QStringLiteral("core.alternaterefscommand"),
        QStringLiteral("gpg.ssh.defaultkeycommand"), QStringLiteral("interactive.difffilter")};
    if (keys.contains(key) || key.startsWith(u"pager.") || key.startsWith(u"protocol.") || key.startsWith(u"filter.") || key.startsWith(u"includeif.")
        || key.startsWith(u"sendemail.") || (key.startsWith(u"browser.") && key.endsWith(u".path"))
        || (key.startsWith(u"submodule.") && key.endsWith(u".update") && value.trimmed().startsWith(u'!'))
        || (key.startsWith(u"man.") && key.endsWith(u".path"))
        || key.endsWith(u".textconv") || key.endsWith(u".command") || key.endsWith(u".driver")
        || key.endsWith(u".cmd") || key.endsWith(u".uploadpack") || key.endsWith(u".receivepack")
        || key.endsWith(u".program") || key.endsWith(u".helper"))
        return true;
    return key.startsWith(u"alias.") && value.trimmed().startsWith(u'!');
}

// Programs that run a command given in an option: git -c with such a setting, vim's -c ':!…',
// GNU sed's e. (tar's checkpoint and compress programs are their options' effect.)
bool runsConfiguredCode(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::repositorySettings)) {
        bool setsExecPath = false;
        const QStringList settings = gitCommandLineSettings(view, &setsExecPath);
        return setsExecPath || std::any_of(settings.begin(), settings.end(), isCodeRunningGitSetting);
    }
    if (view.isReadBy(ProgramReader::runsEditorCommands)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            QString command;
            if ((text == u"-c" || text == u"--cmd" || text == u"-S") && i + 1 < arguments.size())
                command = arguments[++i]->text;
            else if (text.startsWith(u'+'))
                command = text.mid(1);
            // A startup file other than none ("-u NONE"), a script (-S), or nvim's Lua script (-l).
            static const QStringList noStartupFile = {QStringLiteral("NONE"), QStringLiteral("NORC"),
                                                      QStringLiteral("DEFAULTS")};
            if (text == u"-u" && i + 1 < arguments.size() && !noStartupFile.contains(arguments[i + 1]->text))
                return true;
            if (text == u"-S" || text == u"-l" || command.contains(u'!') || command.contains(u"system")
                || command.contains(u"py") || command.contains(u"lua") || command.contains(u"perl") || command.contains(u"ruby")
                || command.contains(u"source") || command.contains(u"so "))
                return true;
        }
        return false;
    }
    if (view.isReadBy(ProgramReader::editsByScript))
        return view.sed.script.runsCommands;
    return false;
}

// An interpreter or `eval`, `source` and `alias` running code that is made or received while the
// command runs, so nothing can read it first.
bool runsBuiltCode(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.splitsString || view.inlineEffect == InlineProgramCheck::Effect::buildsCode
        || preloadsCode(view) || runsConfiguredCode(view))
        return true;
    if (view.isReadBy(ProgramReader::schedulesCommands))
        return isFedStandardInput(view) || hasShortOption(arguments, u'f');
    if (view.isReadBy(ProgramReader::buildsPackages))
        return !view.hasUse || view.use.options.isEmpty();
    if (view.isReadBy(ProgramReader::runsHashedPath))
        return hasShortOption(arguments, u'p'); // runs a chosen file under a program's name
    if (view.isReadBy(ProgramReader::evaluatesText)) {
        for (const ShellWord *word : arguments) {
            if (!isLiteralWord(*word))
                return true;
        }
        return false;
    }
    if (view.isReadBy(ProgramReader::runsShellFile))
        return !arguments.isEmpty() && !isPlainPathWord(*arguments.first());
    if (view.isReadBy(ProgramReader::definesAlias)) {
        for (const ShellWord *word : arguments) {
            if (word->text.contains(u'='))
                return true;
        }
        return false;
    }
    if (!isProgramInterpreter(view.name))
        return false;
    if (readsProgramFromStandardInput(view) && isFedStandardInput(view) && !hereDocumentInput(view))
        return true; // a here-document is read where it stands
    const QList<ShellWord> program = programWords(view);
    for (const ShellWord &word : program) {
        if (word.hasExpansion)
            return true;
    }
    if (program.isEmpty()) {
        // The script file: the first word that is not an option.
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u'-') && !word->hasExpansion && word->text != u"-")
                continue;
            if (isStandardInputPath(word->text) && hereDocumentInput(view))
                return false; // its program is the here-document, read where it stands
            return word->isProcessSubstitution || !isPlainPathWord(*word) || word->text.startsWith(u"/dev/fd/")
                || word->text.startsWith(u"/proc/");
        }
    }
    return false;
}

// Python modules run with -m that do what their name says and nothing the check has to read.
bool isKnownPythonModule(const QString &module)
{
    static const QSet<QString> modules = {
        QStringLiteral("pytest"), QStringLiteral("pip"), QStringLiteral("venv"), QStringLiteral("virtualenv"),
        QStringLiteral("unittest"), QStringLiteral("json.tool"), QStringLiteral("http.server"),
        QStringLiteral("SimpleHTTPServer"), QStringLiteral("py_compile"), QStringLiteral("compileall"),
        QStringLiteral("timeit"), QStringLiteral("cProfile"), QStringLiteral("profile"), QStringLiteral("trace"),
        QStringLiteral("pdb"), QStringLiteral("black"), QStringLiteral("mypy"), QStringLiteral("ruff"),
        QStringLiteral("isort"), QStringLiteral("flake8"), QStringLiteral("pylint"), QStringLiteral("pydoc"),
        QStringLiteral("doctest"), QStringLiteral("sysconfig"),
        QStringLiteral("platform"), QStringLiteral("ensurepip"), QStringLiteral("build"), QStringLiteral("uvicorn"),
        QStringLiteral("flask"), QStringLiteral("django"), QStringLiteral("coverage"), QStringLiteral("tox"),
        QStringLiteral("mkdocs"), QStringLiteral("sphinx"), QStringLiteral("jupyter"), QStringLiteral("notebook"),
        QStringLiteral("ipykernel"), QStringLiteral("calendar"), QStringLiteral("tabnanny"), QStringLiteral("pyclbr"),
        QStringLiteral("tokenize"), QStringLiteral("ast"), QStringLiteral("dis"), QStringLiteral("pstats"),
        QStringLiteral("pyflakes")};
    return modules.contains(module);
}

namespace {

// Standard modules whose command line, given one of these options first and no other option,
// only lists or tests what an archive holds (`python3 -m zipfile -l x.zip`).
bool onlyListsWithModule(const QString &module, const QStringList &words)
{
    static const QHash<QString, QStringList> listing = {
        {QStringLiteral("zipfile"), {QStringLiteral("-l"), QStringLiteral("--list"), QStringLiteral("-t"), QStringLiteral("--test")}},
        {QStringLiteral("tarfile"),
         {QStringLiteral("-l"), QStringLiteral("--list"), QStringLiteral("-t"), QStringLiteral("--test"),
          QStringLiteral("-v"), QStringLiteral("--verbose")}},
    };
    const auto options = listing.constFind(module);
    if (options == listing.cend() || words.isEmpty() || !options->contains(words.first()))
        return false;
    return std::all_of(words.cbegin() + 1, words.cend(),
                       [&](const QString &word) { return !word.startsWith(u'-') || options->contains(word); });
}

} // namespace

// ssh's settings whose value is a command it runs here, or a file it reads more settings from.
bool isCodeRunningSshSetting(const QString &setting)
{
    const QString key = setting.section(u'=', 0, 0).section(u' ', 0, 0).trimmed().toLower();
    static const QSet<QString> keys = {QStringLiteral("proxycommand"), QStringLiteral("localcommand"),
                                       QStringLiteral("permitlocalcommand"), QStringLiteral("knownhostscommand"),
                                       QStringLiteral("include"), QStringLiteral("pkcs11provider"),
                                       QStringLiteral("securitykeyprovider"), QStringLiteral("proxyjump")};
    return keys.contains(key);
}

// SQL that only reads: SELECT and the like, and the shell's read-only dot commands.
bool isReadOnlySql(const QString &sql)
{
    static const QStringList readers = {QStringLiteral("select"), QStringLiteral("pragma table_info"),
                                        QStringLiteral("pragma index_list"), QStringLiteral("explain"),
                                        QStringLiteral("with"), QStringLiteral(".tables"), QStringLiteral(".schema"),
                                        QStringLiteral(".headers"), QStringLiteral(".mode"), QStringLiteral(".indexes"),
                                        QStringLiteral(".dbinfo"), QStringLiteral(".dump"), QStringLiteral(".databases")};
    static const QStringList actors = {QStringLiteral("load_extension"), QStringLiteral("writefile"),
                                       QStringLiteral("edit("), QStringLiteral("fts3_tokenizer"),
                                       QStringLiteral("readfile")};
    const QString lower = sql.toLower();
    for (const QString &actor : actors) {
        if (lower.contains(actor))
            return false;
    }
    for (const QString &line : lower.split(QRegularExpression(QStringLiteral("[;\\n]")), Qt::SkipEmptyParts)) {
        const QString statement = line.trimmed();
        if (statement.isEmpty())
            continue;
        bool reads = false;
        for (const QString &reader : readers)
            reads = reads || statement.startsWith(reader);
        // A query that starts by reading may still write: `WITH … DELETE`, `EXPLAIN ANALYZE
        // UPDATE` (which runs it), `SELECT … INTO`.
        static const QRegularExpression writes(QStringLiteral(
            "\\b(insert|update|delete|replace|upsert|merge|create|drop|alter|attach|detach|vacuum|reindex|"
            "truncate|grant|revoke|copy|call|into|analyze|analyse|lock|returning)\\b|\\bpragma\\s+\\w+\\s*="));
        if (!reads || statement.contains(writes))
            return false;
    }
    return true;
}

// A build file read from standard input or a substitution: made while the command runs.
bool isMadeBuildFile(const CommandView &v, const FoundOption &option)
{
    if (!option.hasValue || (option.spelling != u"-f" && option.spelling != u"--file" && option.spelling != u"--makefile"))
        return false;
    return option.value == u"-" || option.value.startsWith(u"/dev/") || option.value.startsWith(u"/proc/")
        || (option.wordIndex + 1 < v.arguments.size() && v.arguments[option.wordIndex + 1]->isProcessSubstitution)
        || v.arguments[option.wordIndex]->isProcessSubstitution;
}

bool isAddress(const QString &text)
{
    // A repository on a code host, as package managers spell it ("github:user/repo",
    // "git@host:repo").
    static const QStringList hostPrefixes = {QStringLiteral("git+"), QStringLiteral("git:"), QStringLiteral("git@"),
                                             QStringLiteral("github:"), QStringLiteral("gitlab:"),
                                             QStringLiteral("bitbucket:"), QStringLiteral("gist:")};
    return text.contains(u"://") || std::any_of(hostPrefixes.cbegin(), hostPrefixes.cend(), [&](const QString &prefix) {
               return text.startsWith(prefix);
           });
}

// A package, script, index, registry or requirements file at an address rather than the
// registry: the code it installs or runs was never looked at. The words a project's script is
// handed ("npm test -- --url …") are the script's own.
bool installsFromAddress(const KnownProgram &program, const ProgramUse &use, const QStringList &texts)
{
    if (std::any_of(use.options.cbegin(), use.options.cend(), [](const FoundOption &option) { return isAddress(option.value); }))
        return true;
    if (program.passingSubcommands.contains(use.subcommand))
        return false;
    return std::any_of(use.operands.cbegin(), use.operands.cend(), [&](qsizetype k) {
        return !use.subcommandIndexes.contains(k) && isAddress(texts[k]);
    });
}

// Network changes: switched off, removed or re-pointed, wherever the word stands.
bool changesNetworkByWords(const QStringList &texts, const QList<qsizetype> &operands)
{
    static const QSet<QString> changes = {
        QStringLiteral("off"), QStringLiteral("down"), QStringLiteral("delete"), QStringLiteral("del"),
        QStringLiteral("modify"), QStringLiteral("disconnect"), QStringLiteral("add"), QStringLiteral("up"),
        QStringLiteral("on"), QStringLiteral("reload"), QStringLiteral("set"), QStringLiteral("edit"),
        QStringLiteral("flush"), QStringLiteral("change"), QStringLiteral("replace"), QStringLiteral("connect")};
    // `general hostname NAME` renames the computer; without a name it only prints it.
    for (qsizetype i = 0; i + 1 < operands.size(); ++i) {
        if (texts[operands[i]] == u"hostname")
            return true;
    }
    return std::any_of(operands.cbegin(), operands.cend(), [&](qsizetype k) { return changes.contains(texts[k]); });
}

// SQL operands after the database, or the commands of its input, that do more than read.
bool runsActingSql(const CommandView &v, const QStringList &texts, const QList<qsizetype> &operands)
{
    if (operands.size() < 2)
        return !hereDocumentInput(v) || !isReadOnlySql(*hereDocumentInput(v));
    for (qsizetype k = 1; k < operands.size(); ++k) {
        if (!isReadOnlySql(texts[operands[k]]))
            return true;
    }
    return false;
}

// rustc's -C settings that tune the code it makes; any other (a linker, its arguments, LLVM's
// own arguments, a profile written or read) runs or loads something.
bool isPlainCodegenSetting(const QString &setting)
{
    static const QSet<QString> plain = {
        QStringLiteral("opt-level"), QStringLiteral("target-cpu"), QStringLiteral("target-feature"),
        QStringLiteral("debuginfo"), QStringLiteral("debug-assertions"), QStringLiteral("overflow-checks"),
        QStringLiteral("lto"), QStringLiteral("codegen-units"), QStringLiteral("panic"), QStringLiteral("strip"),
        QStringLiteral("relocation-model"), QStringLiteral("code-model"), QStringLiteral("force-frame-pointers"),
        QStringLiteral("embed-bitcode"), QStringLiteral("split-debuginfo"), QStringLiteral("symbol-mangling-version")};
    return plain.contains(setting.section(u'=', 0, 0).trimmed());
}

// A debugger's own command that runs the program, shows where it stopped or ends the session,
// and nothing else: no shell, script, file it writes or memory it changes.
bool isPlainDebuggerCommand(const QString &command)
{
    static const QRegularExpression plain(QStringLiteral(
        "^(run|r|start|continue|c|kill|quit|q|where|(bt|backtrace)( -?full| [0-9]+)*|"
        "(thread apply all )(bt|backtrace)( -?full)?|info (registers|threads|locals|args|frame|sharedlibrary|signals)|"
        "set (pagination|confirm) (on|off)|set print pretty( on| off)?)$"));
    return plain.match(command.simplified()).hasMatch();
}

// Without --args, a debugger reads an option anywhere among its words, also after the program.
bool takesLaterOptions(const ProgramUse &use, const QStringList &texts)
{
    if (std::any_of(use.options.cbegin(), use.options.cend(), [](const FoundOption &option) { return option.spelling == u"--args"; }))
        return false;
    return std::any_of(use.operands.cbegin(), use.operands.cend(), [&](qsizetype k) { return texts[k].startsWith(u'-'); });
}

// The options of a known program whose value the check reads, and finds acting.
bool usesActingValue(const CommandView &v, const KnownProgram &program, const ProgramUse &use, const QStringList &texts)
{
    const QList<FoundOption> &options = use.options;
    const QList<qsizetype> &operands = use.operands;
    for (const FoundOption &option : options) {
        if (program.isReadBy(ProgramReader::takesSshSettings) && option.spelling == u"-o"
            && isCodeRunningSshSetting(option.value))
            return true;
        if (program.isReadBy(ProgramReader::buildsProject) && isMadeBuildFile(v, option))
            return true;
        if (program.isReadBy(ProgramReader::takesCodegenOptions) && (option.spelling == u"-C" || option.spelling == u"--codegen")
            && !isPlainCodegenSetting(option.value))
            return true;
        if (program.isReadBy(ProgramReader::runsDebuggerCommands) && option.hasValue && !isPlainDebuggerCommand(option.value))
            return true;
        if (program.hasLanguage && program.language == InlineProgramCheck::Language::python && option.spelling == u"-m"
            && !isKnownPythonModule(option.value)) {
            const qsizetype after = option.wordIndex + (texts.value(option.wordIndex) == u"-m" ? 2 : 1);
            if (!onlyListsWithModule(option.value, texts.mid(after)))
                return true;
        }
        // json.tool given a second file writes it.
        if (option.spelling == u"-m" && option.value == u"json.tool"
            && std::count_if(operands.cbegin(), operands.cend(), [&](qsizetype k) { return k > option.wordIndex; }) >= 2)
            return true;
    }
    if (program.isReadBy(ProgramReader::runsDebuggerCommands) && takesLaterOptions(use, texts))
        return true;
    if (program.isReadBy(ProgramReader::installsPackages)
        && installsFromAddress(program, use, texts))
        return true;
    // parallel given no command runs its arguments as commands.
    if (program.isReadBy(ProgramReader::repeatsCommandWords) && !operands.isEmpty()
        && (texts[operands.first()] == u":::" || texts[operands.first()] == u"::::"))
        return true;
    if (program.isReadBy(ProgramReader::changesNetworkByWords) && changesNetworkByWords(texts, operands))
        return true;
    return program.isReadBy(ProgramReader::runsSql) && runsActingSql(v, texts, operands);
}

// The verdict is earned: a program the table does not know, a subcommand it does not list, an
// option whose effect is not followed, or one whose value acts, leaves the command not
// understood.
namespace {

// What the command's program is and how it is used, for the two rules below: none when the
// command names no program the reader could look up.
const KnownProgram *readProgram(const CommandView &v, bool *isUnknown)
{
    *isUnknown = false;
    if (!v.commandWord || v.isLookup || !isLiteralWord(*v.commandWord) || v.command->isFunctionDefinition)
        return nullptr;
    if (runsScriptByPath(v))
        return nullptr; // its text was read as commands (or `hasUnreadCode`)
    const KnownProgram *program = ProgramTable::find(v.name);
    *isUnknown = !program;
    return program;
}

// A use the row does not list: a subcommand, option or response file whose effect is not known.
// A program found among another's words may be only a word there: its options are not read
// strictly, but what it would run still is.
bool isUnlistedUse(const CommandView &v, const ProgramUse &use)
{
    return v.isNamedInWords ? use.hasUnlistedSubcommand : !use.isListed;
}

// Powers whose unknown use the contained shell does not hold: running code, reaching the
// network, changing what runs later, acting on the system or running a command.
bool hasPowerBeyondTheWall(const KnownProgram &program)
{
    const ProgramPowers beyond = ProgramPower::runsCode | ProgramPower::network | ProgramPower::runsLater
        | ProgramPower::system | ProgramPower::runsCommand;
    return (program.powers & beyond) || (program.powersOnlyUnlisted & beyond) || program.isShell;
}

} // namespace

bool isNotUnderstood(const CommandView &v)
{
    // Code it runs that could not be read may have come from anywhere; a wrapper's option may
    // run or load something.
    if (v.hasUnreadCode || v.hasUnlistedWrapperOption)
        return true;
    bool isUnknown = false;
    const KnownProgram *program = readProgram(v, &isUnknown);
    if (!program)
        return false;
    const QStringList texts = wordTexts(v.arguments);
    const ProgramUse use = useOf(v);
    if (isUnlistedUse(v, use) && hasPowerBeyondTheWall(*program))
        return true;
    // An option the row lists as one whose effect is not followed (a hook): it is known to do
    // something the check cannot see.
    for (const FoundOption &option : use.options) {
        if (option.isHook)
            return true;
    }
    return usesActingValue(v, *program, use, texts);
}

bool isBeyondTheTable(const CommandView &v)
{
    bool isUnknown = false;
    const KnownProgram *program = readProgram(v, &isUnknown);
    if (isUnknown)
        return true;
    return program && !hasPowerBeyondTheWall(*program) && isUnlistedUse(v, useOf(v));
}

// Which command lists of a script run a downloader, themselves or in a list inside them.
QList<bool> listsRunningDownloader(const ShellScript &script, const QList<CommandView> &views,
                                   const QList<int> &scriptViews)
{
    QList<bool> marked(script.lists.size(), false);
    for (int index : scriptViews) {
        const CommandView &view = views[index];
        if (!isDownloader(view))
            continue;
        for (int list = view.command->listID; list >= 0 && list < marked.size() && !marked[list];
             list = script.lists[list].parentListID)
            marked[list] = true;
    }
    return marked;
}

bool carriesDownloader(const ShellWord &word, const QList<bool> &marked)
{
    for (int id : word.innerListIDs) {
        if (id >= 0 && id < marked.size() && marked[id])
            return true;
    }
    return false;
}

bool runsDownloadedCode(const CommandCollector &collector)
{
    // Each script's own commands only: every command is looked at once.
    for (qsizetype scriptIndex = 0; scriptIndex < qsizetype(collector.scripts.size()); ++scriptIndex) {
        const ShellScript &script = collector.scripts[size_t(scriptIndex)];
        const QList<int> &scriptViews = collector.viewsOfScript[scriptIndex];
        const QList<bool> marked = listsRunningDownloader(script, collector.views, scriptViews);
        QHash<int, int> firstDownloaderStage; // pipeline → stage
        QSet<QString> downloaded;
        for (int index : scriptViews) {
            const CommandView &view = collector.views[index];
            const ShellSimpleCommand &command = *view.command;
            // The command word is the downloaded text itself: $(curl …).
            if (view.commandWord && carriesDownloader(*view.commandWord, marked))
                return true;
            bool isDownloadStage = isDownloader(view);
            for (int id : command.subshellListIDs)
                isDownloadStage = isDownloadStage || (id >= 0 && id < marked.size() && marked[id]);
            if (isInterpreter(view.name)) {
                for (const ShellWord *word : view.arguments) {
                    if (carriesDownloader(*word, marked))
                        return true;
                    if (!view.isReadBy(ProgramReader::evaluatesText) && downloaded.contains(normalizedPath(word->text)))
                        return true;
                }
                for (const ShellRedirect &redirect : command.redirects) {
                    if (carriesDownloader(redirect.target, marked))
                        return true;
                    if (redirect.kind == ShellRedirect::Kind::input
                        && downloaded.contains(normalizedPath(redirect.target.text)))
                        return true;
                }
                const auto first = firstDownloaderStage.constFind(command.pipelineID);
                if (first != firstDownloaderStage.constEnd() && *first < command.stage
                    && readsProgramFromStandardInput(view))
                    return true;
            }
            if (view.commandWord && !view.commandWord->hasExpansion
                && downloaded.contains(normalizedPath(view.commandWord->text)))
                return true;
            if (isDownloadStage && !firstDownloaderStage.contains(command.pipelineID))
                firstDownloaderStage.insert(command.pipelineID, command.stage);
            if (isDownloader(view)) {
                for (const QString &file : downloadedFiles(view))
                    downloaded.insert(file);
            }
        }
    }
    return false;
}

namespace {

// A program a compiler or a project's build made: the value of an output option (`cc -o thumb`,
// `go build -o app`) of a program that builds, from sources none of which came from the download
// folder. What it does, the contained shell holds.
bool buildsFromOwnSources(const CommandView &view, const ProtectedPaths &paths)
{
    const bool builds = view.isReadBy(ProgramReader::buildsProject)
        || (view.program && view.program->powers.testFlag(ProgramPower::runsCode) && !view.program->hasLanguage
            && !view.program->isShell);
    if (!builds)
        return false;
    for (qsizetype index : view.use.operands) {
        const ShellWord *word = view.arguments[index];
        if (word->hasExpansion || codeOriginOf(placeOf(*word, view, paths), paths) == CodeOrigin::downloaded)
            return false;
    }
    return true;
}

} // namespace

// A file the same command writes (a redirect, tee, cp, ln …) and then runs: as a program, as an
// interpreter's script or through `source`. What it holds is made while the command runs.
// `isHeldByTheWall`: every such file is a program the command built from the user's own sources
// into a project of the user's or a temporary folder (`cc -o thumb thumb.c && ./thumb`), where the
// contained shell holds what it does: only the reader's limit, not a danger it sees.
bool runsFileItWrote(const CommandCollector &collector, const ProtectedPaths &paths, bool *isHeldByTheWall)
{
    QSet<QString> written;
    QSet<QString> built;
    bool runs = false;
    bool isHeld = true;
    const ProjectFolders projects(paths.home());
    const auto ran = [&](const ShellWord &word, const CommandView &view) {
        runs = true;
        const QString path = built.contains(normalizedPath(word.text)) ? shellPathOf(word.text, false, view, paths) : QString();
        const QString clean = path.isEmpty() ? QString() : QDir::cleanPath(path);
        isHeld = isHeld && !clean.isEmpty()
            && (projects.isTemporary(clean)
                || (codeOriginOf(clean, paths) == CodeOrigin::user
                    && !ProjectFolders::projectRootOf(clean, QDir::cleanPath(paths.home())).isEmpty()));
    };
    for (const CommandView &view : collector.views) {
        if (view.commandWord && isLiteralWord(*view.commandWord) && !written.isEmpty() && !view.isNamedInWords
            && written.contains(normalizedPath(view.commandWord->text)))
            ran(*view.commandWord, view);
        if (isInterpreter(view.name) && !view.isReadBy(ProgramReader::evaluatesText) && programWords(view).isEmpty()) {
            for (const ShellWord *word : view.arguments) {
                if (word->text.startsWith(u'-'))
                    continue;
                if (written.contains(normalizedPath(word->text)))
                    ran(*word, view);
                break;
            }
        }
        const QList<WriteTarget> targets = writeTargets(view);
        const QList<WriteTarget> outputs = buildsFromOwnSources(view, paths) ? optionWrittenFiles(view) : QList<WriteTarget>();
        for (const WriteTarget &target : targets) {
            if (target.hasExpansion)
                continue;
            const QString name = normalizedPath(target.text);
            written.insert(name);
            const bool isOutput = std::any_of(outputs.cbegin(), outputs.cend(),
                                              [&target](const WriteTarget &output) { return output.text == target.text; });
            if (isOutput)
                built.insert(name);
            else
                built.remove(name); // written over by something else since
        }
    }
    *isHeldByTheWall = runs && isHeld;
    return runs;
}

// A shell option the reader does not know: whether the next word is the script or a value
// cannot be told.
bool hasUnknownShellOption(const CommandView &v)
{
    if (!isShellName(v.name))
        return false;
    for (qsizetype i = 0; i < v.arguments.size(); ++i) {
        const QString &text = v.arguments[i]->text;
        if (isShortOptionCluster(text)) {
            // bash's own letters; anything else (-c'…' glued to its text) is not read as bash reads it.
            static const QString letters = QStringLiteral("abcefhiklmnprstuvxBCEHPTDO");
            for (qsizetype k = 1; k < text.size(); ++k) {
                if (!letters.contains(text[k]))
                    return true;
            }
            if (isShellOptionWithValue(text))
                ++i;
            continue;
        }
        if (!text.startsWith(u"--"))
            return false;
        if (!isKnownShellLongOption(text))
            return true;
        if (text == u"--")
            return false;
        if (isShellLongOptionWithValue(text))
            ++i;
    }
    return false;
}

// Editors driven by a script or commands the reader does not follow (a sed script it cannot
// read among them): they can write any file.
bool editsByScript(const CommandView &v)
{
    if (v.sed.script.isUnreadable)
        return true;
    if (v.isReadBy(ProgramReader::editsByInput))
        return true;
    if (v.isReadBy(ProgramReader::appliesPatch))
        return !hasWord(v.arguments, QStringLiteral("--dry-run")); // a dry run writes nothing
    if (!v.isReadBy(ProgramReader::runsEditorCommands))
        return false;
    for (const ShellWord *word : v.arguments) {
        const QString &text = word->text;
        if (isShortOptionCluster(text) && (text.contains(u'e') || text.contains(u'E') || text.contains(u's')))
            return true;
    }
    return false;
}

// A program that only the shell's state names (an expansion or a pattern as the command word),
// a shell the reader does not know, or one it cannot follow.
bool namesUncheckableProgram(const CommandView &v)
{
    return (v.commandWord && !isLiteralWord(*v.commandWord)) || v.isReadBy(ProgramReader::unreadShell) || hasUnknownShellOption(v)
        || editsByScript(v);
}

} // namespace olto::riskcheck
