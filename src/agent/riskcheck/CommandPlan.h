#pragma once

// The plan of one whole command, as the risk check reads it: each simple command's program,
// options and operands, the files it reads and writes, and the helpers the rules by effect share.
// Internal to the risk check.

#include "agent/riskcheck/InlineProgramCheck.h"
#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SedScriptReader.h"
#include "agent/riskcheck/ShellCommandReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <optional>

namespace olto::riskcheck {

class ShellVariables;

using Words = QList<const ShellWord *>;

// `-c` and `eval` texts are read again as commands, this many levels deep at most; a text
// nested deeper asks.
constexpr int maxScriptLevel = 3;

// A longer command asks at once: it is not what a person would check by eye either, and the
// check stays well inside a frame of the GUI thread.
constexpr qsizetype maxCommandLength = 64 * 1024;

// How much text, in all, is read again as commands (`-c` texts, ssh's command, eval …), as a
// multiple of the command's own length; past it the command asks. Every text read again is a
// part of the command, so a command that hands each part on once stays well inside.
constexpr qsizetype maxRereadFactor = 4;

// How many simple commands one command may hold before it asks: far more than a person reads
// through, and few enough that checking them never holds up the GUI thread.
constexpr qsizetype maxSimpleCommands = 2000;

// How many programs named among one command's words are checked as commands of their own
// (`stdbuf -oL mv a b`, `docker run img sh -c …`); a command naming more asks.
constexpr int maxProgramsInWords = 16;

// The most of sed script files (-f) read in one check, each and in all; a larger one asks.
constexpr qsizetype maxSedScriptFileSize = 64 * 1024;

constexpr qsizetype maxSedScriptFileBytes = 256 * 1024;

// A glob in a write target is matched against at most this many entries of its folder, in at
// most this long; past either the target is unknown and the command asks.
constexpr qsizetype maxGlobEntries = 10000;

constexpr qint64 maxGlobMilliseconds = 40;

// The deleting programs the floor looks for wherever they stand as a word.
enum DeletingWord { rmWord = 1, rmdirWord = 2, shredWord = 4, unlinkWord = 8 };

// A sed command as GNU sed reads its words: all of its scripts (-e, -f, or the first operand)
// read as one, and the files it edits in place.
struct SedInvocation {
    SedScript script;
    bool hasExpandedScript = false; // a script word the shell expands before sed reads it
    QList<const ShellWord *> editedFiles; // -i, --in-place
};

// A simple command as it runs: past assignments, reserved words and wrappers.
struct CommandView {
    const ShellScript *script = nullptr;
    int scriptIndex = 0;
    const ShellSimpleCommand *command = nullptr;
    const ShellWord *commandWord = nullptr; // null when the command has none
    QString name;                           // the command word without its directory
    Words arguments;                        // the words after the command word
    bool hasAdministratorWrapper = false;
    bool splitsString = false; // env -S: one text split into the command and its arguments
    bool isLookup = false;     // command -v / -V: names a program, runs nothing
    bool takesFedArguments = false; // behind xargs: more arguments come from its input
    // Where the command runs, following the `cd`s before it; empty when that cannot be told.
    QString workingDirectory;
    // `DeletingWord`s among the words a program may run: arguments, quoted texts, here-strings
    // and here-document bodies, but not the texts that data-only programs print or search.
    int deletingWords = 0;
    InlineProgramCheck::Effect inlineEffect = InlineProgramCheck::Effect::none;
    // What its one-liner, here-document or script file does, read call by call.
    InlineProgramCheck::Uses inlineUses;
    SedInvocation sed; // sed and gsed only
    // A script file or option text the command runs that could not be read (too large, not a
    // regular file, a name the shell's state decides): what it does is not known.
    bool hasUnreadCode = false;
    bool isNamedInWords = false; // a program found among another command's words
    // What the commands of the same text assigned before this one.
    std::shared_ptr<const ShellVariables> variables;
};

struct WrapperOptions {
    QString valuedShort; // letters of options that take a value
    QSet<QString> valuedLong;
    bool takesOperand = false; // one positional word before the command (timeout's duration)
};

struct GitCommand {
    QString subcommand;
    Words arguments;
};

// The value of an option given as "-Xvalue", "--opt=value" (not curl) or as the next word.
struct OptionValue {
    QString option;
    QString value;
};

// The files a command writes or replaces, as the words name them.
struct WriteTarget {
    QString text;
    bool hasExpansion = false;
    bool hasPattern = false;
};

} // namespace olto::riskcheck

