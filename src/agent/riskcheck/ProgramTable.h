#pragma once

#include "agent/riskcheck/ProgramLanguage.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <bitset>

namespace olto {

// What a known program may do through its arguments. A program that only reads and prints has
// none of these.
enum class ProgramPower : quint16 {
    writesFiles = 0x01, // writes or replaces the files it is given
    deletes = 0x02,
    runsCode = 0x04,    // from an option, a script file, stdin, a config or an environment variable
    network = 0x08,
    runsLater = 0x10,   // changes what runs later (services, settings, schedules)
    system = 0x20,      // acts on the system: disks, power, processes, packages
    runsCommand = 0x40, // runs the command that its operands spell (nice, timeout, stdbuf …)
};
Q_DECLARE_FLAGS(ProgramPowers, ProgramPower)
Q_DECLARE_OPERATORS_FOR_FLAGS(ProgramPowers)

// What one use of a program (a subcommand or an option) does that a rule asks about. The use's line
// names it ("remove!destroy", "-d!delete", "push!upload"), and the rule of that reason reads the
// name: no rule keeps its own list of programs. Each is named after the reason it gives.
enum class UseEffect : quint32 {
    deletes = 0x0001,            // "delete": deletes files
    removesDirectory = 0x0002,   // "rmdir"
    administrator = 0x0004,      // "admin": runs with administrator rights
    disk = 0x0008,               // "disk": changes disk volumes or erases them
    erases = 0x0010,             // "erase": erases a file's contents
    recursivePermissions = 0x0020, // "perms"
    runsBuiltCode = 0x0040,      // "built": runs code it builds or receives
    networkShell = 0x0080,       // "netshell": connects a shell to another computer
    uploads = 0x0100,            // "upload": sends files or data to another computer
    changesRunLater = 0x0200,    // "later": changes what runs or grants access later
    readsSecrets = 0x0400,       // "secret": gives out a secret
    powerControl = 0x0800,       // "power": shuts down, restarts or stops part of the computer
    stopsPrograms = 0x1000,      // "stop": stops running programs
    discardsWork = 0x2000,       // "discard": throws away work in a repository
    replacesFile = 0x4000,       // "replace": overwrites an existing file
    destroys = 0x8000,           // "destroy": destroys data or stops programs, hard to undo
    uncheckable = 0x10000,       // "ask": what it does cannot be followed
    changesRemotely = 0x20000,   // "request": changes things on another computer in the user's name
};
Q_DECLARE_FLAGS(UseEffects, UseEffect)
Q_DECLARE_OPERATORS_FOR_FLAGS(UseEffects)

// The readers that follow a program's words where one use's name is not enough (a find
// expression, the members of an archive, dd's operands, a sed script, a permission mode). The
// table names the programs each reader reads (ProgramReaders.cpp), so a rule asks
// `isReadBy(reader)` and never compares a program's name.
enum class ProgramReader : quint8 {
    // Deletions, copies and the files commands write.
    deletesOperands,
    removesDirectories,
    erasesOperands,      // every file it is given loses its contents (truncate)
    erasesSecurely,      // overwrites the files it is given before it (may) remove them
    copiesToTarget,      // the last operand, or the -t folder, receives copies of the others
    makesFoldersOnRequest, // its -d makes the folders its operands name instead of copying
    movesOperands,       // every operand changes place, the last is the target
    teesInput,           // its operands are written, unless it appends
    copiesByOperands,    // if=/of= operands: of= is written
    findsFiles,          // a find expression: -delete, and the commands -exec runs
    changesHandedFiles,  // removes or changes each file it is handed (find -exec ... {})
    packsInPlace,        // replaces each file with its packed or unpacked copy, unless it keeps it
    archiveMembers,      // tar's words: members extracted where it runs (or -C), the -f archive it
                         // makes, the programs its options run
    unpacksIntoFolder,   // unpacks into where it runs or the -d folder; -o overwrites
    extractsOnYes,       // x and e unpack into where it runs or the -o folder; -y overwrites
    unpacksIntoLastFolder, // x and e unpack into where it runs or the last operand that ends in "/"
    editsByCommands,     // an editor's batch commands (-c, --cmd, +cmd) may write or delete lines
    editsByScript,       // a sed script: the files it edits in place and the w files it names
    editsInPlaceByProgram, // -i runs its program over each file and keeps only what it prints
    writesSecondOperand, // [INPUT [OUTPUT]], or the name prefix of the files it writes
    writesLastOperand,   // inputs, then the file (or name prefix) it writes
    writesOperands,      // every operand names a file it writes (a recording, a screenshot)
    changesFileRanges,   // allocates, punches or collapses ranges of the file it is given
    formatsInPlace,      // rewrites the sources it is given when told to (-i, format, --fix)
    rewritesOperands,    // rewrites every file it is given, unless told to write elsewhere
    desktopFileLayer,    // trash moves files away; mime with a handler sets a default program
    appliesPatch,        // writes the files its patch names, which the words do not show
    makesEntries,        // makes the files and folders its operands name, empty
    namesDownloadAfterUrl, // saves a download under its URL's name unless told a file (-O), or in -P
    writesNumberedPieces, // its -f names a prefix: the pieces it writes are PREFIX00, PREFIX01 …
    makesBundles,         // bundle create FILE writes FILE
    // Services, power, signals, packages, the firewall, the network and what runs later.
    controlsPower,       // every use shuts down, restarts or ends the session
    callsBus,            // a bus call whose method powers off or ends a session or a unit
    controlsServices,    // a service's action word stops or restarts it
    sendsSignals,        // the signal and processes named (signal 0 or own jobs send nothing)
    stopsByName,         // every use signals the programs it names, matches or points at
    changesAcls,         // every ACL change
    changesAttributes,   // every change of a file's attributes
    erasesDisks,         // every use writes a disk's layout or its blocks
    mountsVolumes,       // a volume, swap or loop device named is attached or detached
    makesLinks,          // every use makes a link
    copiesAsLinks,       // its link options make links in place of copies
    bindsFolders,        // its bind options show a folder at a second place
    installsCrontab,     // a schedule file, "-" or the input replaces the schedule
    schedulesCommands,   // runs its input or a file of commands later
    cancelsJobs,         // every use cancels scheduled commands
    buildsPackages,      // with no operation given, it upgrades and builds packages from their recipes
    removesGlobalPackages, // a removal subcommand with the global option removes the user's own tools
    readsDesktopKeys,    // a desktop setting's key that weakens the desktop or reroutes traffic
    administratorWrapper,
    sendsItsWords,          // its words go to another computer: a word made while it runs is sent
    sendsItsInput,          // whatever it is fed on standard input goes to the other end
    sendsPipedInput,        // a pipe or a file on standard input goes to the other end
    sendsFilesNamedInValues, // option values that name a file to send ("@FILE", "name=@FILE")
    takesSettingLines,      // settings lines given as options ("-e post_file=FILE")
    copiesAcrossComputers,  // SOURCE… TARGET, either of them on another computer
    runsRemoteFileSession,  // file commands from its input or a batch file, run on another computer
    takesSshSettings,       // "-o Key=Value", read as ssh reads its settings (a remote forward, a command run here)
    joinsAddresses,         // two addresses joined: a program, a file or a socket ("EXEC:sh")
    callsWebMethods,        // "-X METHOD": a DELETE removes what the call names
    sendsWebRequests,       // its method, body, form fields and uploads say whether a request
                            // changes what it names ("-X POST", "-d", "--post-data", "name=value")
    takesRemoteShell,       // "-e 'ssh -p 2222'": the program it runs here to reach the other end
    servesFolders,          // an interpreter's built-in web server ("-m http.server", "-S ADDR")
    servesItsFolder,        // a web server of the folder it is started in
    runsContainers,         // a container's options: what of this computer it reaches
    // Code, interpreters, wrappers, builtins and the environment.
    runsShellFile,        // source FILE: the file's text is read as commands
    evaluatesText,        // eval WORDS: the words are read as commands
    runsProgramText,      // an interpreter's program, script or input is read as its language
    wrapsCommand,         // runs the command after its own options (env, nice, xargs, sudo …)
    takesOperandFirst,    // a duration, priority or CPU mask stands before the command (timeout …)
    feedsArguments,       // more arguments come from its input (xargs)
    splitsCommandText,    // -S splits one text into the command; names the interpreter of a "#!"
    looksUpCommand,       // -v/-V only say where a program is (command)
    handsCommandOption,   // -c TEXT is handed to a shell (su, script, flock …)
    repeatsCommandWords,  // the words after its options are shell text (watch, tmux, parallel …)
    runsRemoteCommand,    // the words after the host are shell text on that computer (ssh)
    trapsCommand,         // its first operand is shell text run later (trap)
    definesAlias,         // NAME=TEXT makes TEXT run where NAME is typed (alias)
    runsHashedPath,       // -p FILE runs that file under a program's name (hash)
    editsByInput,         // edits files by commands from its input, which are not read (ed, ex)
    runsEditorCommands,   // its startup files, commands and batch modes are read; what a person saves
                          // in it is theirs (vim, nano, emacs)
    runsSql,              // its SQL operands, or its input, are read (sqlite3)
    buildsProject,        // builds from the project's files; a build file from input asks
    installsPackages,     // a package from an address, not a registry, asks
    changesNetworkByWords, // a change word anywhere among its operands (ip, nmcli …)
    downloadsFiles,       // what it fetches may be run next (curl, wget)
    unreadShell,          // a shell whose language the check does not read: every use asks
    takesWordsAsData,     // prints, searches or names its words and runs none of them
    printsItsWords,       // what it prints is its words (echo, printf)
    printsEndlessly,      // prints until it is stopped (yes)
    opensInChosenProgram, // opens its operands in the program the desktop chose: an entry or a script runs
    changesFolder,        // cd, pushd: the later commands run in the folder it names
    returnsToFolder,      // popd: the later commands run in a folder the plan cannot tell
    setsShellOptions,     // set -a exports every later assignment
    declaresVariables,    // NAME=VALUE words assign (declare, local, export …)
    exportsVariables,     // its assignments reach the programs run later (export)
    loopsOverWords,       // for NAME in WORDS assigns each word in turn
    fillsVariables,       // fills the names it is given from input or its own state (read …)
    evaluatesArguments,   // evaluates its words as arithmetic or names (let, read)
    testsVariables,       // -v NAME evaluates a subscript (test, [, [[)
    comparesArithmetically, // the operands of -eq, -lt … are arithmetic expressions, subscripts expanded ([[)
    assignsByOption,      // -v NAME evaluates a subscript (printf)
    readsLinesIntoArray,  // -C runs a callback (mapfile, readarray)
    completesWords,       // -C and -F run commands (compgen)
    takesVariableOperands, // NAME=VALUE operands set variables its commands get (make)
    takesVariableOptions, // -D NAME=VALUE may name a compiler or launcher it runs (cmake)
    // Secrets and projects.
    printsFiles,            // prints what the files it is given hold
    takesProgramFirst,      // its first operand is a pattern or a program unless an option gave one
    searchesText,           // searches what it reads; told to recurse, the folders it is given
    searchesFolders,        // searches the folders it is given, or where it runs, whatever its options
    skipsHiddenFiles,       // leaves hidden files and folders out of a recursive search unless told
    listsFileNames,         // prints the names of files below its folders, not what they hold
    followsExpression,      // its folders come first, then an expression (find's -name, -exec …)
    looksOnlyAtNames,       // looks at a file's name, size or place, never shows what it holds
    copiesOperands,         // copies every operand but the last into the last
    packsOperands,          // packs every operand into the archive an option names
    packsIntoFirstOperand,  // packs the operands after the first into the first
    fetchesUrls,            // reads a file:// URL as a local file
    changesModes,           // changes a file's mode, which may open it to others
    changesOwners,          // gives a file to another owner or group, or to more readers
    showsStoredEntries,     // an operand that is not a subcommand names a stored entry it prints
    showsCredentials,       // shows the token or keys it logs in with when an option asks
    cutsFields,             // prints the fields -f names of the lines split at -d
    takesCodegenOptions,    // -C NAME=VALUE tunes the code it makes, or names a linker it runs
    runsDebuggerCommands,   // -ex COMMAND is the debugger's own command, which may run code or a shell
    writesKeyFiles,         // writes a new key to the file -f names, unless it only reads that key
    repositorySettings,     // settings given with -c, set with config, or kept in the repository
    repositoryPushes,       // where a push goes, the refs it replaces, remotes changed before it
    restoresFiles,          // paths checked out or restored over the work in them
    listsRepositoryFiles,   // ls-files lists names; grep --no-index reads folders as plain files
    takesMessages,          // a commit's or a tag's message is text, not a command
    runsProjectFiles,       // every use runs the project's own files (its makefile, tests …)
    runsProjectScripts,     // its building, testing, running and installing subcommands do
    // Inline programs' calls are kept in the inline call table, not here.
    count
};

// One option spelling of a program: "-x" (a letter that may stand in a cluster), "--name", or
// "-name" (a whole word with one dash). `takesValue`: the rest of a cluster, "=value" or the
// next word is its value; `takesAttachedValue`: only an attached value ("-i.bak",
// "--in-place=.bak"). `subcommands`: only after one of these (git's "clone:-u").
// `writesValue`: its value names a file the program writes ("--output=OUT").
struct ProgramOption {
    QString spelling;
    QStringList subcommands;
    bool takesValue = false;
    bool takesAttachedValue = false;
    bool writesValue = false;
    bool endsOptions = false; // the words after its value are the program's own ("python -m mod …")
    bool takesCommand = false; // the words up to ";" or "+" are a command (find -exec), checked as one
    bool changesFolder = false; // the program works in the folder its value names (git -C)
    UseEffects effects;
};

struct KnownProgram {
    QString name;
    ProgramPowers powers;
    bool isShell = false;
    bool hasLanguage = false;
    ProgramLanguage language = ProgramLanguage::python;
    // Reads more arguments from an operand "@FILE" (compilers, javac): such an operand asks.
    bool readsResponseFiles = false;
    // Its options stop at the first operand, as getopt stops without permuting: the words after
    // it are a command's or a script's ("ssh host ls -l", "docker run img sh -c …").
    bool optionsBeforeOperands = false;
    bool hasScopedOptions = false; // options that hold only after a subcommand
    // Every listed spelling, hooks first, then valued options, then flags: a word's option is
    // found without a walk over the lists.
    struct IndexEntry {
        const ProgramOption *option;
        bool isHook;
    };
    QHash<QString, QList<IndexEntry>> optionIndex;
    // The options that take a value, so an option scan steps over the value and never stops
    // there.
    QList<ProgramOption> valuedOptions;
    // The options whose effect the check does not follow: using one asks.
    QList<ProgramOption> hooks;
    // The options without a value that are quiet, or that a rule reads.
    QList<ProgramOption> flags;
    // When not empty, the first operand is a subcommand and must be one of these: "config/view"
    // is a subcommand of a subcommand, and a subcommand in `readingSubcommands` only reads and
    // prints, so options the row does not list are tolerated there as in a reading row.
    QStringList subcommands;
    QStringList readingSubcommands;
    // Subcommands that hand the words after them to what they run ("npm run build -- --watch").
    QStringList passingSubcommands;
    // Beginnings that make a quiet option whatever follows ("-f", "-W" of a compiler).
    QStringList optionFamilies;
    // Beginnings inside such a family whose rest the check does not read: options handed on to
    // another program ("-Wl,", the linker's), which ask unless listed whole.
    QStringList hookFamilies;
    QString why;
    // What each subcommand ("remove", "remote/set-url") does, as its use names it; a deeper
    // subcommand also does what the one above it does.
    QHash<QString, UseEffects> subcommandEffects;
    // The readers that follow this program's words, and the powers they read between them.
    std::bitset<size_t(ProgramReader::count)> readers;
    ProgramPowers powersReadByReaders;
    ProgramPowers powersOnlyUnlisted; // "write?": only uses the row does not list have it
    bool isReadBy(ProgramReader reader) const { return readers.test(size_t(reader)); }

