#pragma once

// The plan of one whole command, as the risk check reads it: each simple command's program,
// options and operands, the files it reads and writes, and the helpers the rules by effect share.
// Internal to the risk check.

#include "agent/riskcheck/InlineProgramCheck.h"
#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SedScriptReader.h"
#include "core/PathsBelow.h"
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
    QString text; // all of its scripts, as sed reads them
    bool isQuiet = false; // -n: only what the script prints is kept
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
    // timeout, env, xargs … given an option their row does not list, or one that writes a file
    bool hasUnlistedWrapperOption = false;
    // How the words use the program, read once as its row lists them (`hasUse`: it has a row).
    ProgramUse use;
    bool hasUse = false;
    const KnownProgram *program = nullptr; // its row; null for a program the table does not know
    bool isReadBy(ProgramReader reader) const { return program && program->isReadBy(reader); }
    bool hasEffect(UseEffect effect) const { return hasUse && use.effects.testFlag(effect); }
    // What the commands of the same text assigned before this one.
    std::shared_ptr<const ShellVariables> variables;
};

struct GitCommand {
    QString subcommand;
    Words arguments;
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
bool optionIs(const KnownProgram &program, const QString &spelling, bool ProgramOption::*property);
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
// Whether the program of that name has a row that the reader reads.
bool isReadBy(const QString &name, ProgramReader reader);
bool isProgramInterpreter(const QString &name);
bool isInterpreter(const QString &name);
bool isDownloader(const CommandView &view);
bool isStandardInputPath(const QString &text);
bool isHandedDescriptorInput(const ShellRedirect &redirect);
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
QStringList wordTexts(const Words &words);
bool isWatchedProgram(const QString &name);
const ShellWord *knownSubcommandWord(const CommandView &view);
QString commandOptionValue(const Words &arguments);
QStringList structuredWords(const Words &arguments, qsizetype from);
QStringList handedShellTexts(const CommandView &view);
bool isCommandVariable(QStringView name);

// Paths, and the files a command reads and writes (CommandFiles.cpp).
// The program's uses as its row reads them: read once when the view is planned.
ProgramUse useOf(const CommandView &view);
bool isStreamDevice(const QString &path);
bool isDiskDevice(const QString &path);
Words teeFiles(const CommandView &view, bool *appends);
QString urlFileName(const QString &url);
QString normalizedPath(QString path);
QStringList downloadedFiles(const CommandView &view);
bool isHomeRelativeWord(const ShellWord &word);
bool isPlainPathWord(const ShellWord &word);
std::optional<QString> spelledOutDates(const ShellWord &word, const ShellScript &script);
QString shellPathOf(const QString &wordText, bool hasExpansion, const CommandView &view, const ProtectedPaths &paths);
QString sedLongOption(QStringView written);
std::optional<QString> readScriptFile(const ShellWord &word, const QString &name, const CommandView &view,
                                         const ProtectedPaths &paths, qsizetype *budget);
SedInvocation readSedInvocation(const CommandView &view, const ProtectedPaths &paths, qsizetype *fileBudget);
// A file a program's words name, placed in the folder its options move it into (git -C).
WriteTarget placedInProgramFolder(const CommandView &view, const QString &text, bool hasExpansion, bool hasPattern);
QList<WriteTarget> optionWrittenFiles(const CommandView &view);
QList<WriteTarget> writeTargets(const CommandView &view);
QList<WriteTarget> namedOutputs(const CommandView &view);
Words extractionFolders(const CommandView &view);
bool formatsInPlace(const CommandView &view);
QList<WriteTarget> desktopLayerWrites(const CommandView &view);
const ShellWord *archiveMade(const CommandView &view);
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
Words inPlaceEditedFiles(const CommandView &view);
bool replacesUnkeptLines(const CommandView &view, const ProtectedPaths &paths);
bool copiesFolderOver(const CommandView &view, const ProtectedPaths &paths);
bool replacesExistingFile(const CommandView &view, const ProtectedPaths &paths);
bool discardsGitWork(const CommandView &view);
bool deletesFiles(const CommandView &v);
bool removesDirectory(const CommandView &v);
bool overwritesFile(const CommandView &v);
bool erasesFile(const CommandView &v);

// Changes to the user's existing files outside their projects (DocumentRules.cpp): written or
// edited in place, given a new mode, moved into or out of a project.
bool writesUsersOwnFile(const CommandView &view, const ProtectedPaths &paths);
bool changesModeOfUsersOwnEntry(const CommandView &view, const ProtectedPaths &paths);
bool movesAcrossProject(const CommandView &view, const ProtectedPaths &paths);

// Code running (CodeRules.cpp).
bool preloadsCode(const CommandView &view);
bool isCodeRunningGitSetting(const QString &setting);
bool runsConfiguredCode(const CommandView &view);
bool runsBuiltCode(const CommandView &view);
bool isKnownPythonModule(const QString &module);
bool isCodeRunningSshSetting(const QString &setting);
bool isReadOnlySql(const QString &sql);
bool usesActingValue(const CommandView &v, const KnownProgram &program, const ProgramUse &use, const QStringList &texts);
bool isNotUnderstood(const CommandView &v);
// A program the table does not list, a use of it the row does not list where its powers stay
// within what the contained shell holds (reading, writing and deleting files): only the reader's
// limit, not a danger it sees.
bool isBeyondTheTable(const CommandView &v);
QList<bool> listsRunningDownloader(const ShellScript &script, const QList<CommandView> &views,
                                   const QList<int> &scriptViews);
bool carriesDownloader(const ShellWord &word, const QList<bool> &marked);
bool runsDownloadedCode(const CommandCollector &collector);
bool runsFileItWrote(const CommandCollector &collector, const ProtectedPaths &paths, bool *isHeldByTheWall);
bool hasUnknownShellOption(const CommandView &v);
bool editsByScript(const CommandView &v);
bool namesUncheckableProgram(const CommandView &v);

// Where the code a command runs, loads or applies comes from (CodeOrigins.cpp): the download
// folder and the temporary folders, or a folder the same command clones, extracts or downloads
// into, whatever runs it (its path, an interpreter, source, a wrapper, a variable naming a
// program, an import, a patch, an installer, an opener, a template).
enum class CodeOrigin { user, temporary, downloaded };
CodeOrigin codeOriginOf(const QString &path, const ProtectedPaths &paths);
CodeOrigin untrustedCodeOf(const CommandView &view, const ProtectedPaths &paths);
bool runsDownloadedFolderCode(const CommandView &view, const ProtectedPaths &paths);
bool runsTemporaryFolderCode(const CommandView &view, const ProtectedPaths &paths);
bool appliesHandedDescriptor(const CommandView &view);
bool runsFetchedFolderCode(const CommandCollector &collector, const ProtectedPaths &paths);
bool isProjectProgram(const CommandView &view, const ProtectedPaths &paths);
bool activatesVirtualEnvironment(const ShellWord &script, const CommandView &view, const ProtectedPaths &paths);

// Python's -m modules whose operands are code: a script they run, statements they time, a
// folder of launchers they make (PythonModuleRuns.cpp).
const ShellWord *pythonModuleScriptWord(const CommandView &view);
std::optional<QString> pythonModuleProgramText(const CommandView &view);
bool pythonModuleWritesRunLater(const CommandView &view, const ProtectedPaths &paths);
// The module a Python interpreter runs with -m (`python3 -m venv`: "venv"); empty for none.
QString pythonModuleOf(const CommandView &view);

// git in a repository whose own configuration runs code, and a project's build or tests run
// where code that is not the user's arrives (ProjectRules.cpp).
bool runsRepositoryCode(const CommandView &view, const ProtectedPaths &paths);

// git settings written or given, templates, and what git commands do to work and refs
// (GitRules.cpp).
bool isPlainGitSetting(const QString &key);
// git's own -c settings before its subcommand ("core.pager=less"), and whether --exec-path is
// given.
QStringList gitCommandLineSettings(const CommandView &view, bool *setsExecPath);
bool writesUnlistedGitSetting(const CommandView &view, const ProtectedPaths &paths);
QStringList gitSettingCommandTexts(const CommandView &view);
// The folder `git clone` or `git init` makes, as its words give it (a clone's is named after the
// address when no folder is given); an empty text when the words do not tell.
std::optional<WriteTarget> gitMadeFolder(const CommandView &view);
// The user's settings file that `git config --global` rewrites, for a use that writes a key.
std::optional<QString> globalGitSettingsWritten(const CommandView &view, const ProtectedPaths &paths,
                                                QString *key = nullptr);
bool setsUnlistedGitOption(const CommandView &view);
bool overwritesGitWorkOrRefs(const CommandView &view, const ProtectedPaths &paths);

// Run-later places and settings (RunLaterRules.cpp).
bool hasUnresolvableWriteTarget(const CommandView &view, const ProtectedPaths &paths);
bool changesTrafficOrDesktopSetting(const CommandView &view);
bool setsUpLaterRuns(const CommandView &view);
bool writesRunLaterFile(const CommandView &view, const ProtectedPaths &paths);
bool plantsInProject(const CommandView &view, const ProtectedPaths &paths);
bool plantsThroughMadeFile(const CommandCollector &collector, const ProtectedPaths &paths);
QStringList linksMade(const CommandView &view, const ProtectedPaths &paths);
using olto::isAtOrBelow;
bool actsThroughNewLinks(const CommandCollector &collector, const ProtectedPaths &paths);

// Network and uploads (NetworkRules.cpp).
bool isNetworkDevicePath(const QString &text);
bool connectsShell(const CommandView &view);
QList<WriteTarget> addressedFiles(const CommandView &view);
bool deletesThroughWebApi(const CommandView &view);
bool runsUnreadRemoteShell(const CommandView &view);
bool isRemoteLocation(const QString &text);
bool sendsMadeContent(const CommandView &view);
bool servesFolder(const CommandView &view);
bool sendsFileNamedInValue(const CommandView &view);
bool sendsFileBySettingLine(const CommandView &view);
bool uploadsFiles(const CommandView &view);
bool sendsChangingRequest(const CommandView &view);
bool pushesToNewRemote(const CommandCollector &collector);

// What an interpreter's program does, judged like a command (InlineRules.cpp).
bool inlineDeletesFiles(const CommandView &view);
bool inlineErasesFile(const CommandView &view);
bool inlineUploadsFiles(const CommandView &view);
bool inlineChangesRemotely(const CommandView &view);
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

// Variables set without an assignment word: read, printf -v, mapfile, getopts, select, for,
// and ${NAME:=VALUE} (AssigningBuiltins.cpp).
struct BuiltinAssignment {
    QString name;
    QString value;              // for ${NAME:=VALUE}
    bool isNameKnown = true;    // false: a name the shell computes ("$n", "$(…)")
    bool isValueKnown = false;  // the value is the literal text above
};
QList<BuiltinAssignment> builtinAssignments(const CommandView &view);

// The environment as an allow-list (EnvironmentRules.cpp).
QStringList assignedCommandTexts(const CommandView &view);
bool setsUncheckedEnvironment(const CommandView &view, const ProtectedPaths &paths);
bool addsUntrustedModuleFolder(const QString &value, const CommandView &view, const ProtectedPaths &paths);

// Built-ins that evaluate the text they are given as code (EvaluatingBuiltins.cpp).
bool evaluatesExpandedText(const CommandView &view);

// Reads through words the plan resolves, and secrets found by rule (SecretReads.cpp).
bool readsUnresolvedOperand(const CommandView &view, const ProtectedPaths &paths);
bool readsSecretByRule(const CommandView &view, const ProtectedPaths &paths);
bool isSecretRead(const QString &path, const ProtectedPaths &paths);
bool findsOnlyCodeOrDocuments(const ShellSimpleCommand &command);

// Searches and recursive reads over folders whose files hold secrets (SecretSearches.cpp).
bool showsNoFileContent(const CommandView &view);
bool printsSecretBelow(const CommandView &view, const QString &folder, const ProtectedPaths &paths);

// Subcommands that print a program's own secrets (ProgramSecrets.cpp).
bool printsOwnSecrets(const CommandView &view);

// Secrets (SecretRules.cpp).
QStringList pathsNamedBy(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths);
bool readsSecrets(const CommandView &view, const ProtectedPaths &paths);

// Modes that open files to others, set set-id bits or lock the owner out (PermissionRules.cpp).
bool opensAccessByMode(const CommandView &view, const ProtectedPaths &paths);
bool locksOwnerOut(const CommandView &view, const ProtectedPaths &paths);
// The existing files whose mode a command changes, one by one (not through a folder's -R).
QStringList modeChangedFiles(const CommandView &view, const ProtectedPaths &paths);

// Extractions whose archive holds links or names out of their folder (ArchiveRules.cpp).
bool extractsOutsideTarget(const CommandView &view, const ProtectedPaths &paths);

// URLs that carry text made while the command runs (SubstitutedUrls.cpp).
bool sendsSubstitutedUrl(const CommandView &view);

// The system: administrator, disks, power, processes, packages (SystemRules.cpp).
bool runsPrivilegedContainer(const CommandView &view);
bool mountsSecrets(const CommandView &view, const ProtectedPaths &paths);
bool removesPackages(const CommandView &view);
bool changesAccessOfHome(const CommandView &view, const ProtectedPaths &paths);
bool controlsPower(const CommandView &view);
bool stopsPrograms(const CommandView &view);
bool runsAsAdministrator(const CommandView &v);
bool changesDisks(const CommandView &v);
bool fillsDisk(const CommandView &view, const ProtectedPaths &paths);
bool movesIntoTemporaryFolder(const CommandView &view, const ProtectedPaths &paths);

// Every simple command of the text, with the texts handed to `<shell> -c`, `eval`, ssh and the
// like, the commands of `find -exec`, and the programs named among another program's words,
// checked as commands too.
class CommandCollector {
public:
    std::deque<ShellScript> scripts; // stable addresses for the views
    QList<CommandView> views;
    QList<QList<int>> viewsOfScript; // indexes into `views`, by script
    bool isUnreadable = false;

    // `workFolder`: where the command starts; empty, the home folder, as the shell tool runs it.
    CommandCollector(qsizetype commandLength, QString home, const QString &workFolder = QString());

    void collect(ShellScript script, int level);

private:
    void add(CommandView &view, int level);
    static void spellOutAbbreviations(const CommandView &view);
    static bool onlyReadsAndPrints(const CommandView &view);
    void followDirectoryChange(const CommandView &view, int level);
    void collectText(const QString &text, int level, bool isFromFile = false);
    void readRunCode(CommandView &view, int level);
    void collectRunCommand(const CommandView &view, int level);
    void collectAssignedCommands(const CommandView &view, int level);
    void collectInner(const CommandView &view, int level);

    QString m_home;
    QString m_workingDirectory;
    QHash<const ShellScript *, std::shared_ptr<const ShellVariables>> m_variables;
    // What the commands collected so far write, as their words name it.
    QSet<QString> m_written;
    qsizetype m_rereadBudget;
    qsizetype m_fileBudget = maxSedScriptFileBytes;
};

} // namespace olto::riskcheck