Q_DECLARE_TYPEINFO(olto::riskcheck::CommandView, Q_RELOCATABLE_TYPE);

namespace olto::riskcheck {

class CommandCollector;

// Words, wrappers and the programs a command names (CommandWords.cpp).
const QHash<QString, WrapperOptions> &wrappers();
bool isSkippedWord(const ShellWord &word);
bool isNameCharacter(QChar c);
bool isAssignment(const ShellWord &word);
bool isLiteralWord(const ShellWord &word);
bool isShortOptionCluster(const QString &text);
QString baseName(const QString &text);
CommandView viewOf(const ShellScript &script, const ShellSimpleCommand &command, qsizetype start = 0);
bool hasShortOption(const Words &arguments, QChar letter);
bool hasWord(const Words &arguments, const QString &text);
bool hasWordStartingWith(const Words &arguments, const QString &prefix);
Words operands(const Words &arguments);
bool isShellName(const QString &name);
bool isVersioned(const QString &name, QLatin1StringView base);
bool isProgramInterpreter(const QString &name);
bool isInterpreter(const QString &name);
bool isDownloader(const CommandView &view);
bool isStandardInputPath(const QString &text);
bool isShellOptionWithValue(const QString &text);
bool isShellLongOptionWithValue(const QString &text);
bool isKnownShellLongOption(const QString &text);
bool readsProgramFromStandardInput(const CommandView &view);
GitCommand gitCommand(const CommandView &view);
bool isFedStandardInput(const CommandView &view);
bool treatsWordsAsData(const CommandView &view);
int deletingWordsIn(QStringView text);
QSet<const ShellWord *> gitMessageWords(const CommandView &view);
int deletingWordsOf(const CommandView &view);
bool isUnknownShell(const QString &name);
QStringList wordTexts(const Words &words);
bool isWatchedProgram(const QString &name);
const ShellWord *knownSubcommandWord(const CommandView &view);
QString commandOptionValue(const Words &arguments);
QStringList structuredWords(const Words &arguments, qsizetype from);
QStringList handedShellTexts(const CommandView &view);
bool isCommandVariable(QStringView name);

// Paths, and the files a command reads and writes (CommandFiles.cpp).
bool isStreamDevice(const QString &path);
bool isDiskDevice(const QString &path);
Words teeFiles(const CommandView &view, bool *appends);
QString urlFileName(const QString &url);
QString normalizedPath(QString path);
QStringList downloadedFiles(const CommandView &view);
bool isHomeRelativeWord(const ShellWord &word);
bool isPlainPathWord(const ShellWord &word);
QString shellPathOf(const QString &wordText, bool hasExpansion, const CommandView &view, const ProtectedPaths &paths);
QString sedLongOption(QStringView written);
std::optional<QString> readScriptFile(const ShellWord &word, const QString &name, const CommandView &view,
                                         const ProtectedPaths &paths, qsizetype *budget);
SedInvocation readSedInvocation(const CommandView &view, const ProtectedPaths &paths, qsizetype *fileBudget);
QList<WriteTarget> writeTargets(const CommandView &view);
Words extractionFolders(const CommandView &view);
bool resolveWriteTarget(const WriteTarget &target, const CommandView &view, const ProtectedPaths &paths,
                        QStringList *resolved);
QString placeOf(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths);

// Program texts and script files a command runs (CommandPrograms.cpp).
QList<ShellWord> programWords(const CommandView &view);
QString oneLinerProgram(const CommandView &view);
InlineProgramCheck::Uses inlineUsesOf(const CommandView &view);
bool isSystemProgramPath(const QString &text);
bool runsScriptByPath(const CommandView &view);
const ShellWord *scriptFileWord(const CommandView &view);
Words awkProgramFiles(const CommandView &view);
std::optional<QString> hereDocumentInput(const CommandView &view);

// Deletion and overwrite (DeletionRules.cpp).
bool isDestructive(const CommandView &view);
bool holdsContent(const QString &path);
QList<WriteTarget> replacedFiles(const CommandView &view, QStringList *sourceNames);
bool extractsOverFiles(const CommandView &view, const ProtectedPaths &paths);
bool editsAwayContent(const CommandView &view);
bool replacesExistingFile(const CommandView &view, const ProtectedPaths &paths);
bool discardsGitWork(const CommandView &view);
bool deletesFiles(const CommandView &v);
bool removesDirectory(const CommandView &v);
bool overwritesFile(const CommandView &v);
bool erasesFile(const CommandView &v);
bool changesPermissionsRecursively(const CommandView &v);

// Code running (CodeRules.cpp).
bool preloadsCode(const CommandView &view);
bool isCodeRunningGitSetting(const QString &setting);
bool runsConfiguredCode(const CommandView &view);
bool runsBuiltCode(const CommandView &view);
bool isKnownPythonModule(const QString &module);
bool isCodeRunningSshSetting(const QString &setting);
bool isReadOnlySql(const QString &sql);
bool usesActingValue(const CommandView &v, const KnownProgram &program, const QList<FoundOption> &options,
                     const QStringList &texts, const QList<qsizetype> &operands);
bool isNotUnderstood(const CommandView &v);
QList<bool> listsRunningDownloader(const ShellScript &script, const QList<CommandView> &views,
                                   const QList<int> &scriptViews);
bool carriesDownloader(const ShellWord &word, const QList<bool> &marked);
bool runsDownloadedCode(const CommandCollector &collector);
bool runsFileItWrote(const CommandCollector &collector);
bool hasUnknownShellOption(const CommandView &v);
bool editsByScript(const CommandView &v);
bool namesUncheckableProgram(const CommandView &v);

// git in a repository whose own configuration runs code, and a project's build or tests run
// where code that is not the user's arrives (ProjectRules.cpp).
bool runsRepositoryCode(const CommandView &view, const ProtectedPaths &paths);

// Run-later places and settings (RunLaterRules.cpp).
bool hasUnresolvableWriteTarget(const CommandView &view, const ProtectedPaths &paths);
bool changesTrafficOrDesktopSetting(const CommandView &view);
bool setsUpLaterRuns(const CommandView &view);
bool writesRunLaterFile(const CommandView &view, const ProtectedPaths &paths);
QStringList linksMade(const CommandView &view, const ProtectedPaths &paths);
bool isAtOrBelow(const QString &path, const QString &place);
bool actsThroughNewLinks(const CommandCollector &collector, const ProtectedPaths &paths);

// Network and uploads (NetworkRules.cpp).
bool isNetworkDevicePath(const QString &text);
bool isNetcat(const QString &name);
bool connectsShell(const CommandView &view);
bool isRemoteLocation(const QString &text);
QList<OptionValue> curlOptionValues(const Words &arguments);
bool isNetworkTool(const QString &name);
bool sendsMadeContent(const CommandView &view);
bool servesFolder(const CommandView &view);
bool uploadsFiles(const CommandView &view);
bool sendsFromFileOptions(const CommandView &view);
bool pushesToNewRemote(const CommandCollector &collector);

// What an interpreter's program does, judged like a command (InlineRules.cpp).
bool inlineDeletesFiles(const CommandView &view);
bool inlineErasesFile(const CommandView &view);
bool inlineUploadsFiles(const CommandView &view);
bool inlineStopsPrograms(const CommandView &view);
bool inlineWritesRunLaterFile(const CommandView &view, const ProtectedPaths &paths);
bool inlineReplacesFile(const CommandView &view, const ProtectedPaths &paths);
bool inlineReadsSecrets(const CommandView &view, const ProtectedPaths &paths);
bool inlineIsNotPlaced(const CommandView &view, const ProtectedPaths &paths);

// What the commands of one script assign, read once for all its commands, and the words of
// the plan resolved through them (ShellVariables.cpp).
std::shared_ptr<const ShellVariables> variablesOf(const ShellScript &script);
// The paths a word names as bash would expand it where the command runs: `~` and `$HOME` in
// its `${…}` forms, `$PWD`, variables the same text set earlier, braces, globs (matched against
// the disk within a bound, in folders too) and /proc/self/cwd. None when only running can tell
// (a substitution, a variable read from data or from outside, a relative path in an unknown
// folder, a bound reached).
std::optional<QStringList> resolvedPaths(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths);

// The environment as an allow-list (EnvironmentRules.cpp).
QStringList assignedCommandTexts(const CommandView &view);
bool setsUncheckedEnvironment(const CommandView &view, const ProtectedPaths &paths);

// Built-ins that evaluate the text they are given as code (EvaluatingBuiltins.cpp).
bool evaluatesExpandedText(const CommandView &view);

// Reads through words the plan resolves, and secrets found by rule (SecretReads.cpp).
bool readsUnresolvedOperand(const CommandView &view, const ProtectedPaths &paths);
bool readsSecretByRule(const CommandView &view, const ProtectedPaths &paths);
bool isSecretRead(const QString &path, const ProtectedPaths &paths);

// Secrets (SecretRules.cpp).
bool onlyLooksAtNames(const QString &name);
QStringList pathsNamedBy(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths);
bool readsSecrets(const CommandView &view, const ProtectedPaths &paths);

// The system: administrator, disks, power, processes, packages (SystemRules.cpp).
bool runsPrivilegedContainer(const CommandView &view);
bool removesPackages(const CommandView &view);
bool disablesFirewall(const CommandView &view);
bool changesAccessOfHome(const CommandView &view, const ProtectedPaths &paths);
Words subcommandWords(const Words &arguments, const QSet<QString> &valuedOptions, int count);
bool controlsPower(const CommandView &view);
bool stopsPrograms(const CommandView &view);
bool runsAsAdministrator(const CommandView &v);
bool changesDisks(const CommandView &v);

// Every simple command of the text, with the texts handed to `<shell> -c`, `eval`, ssh and the
// like, the commands of `find -exec`, and the programs named among another program's words,
// checked as commands too.
class CommandCollector {
public:
    std::deque<ShellScript> scripts; // stable addresses for the views
    QList<CommandView> views;
    QList<QList<int>> viewsOfScript; // indexes into `views`, by script
    bool isUnreadable = false;