    // Every program is read strictly: an option or subcommand its row does not list asks, since it
    // may be one that writes, loads, runs or reaches something, also in a program that otherwise
    // only reads and prints. (A shell's words are read by the shell reader instead.)
    bool checksUses() const { return !isShell; }
    // "strict": says outright that a program without powers lists its uses, as every row does.
    bool listsItsUses = false;
    // "chain": its commands chain ("xdotool search … windowactivate key …"): a later word that could
    // name one of them is read as the next subcommand, and asks unless the row lists it.
    bool chainsCommands = false;
    // "chain;": a word ";" (tmux's "\;") ends one command and the next word is another subcommand.
    bool chainsAfterSemicolon = false;
    // "optsknown": only the words its row lists are options; any other word is an operand, as
    // echo reads "-x" or "- done".
    bool takesOnlyListedOptions = false;
    // "does EFFECTS": what every use of the program does (wl-paste prints the clipboard), or
    // "does EFFECTS unless OPTIONS": what every use does that names none of those options (xsel
    // prints the selection where its output is not a terminal, unless told only to set it).
    // "does EFFECTS with OPTIONS": only the uses that name one of those options do them (xclip
    // prints the clipboard with -o). An option of either list written "-t=TARGETS" counts only
    // given that value (listing the clipboard's types prints none of what it holds).
    UseEffects effects;
    QStringList effectsUnless;
    QStringList effectsWith;
    // "desktop": it works through the X server or the session bus, so the contained shell lets it
    // reach them; any other program reaches neither.
    bool usesDesktop = false;
    // "net:SUBS": the network only through these subcommands (git's fetch, not its log); empty
    // with the net power: through every use.
    QStringList networkSubcommands;
    // "nooperands": an operand is a use of its own the row does not list, so it asks.
    bool takesNoOperands = false;
    // Every use of the program is read by a rule (rm, sudo, dd …), so its row needs no uses.
    bool isReadByRules = false;
    bool hasUses() const
    {
        return !flags.isEmpty() || !valuedOptions.isEmpty() || !hooks.isEmpty() || !subcommands.isEmpty();
    }
};

// An option as found in a command's words.
struct FoundOption {
    QString spelling;  // as in the table ("-c", "--upload-pack", "-TT"); a word's own text if unknown
    QString value;     // its value, when it takes one and has one
    qsizetype wordIndex = 0;
    bool isHook = false;
    bool hasValue = false;
    bool isKnown = false;        // listed in the program's row
    bool isAbbreviated = false;  // written as a unique beginning of `spelling`
    bool writesValue = false;
    bool changesFolder = false;
    UseEffects effects;
};

// How a program's words use it: the subcommand (path) they name, their options and operands,
// and whether every use is one the row lists.
struct ProgramUse {
    QList<FoundOption> options;
    QList<qsizetype> operands;
    QString subcommand;          // "remote/set-url"; empty when the program has none; the last of a chain
    bool isListed = true;        // no subcommand, option or response file the row leaves out
    bool hasUnlistedSubcommand = false;
    QList<qsizetype> subcommandIndexes; // the words that name the subcommand ("config", "view")
    UseEffects effects; // of the subcommand and the options used
};

// One text of program rows (ProgramRows.h) and the file it is kept in.
struct ProgramRowsText {
    QString name;
    const char *text = nullptr;
};

// A line of the rows that the table cannot read as written. `line` counts from the line that
// opens the text (the one with its raw string's start, which is line 1), so it is that line's
// number in the file plus `line` - 1; `text` is the line as written.
struct ProgramRowError {
    QString file;
    int line = 0;
    QString message;
    QString text;
};

// The programs the risk check knows, kept as data (ProgramRows*.cpp): each with what it may do
// and the options through which it does it. A program that is not here is not understood, so a
// command that runs it asks.
class ProgramTable {
public:
    // The row for a program name ("python3.11" finds "python3", "perl5.36.0" finds "perl").
    static const KnownProgram *find(QStringView name);
    static qsizetype size();

    // Reads a program's words as its option parser would: options anywhere before "--", short
    // options clustered ("-Sc", "-ofile"), values attached ("-c'…'", "--opt=value") or in the
    // next word. Never stops early at a value. `operands` receives the indexes of the words that
    // are not options or their values.
    static QList<FoundOption> scanOptions(const KnownProgram &program, const QStringList &words,
                                          QList<qsizetype> *operands = nullptr);

    // The same reading, with the subcommand the words name and whether the row lists every use.
    // A long option is matched as getopt and git match it: exactly, or by a beginning that only
    // one listed option has; an ambiguous or unknown one is not listed.
    static ProgramUse readUses(const KnownProgram &program, const QStringList &words);

    // Every row, for the table's own test.
    static QList<const KnownProgram *> all();

    // The texts the table is read from, and the lines of them it could not read as written (none
    // in a table that ships). `rowErrors(texts)` reads the texts given into a table of their own.
    static QList<ProgramRowsText> shippedRows();
    static QList<ProgramRowError> rowErrors();
    static QList<ProgramRowError> rowErrors(const QList<ProgramRowsText> &texts);
};

} // namespace olto