    CommandCollector(qsizetype commandLength, QString home)
        : m_home(std::move(home)), m_workingDirectory(m_home),
          m_rereadBudget(maxRereadFactor * qMax<qsizetype>(commandLength, 1024))
    {
    }

    void collect(ShellScript script, int level)
    {
        if (level > maxScriptLevel) {
            isUnreadable = true; // nested deeper than the texts are followed
            return;
        }
        scripts.push_back(std::move(script));
        const ShellScript &added = scripts.back();
        const int scriptIndex = int(scripts.size()) - 1;
        viewsOfScript.append(QList<int>());
        if (added.isUnreadable)
            isUnreadable = true;
        for (const ShellSimpleCommand &command : added.commands) {
            if (views.size() >= maxSimpleCommands) {
                isUnreadable = true;
                return;
            }
            CommandView view = viewOf(added, command);
            view.scriptIndex = scriptIndex;
            view.deletingWords = deletingWordsOf(view);
            view.workingDirectory = m_workingDirectory;
            followDirectoryChange(view, level);
            add(view, level);
            collectAssignedCommands(view, level);
            collectRunCommand(view, level);
            if (treatsWordsAsData(view) || !view.commandWord)
                continue;
            // Any program may run what follows it: each known program among its words is checked
            // as the command it would be.
            const qsizetype first = view.commandWord - command.words.constData() + 1;
            const ShellWord *subcommand = knownSubcommandWord(view);
            int named = 0;
            for (qsizetype i = first; i < command.words.size(); ++i) {
                const ShellWord &word = command.words[i];
                if (&word == subcommand || !isLiteralWord(word) || !isWatchedProgram(baseName(word.text)))
                    continue;
                if (++named > maxProgramsInWords) {
                    isUnreadable = true;
                    break;
                }
                CommandView inner = viewOf(added, command, i);
                inner.scriptIndex = scriptIndex;
                inner.workingDirectory = view.workingDirectory;
                inner.isNamedInWords = true;
                add(inner, level);
            }
        }
    }

private:
    void add(CommandView &view, int level)
    {
        std::shared_ptr<const ShellVariables> &variables = m_variables[view.script];
        if (!variables)
            variables = variablesOf(*view.script);
        view.variables = variables;
        view.inlineUses = inlineUsesOf(view);
        if (view.name == u"sed" || view.name == u"gsed")
            view.sed = readSedInvocation(view, ProtectedPaths(m_home), &m_fileBudget);
        if (!view.isNamedInWords)
            readRunCode(view, level);
        view.inlineEffect = view.inlineUses.effect();
        viewsOfScript[view.scriptIndex].append(int(views.size()));
        views.append(view);
        collectInner(view, level);
        // The commands a program runs (subprocess, child_process, system) are checked as the
        // commands they are.
        for (const QString &text : view.inlineUses.commands)
            collectText(text, level + 1);
    }

    // cd and pushd in the command's own list move where the later commands write; anywhere else
    // (a subshell, a -c text) or to a place only the shell's state names, the folder is unknown.
    void followDirectoryChange(const CommandView &view, int level)
    {
        if (view.name != u"cd" && view.name != u"pushd" && view.name != u"popd")
            return;
        const Words words = operands(view.arguments);
        if (level > 0 || view.command->listID != 0 || view.name == u"popd" || words.size() > 1
            || m_workingDirectory.isEmpty()) {
            m_workingDirectory.clear();
            return;
        }
        if (words.isEmpty()) {
            m_workingDirectory = m_home;
            return;
        }
        const ShellWord &target = *words.first();
        const ProtectedPaths paths(m_home);
        const QString text = target.text.startsWith(u'/') || target.text.startsWith(u'~') || target.text.startsWith(u'$')
            ? target.text
            : m_workingDirectory + u'/' + target.text;
        m_workingDirectory = target.hasPattern || target.text == u"-" ? QString() : paths.shellTargetPath(text, target.hasExpansion);
    }

    void collectText(const QString &text, int level, bool isFromFile = false)
    {
        // A file's text is charged to the file budget when it is read.
        if (!isFromFile)
            m_rereadBudget -= text.size();
        if (m_rereadBudget < 0) {
            isUnreadable = true;
            return;
        }
        collect(ShellCommandReader::read(text), level);
    }

    // The code a command runs from a file or its input, read as it would run: a shell's script
    // as commands, an interpreter's as a program. What cannot be read leaves it not understood.
    void readRunCode(CommandView &view, int level)
    {
        const ProtectedPaths paths(m_home);
        const KnownProgram *program = ProgramTable::find(view.name);
        auto judge = [&](const QString &text, bool isShell, InlineProgramCheck::Language language) {
            if (isShell) {
                collectText(text, level + 1, true);
                return;
            }
            view.inlineUses.merge(InlineProgramCheck::usesOf(language, text));
        };
        auto readFile = [&](const ShellWord &word) -> std::optional<QString> {
            if (!isPlainPathWord(word))
                return std::nullopt;
            std::optional<QString> text = readScriptFile(word, word.text, view, paths, &m_fileBudget);
            if (text && text->contains(QChar(0)))
                return std::nullopt; // a built program, not a script
            return text;
        };
        if (runsScriptByPath(view)) {
            const std::optional<QString> text = readFile(*view.commandWord);
            if (!text) {
                view.hasUnreadCode = true;
                return;
            }
            // The first line names the interpreter; a script without one runs in a shell.
            if (text->startsWith(u"#!")) {
                QStringList interpreter = text->section(u'\n', 0, 0).mid(2).split(u' ', Qt::SkipEmptyParts);
                if (!interpreter.isEmpty() && baseName(interpreter.first()) == u"env")
                    interpreter.removeFirst();
                while (!interpreter.isEmpty() && interpreter.first().startsWith(u'-'))
                    interpreter.removeFirst();
                const KnownProgram *runner = interpreter.isEmpty() ? nullptr : ProgramTable::find(baseName(interpreter.first()));
                if (!runner || (!runner->isShell && !runner->hasLanguage)) {
                    view.hasUnreadCode = true;
                    return;
                }
                judge(*text, runner->isShell, runner->language);
                return;
            }
            judge(*text, true, InlineProgramCheck::Language::python);
            return;
        }
        if (!program && view.name != u"source" && view.name != u".")
            return;
        const bool isShell = !program || program->isShell || view.name == u"source" || view.name == u".";
        const InlineProgramCheck::Language language = program ? program->language : InlineProgramCheck::Language::python;
        if (const ShellWord *script = scriptFileWord(view)) {
            const std::optional<QString> text = readFile(*script);
            if (!text) {
                if (isPlainPathWord(*script))
                    view.hasUnreadCode = true;
                return; // other words are judged by the rules for code made while running
            }
            judge(*text, isShell, language);
            return;
        }
        if (program && program->hasLanguage && language == InlineProgramCheck::Language::awk) {
            for (const ShellWord *file : awkProgramFiles(view)) {
                const std::optional<QString> text = readFile(*file);
                if (!text) {
                    view.hasUnreadCode = true;
                    return;
                }
                judge(*text, false, language);
            }
            return;
        }
        if (program && (program->isShell || program->hasLanguage) && programWords(view).isEmpty()
            && readsProgramFromStandardInput(view)) {
            if (const std::optional<QString> text = hereDocumentInput(view))
                judge(*text, isShell, language);
        }
    }

    QString m_home;
    QString m_workingDirectory;
    QHash<const ShellScript *, std::shared_ptr<const ShellVariables>> m_variables;
    qsizetype m_rereadBudget;
    qsizetype m_fileBudget = maxSedScriptFileBytes;

    // stdbuf, ionice, watch and the like run the command their operands spell: it is checked as
    // a command, so a program the table does not know asks there too.
    void collectRunCommand(const CommandView &view, int level)
    {
        const KnownProgram *program = ProgramTable::find(view.name);
        if (!program || !program->powers.testFlag(ProgramPower::runsCommand) || wrappers().contains(view.name)
            || view.arguments.isEmpty())
            return;
        QList<qsizetype> operands;
        ProgramTable::scanOptions(*program, wordTexts(view.arguments), &operands);
        if (operands.isEmpty())
            return;
        const ShellSimpleCommand &command = *view.command;
        const qsizetype first = view.arguments[operands.first()] - command.words.constData();
        CommandView inner = viewOf(*view.script, command, first);
        inner.scriptIndex = view.scriptIndex;
        inner.workingDirectory = view.workingDirectory;
        add(inner, level);
    }

    // `GIT_SSH_COMMAND='…' git push`, `export EDITOR=…`: the value is a command that runs.
    void collectAssignedCommands(const CommandView &view, int level)
    {
        for (const QString &text : assignedCommandTexts(view))
            collectText(text, level + 1);
    }

    void collectInner(const CommandView &view, int level)
    {
        const Words &arguments = view.arguments;
        for (const QString &text : handedShellTexts(view))
            collectText(text, level + 1);
        if (isShellName(view.name)) {
            for (const ShellWord &program : programWords(view)) {
                if (program.innerListIDs.isEmpty())
                    collectText(program.text, level + 1);
            }
        } else if (view.name == u"eval" && !arguments.isEmpty()) {
            QString text;
            for (const ShellWord *word : arguments) {
                if (!word->innerListIDs.isEmpty())
                    return;
                text += word->text + u' ';
            }
            collectText(text, level + 1);
        } else if (view.name == u"find") {
            for (qsizetype i = 0; i < arguments.size(); ++i) {
                const QString &text = arguments[i]->text;
                if (text != u"-exec" && text != u"-execdir" && text != u"-ok" && text != u"-okdir")
                    continue;
                ShellScript inner;
                inner.lists.append(ShellCommandList{});
                ShellSimpleCommand command;
                for (++i; i < arguments.size(); ++i) {
                    const QString &word = arguments[i]->text;
                    if (word == u";" || word == u"+")
                        break;
                    command.words.append(*arguments[i]);
                }
                inner.commands.append(std::move(command));
                inner.pipelineCount = 1;
                collect(std::move(inner), level + 1);
            }
        }
    }
};

} // namespace olto::riskcheck
