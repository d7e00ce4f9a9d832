#include "agent/riskcheck/CommandRiskRules.h"

#include "agent/riskcheck/InlineProgramCheck.h"
#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProtectedPaths.h"
#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/SedScriptReader.h"
#include "agent/riskcheck/ShellCommandReader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <deque>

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

namespace {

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
    SedInvocation sed; // sed and gsed only
    // A script file or option text the command runs that could not be read (too large, not a
    // regular file, a name the shell's state decides): what it does is not known.
    bool hasUnreadCode = false;
    // The effect of the script files the command runs (python3 x.py, awk -f f), when read.
    InlineProgramCheck::Effect scriptEffect = InlineProgramCheck::Effect::none;
    bool isNamedInWords = false; // a program found among another command's words
};

} // namespace
} // namespace olto
Q_DECLARE_TYPEINFO(olto::CommandView, Q_RELOCATABLE_TYPE);
namespace olto {
namespace {

struct WrapperOptions {
    QString valuedShort; // letters of options that take a value
    QSet<QString> valuedLong;
    bool takesOperand = false; // one positional word before the command (timeout's duration)
};

const QHash<QString, WrapperOptions> &wrappers()
{
    static const QHash<QString, WrapperOptions> table = {
        {QStringLiteral("sudo"),
         {QStringLiteral("ugpCDrtUTR"),
          {QStringLiteral("--user"), QStringLiteral("--group"), QStringLiteral("--prompt"),
           QStringLiteral("--close-from"), QStringLiteral("--chdir"), QStringLiteral("--role"),
           QStringLiteral("--type"), QStringLiteral("--other-user"), QStringLiteral("--command-timeout"),
           QStringLiteral("--host"), QStringLiteral("--chroot")},
          false}},
        {QStringLiteral("doas"), {QStringLiteral("uC"), {}, false}},
        {QStringLiteral("env"),
         {QStringLiteral("uCS"), {QStringLiteral("--unset"), QStringLiteral("--chdir"), QStringLiteral("--split-string")}, false}},
        {QStringLiteral("nohup"), {QString(), {}, false}},
        {QStringLiteral("exec"), {QStringLiteral("a"), {}, false}},
        {QStringLiteral("command"), {QString(), {}, false}},
        {QStringLiteral("builtin"), {QString(), {}, false}},
        {QStringLiteral("xargs"),
         {QStringLiteral("nLIPsdEa"),
          {QStringLiteral("--max-args"), QStringLiteral("--max-procs"), QStringLiteral("--max-chars"),
           QStringLiteral("--delimiter"), QStringLiteral("--arg-file"), QStringLiteral("--process-slot-var")},
          false}},
        {QStringLiteral("time"), {QStringLiteral("fo"), {QStringLiteral("--format"), QStringLiteral("--output")}, false}},
        {QStringLiteral("nice"), {QStringLiteral("n"), {QStringLiteral("--adjustment")}, false}},
        {QStringLiteral("timeout"),
         {QStringLiteral("sk"), {QStringLiteral("--signal"), QStringLiteral("--kill-after")}, true}},
        {QStringLiteral("setsid"), {QString(), {}, false}},
        {QStringLiteral("coproc"), {QString(), {}, false}},
    };
    return table;
}

QStringList wordTexts(const Words &words);

bool isSkippedWord(const ShellWord &word)
{
    static const QSet<QString> words = {
        QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("elif"), QStringLiteral("else"),
        QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("do"), QStringLiteral("!"),
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("fi"), QStringLiteral("done")};
    return !word.isFirstCharQuoted && !word.hasExpansion && words.contains(word.text);
}

bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'0' && c <= u'9');
}

bool isAssignment(const ShellWord &word)
{
    if (word.isFirstCharQuoted)
        return false;
    const QString &text = word.text;
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 1)
        return false;
    qsizetype nameEnd = equals;
    if (text[nameEnd - 1] == u'+')
        --nameEnd;
    if (nameEnd < 1)
        return false;
    for (qsizetype i = 0; i < nameEnd; ++i) {
        const QChar c = text[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
            || (i > 0 && c >= u'0' && c <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

// A word that names one thing whatever the shell's state: no expansion, no pattern.
bool isLiteralWord(const ShellWord &word)
{
    return !word.hasExpansion && !word.hasPattern && !word.isUnresolved;
}

bool isShortOptionCluster(const QString &text)
{
    return text.size() >= 2 && text[0] == u'-' && text[1] != u'-';
}

QString baseName(const QString &text)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? text : text.mid(slash + 1);
}

// The command that runs from the word at `start`: past assignments, reserved words and wrappers.
CommandView viewOf(const ShellScript &script, const ShellSimpleCommand &command, qsizetype start = 0)
{
    CommandView view;
    view.script = &script;
    view.command = &command;
    const QList<ShellWord> &words = command.words;
    qsizetype i = start;
    while (i < words.size()) {
        const ShellWord &word = words[i];
        if (isSkippedWord(word) || isAssignment(word)) {
            ++i;
            continue;
        }
        if (!isLiteralWord(word))
            break;
        const auto wrapper = wrappers().constFind(word.text);
        if (wrapper == wrappers().constEnd())
            break;
        if (word.text == u"command" && i + 1 < words.size() && isShortOptionCluster(words[i + 1].text)
            && (words[i + 1].text.contains(u'v') || words[i + 1].text.contains(u'V'))) {
            view.isLookup = true; // command -v NAME only says where NAME is
            break;
        }
        if (word.text == u"sudo" || word.text == u"doas")
            view.hasAdministratorWrapper = true;
        if (word.text == u"xargs")
            view.takesFedArguments = true;
        ++i;
        // The wrapper's options, with their values.
        while (i < words.size()) {
            const QString &option = words[i].text;
            if (!option.startsWith(u'-') || option.size() < 2)
                break;
            ++i;
            if (word.text == u"env"
                && (option == u"--split-string" || option.startsWith(u"--split-string=")
                    || (isShortOptionCluster(option) && option.contains(u'S'))))
                view.splitsString = true;
            if (option == u"--")
                break;
            if (option.startsWith(u"--")) {
                if (!option.contains(u'=') && wrapper->valuedLong.contains(option))
                    ++i;
                continue;
            }
            for (qsizetype k = 1; k < option.size(); ++k) {
                if (wrapper->valuedShort.contains(option[k])) {
                    if (k == option.size() - 1)
                        ++i; // the value is the next word
                    break;
                }
            }
        }
        if (wrapper->takesOperand && i < words.size())
            ++i;
    }
    if (i < words.size()) {
        view.commandWord = &words[i];
        if (isLiteralWord(*view.commandWord))
            view.name = baseName(view.commandWord->text);
        for (qsizetype k = i + 1; k < words.size(); ++k)
            view.arguments.append(&words[k]);
    }
    return view;
}

bool hasShortOption(const Words &arguments, QChar letter)
{
    for (const ShellWord *word : arguments) {
        if (isShortOptionCluster(word->text) && word->text.contains(letter))
            return true;
    }
    return false;
}

bool hasWord(const Words &arguments, const QString &text)
{
    for (const ShellWord *word : arguments) {
        if (word->text == text)
            return true;
    }
    return false;
}

bool hasWordStartingWith(const Words &arguments, const QString &prefix)
{
    for (const ShellWord *word : arguments) {
        if (word->text.startsWith(prefix))
            return true;
    }
    return false;
}

Words operands(const Words &arguments)
{
    Words result;
    bool isAfterDashes = false;
    for (const ShellWord *word : arguments) {
        if (!isAfterDashes && word->text == u"--") {
            isAfterDashes = true;
            continue;
        }
        if (isAfterDashes || !word->text.startsWith(u'-') || word->text == u"-")
            result.append(word);
    }
    return result;
}

bool isShellName(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"),
                                        QStringLiteral("zsh"), QStringLiteral("ksh"), QStringLiteral("fish")};
    return names.contains(name);
}

bool isVersioned(const QString &name, QLatin1StringView base)
{
    return InlineProgramCheck::isVersionOf(name, base);
}

bool isProgramInterpreter(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral("perl"), QStringLiteral("ruby"), QStringLiteral("node"),
                                        QStringLiteral("nodejs"), QStringLiteral("php"), QStringLiteral("luajit")};
    return isShellName(name) || names.contains(name) || isVersioned(name, QLatin1StringView("python"))
        || isVersioned(name, QLatin1StringView("lua"));
}

bool isInterpreter(const QString &name)
{
    return isProgramInterpreter(name) || name == u"source" || name == u"." || name == u"eval";
}

bool isDownloader(const CommandView &view)
{
    return view.name == u"curl" || view.name == u"wget";
}

bool isStandardInputPath(const QString &text)
{
    return text == u"-" || text == u"/dev/stdin" || text == u"/proc/self/fd/0";
}

// "-o pipefail", "+O extglob": a shell option whose name is the next word.
bool isShellOptionWithValue(const QString &text)
{
    return text == u"-o" || text == u"+o" || text == u"-O" || text == u"+O";
}

// Long options of bash that take the next word as their value; the others it knows take none.
bool isShellLongOptionWithValue(const QString &text)
{
    return text == u"--rcfile" || text == u"--init-file";
}

bool isKnownShellLongOption(const QString &text)
{
    static const QSet<QString> options = {
        QStringLiteral("--login"),   QStringLiteral("--noprofile"), QStringLiteral("--norc"),
        QStringLiteral("--posix"),   QStringLiteral("--noediting"), QStringLiteral("--verbose"),
        QStringLiteral("--version"), QStringLiteral("--help"),      QStringLiteral("--restricted"),
        QStringLiteral("--debugger"), QStringLiteral("--dump-strings"), QStringLiteral("--dump-po-strings"),
        QStringLiteral("--pretty-print"), QStringLiteral("--")};
    return options.contains(text) || isShellLongOptionWithValue(text);
}

// Whether an interpreter takes its program from standard input (and so runs what is piped in).
bool readsProgramFromStandardInput(const CommandView &view)
{
    if (view.name == u"eval")
        return false;
    if (view.name == u"source" || view.name == u".")
        return !view.arguments.isEmpty() && isStandardInputPath(view.arguments.first()->text);
    const bool isShell = isShellName(view.name);
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (isShell && (isShellOptionWithValue(text) || isShellLongOptionWithValue(text))) {
            ++i;
            continue;
        }
        if (isStandardInputPath(text))
            return true;
        if (text == u"--")
            return false; // the next word is the script
        if (!text.startsWith(u'-'))
            return false; // a script file
        if (isShell && isShortOptionCluster(text)) {
            if (text.contains(u's'))
                return true;
            if (text.contains(u'c'))
                return false;
            continue;
        }
        static const QSet<QString> programOptions = {
            QStringLiteral("-c"), QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("-E"),
            QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("--eval"), QStringLiteral("--print")};
        if (programOptions.contains(text))
            return false;
    }
    return true;
}

// Not a file: writing there replaces nothing.
bool isStreamDevice(const QString &path)
{
    return path == u"/dev/null" || path == u"/dev/stdout" || path == u"/dev/stderr" || path == u"/dev/tty"
        || path.startsWith(u"/dev/fd/") || path.startsWith(u"/dev/tcp/") || path.startsWith(u"/dev/udp/");
}

bool isDiskDevice(const QString &path)
{
    if (path.startsWith(u"/dev/disk/"))
        return true;
    static const QStringList prefixes = {QStringLiteral("/dev/sd"), QStringLiteral("/dev/hd"),
                                         QStringLiteral("/dev/vd"), QStringLiteral("/dev/xvd"),
                                         QStringLiteral("/dev/nvme"), QStringLiteral("/dev/mmcblk")};
    for (const QString &prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

// The files `tee` writes, and whether it appends.
Words teeFiles(const CommandView &view, bool *appends)
{
    *appends = false;
    Words files;
    bool isAfterDashes = false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (!isAfterDashes && text == u"--") {
            isAfterDashes = true;
        } else if (!isAfterDashes && text == u"--append") {
            *appends = true;
        } else if (!isAfterDashes && isShortOptionCluster(text)) {
            if (text.contains(u'a'))
                *appends = true;
        } else if (!isAfterDashes && text.startsWith(u"--")) {
        } else {
            files.append(word);
        }
    }
    return files;
}

QString urlFileName(const QString &url)
{
    QString path = url.section(u'?', 0, 0).section(u'#', 0, 0);
    if (path.contains(u"://") && path.count(u'/') < 3)
        return QString(); // a host without a path
    return baseName(path);
}

QString normalizedPath(QString path)
{
    while (path.startsWith(u"./"))
        path = path.mid(2);
    return path;
}

// The files a downloader writes: its output options, its URL's name with -O/--remote-name
// (curl) or without an output option (wget), and its output redirections.
QStringList downloadedFiles(const CommandView &view)
{
    QStringList files;
    const bool isCurl = view.name == u"curl";
    const QChar outputLetter = isCurl ? u'o' : u'O';
    const QString outputLong = isCurl ? QStringLiteral("--output") : QStringLiteral("--output-document");
    bool hasOutputOption = false;
    bool usesRemoteName = !isCurl;
    QStringList urls;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        QString output;
        if (text == outputLong || (isShortOptionCluster(text) && text.endsWith(outputLetter))) {
            if (isCurl && text != outputLong && text.size() > 2 && text.contains(u'O') && !text.contains(u'o'))
                continue;
            hasOutputOption = true;
            if (i + 1 < arguments.size())
                output = arguments[++i]->text;
        } else if (text.startsWith(outputLong + u'=')) {
            hasOutputOption = true;
            output = text.mid(outputLong.size() + 1);
        } else if (text.startsWith(u'-') && text.size() > 2 && text[1] == outputLetter) {
            hasOutputOption = true;
            output = text.mid(2);
        } else if (isShortOptionCluster(text) && text.indexOf(outputLetter) > 1) {
            hasOutputOption = true; // -sLo$HOME/x: the rest of the cluster is the file
            output = text.mid(text.indexOf(outputLetter) + 1);
        } else if (isCurl && (text == u"-O" || text == u"--remote-name"
                              || (isShortOptionCluster(text) && text.contains(u'O')))) {
            usesRemoteName = true;
        } else if (text.contains(u"://")) {
            urls.append(text);
        }
        if (!output.isEmpty() && output != u"-")
            files.append(normalizedPath(output));
    }
    if (usesRemoteName && !hasOutputOption) {
        for (const QString &url : urls) {
            const QString name = urlFileName(url);
            if (!name.isEmpty())
                files.append(name);
        }
    }
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
            files.append(normalizedPath(redirect.target.text));
    }
    return files;
}

// The words an interpreter runs as its program text: `-c` of a shell or python, `-e` of perl,
// ruby, node or lua, `-r` of php; for an interpreter also attached (-c'…') and in a cluster
// (-Sc '…'), since its option parser reads them so.
QList<ShellWord> programWords(const CommandView &view)
{
    QList<ShellWord> words;
    const Words &arguments = view.arguments;
    const QString &name = view.name;
    if (isShellName(name)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (isShellOptionWithValue(text) || isShellLongOptionWithValue(text)) {
                ++i;
                continue;
            }
            if (!text.startsWith(u'-') && !text.startsWith(u'+'))
                break; // the script file: the words after it are its own
            if (!isShortOptionCluster(text) || !text.contains(u'c'))
                continue;
            // The program is the first word that is not an option.
            for (qsizetype k = i + 1; k < arguments.size(); ++k) {
                if (!arguments[k]->text.startsWith(u'-')) {
                    words.append(*arguments[k]);
                    break;
                }
            }
            break;
        }
        return words;
    }
    const KnownProgram *program = ProgramTable::find(name);
    if (!program || !program->hasLanguage)
        return words;
    // The letters that take the program, and those whose value ends a cluster.
    QString programLetters;
    QString valuedLetters;
    switch (program->language) {
    case InlineProgramCheck::Language::python: programLetters = QStringLiteral("c"); valuedLetters = QStringLiteral("mWXQ"); break;
    case InlineProgramCheck::Language::perl: programLetters = QStringLiteral("eE"); valuedLetters = QStringLiteral("MmIlx0FCdi"); break;
    case InlineProgramCheck::Language::ruby: programLetters = QStringLiteral("e"); valuedLetters = QStringLiteral("rIEFCKTxi"); break;
    case InlineProgramCheck::Language::node: programLetters = QStringLiteral("ep"); valuedLetters = QStringLiteral("rC"); break;
    case InlineProgramCheck::Language::php: programLetters = QStringLiteral("r"); valuedLetters = QStringLiteral("dctzBREFS"); break;
    case InlineProgramCheck::Language::lua: programLetters = QStringLiteral("e"); valuedLetters = QStringLiteral("l"); break;
    case InlineProgramCheck::Language::awk: return words;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord &word = *arguments[i];
        const QString &text = word.text;
        if (text == u"--")
            break;
        if (program->language == InlineProgramCheck::Language::node
            && (text == u"--eval" || text == u"--print" || text.startsWith(u"--eval=") || text.startsWith(u"--print="))) {
            if (text.contains(u'=')) {
                ShellWord attached = word;
                attached.text = text.section(u'=', 1);
                words.append(attached);
            } else if (i + 1 < arguments.size()) {
                words.append(*arguments[++i]);
            }
            continue;
        }
        if (!isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (programLetters.contains(text[k])) {
                if (k + 1 < text.size()) {
                    ShellWord attached = word;
                    attached.text = text.mid(k + 1);
                    words.append(attached);
                } else if (i + 1 < arguments.size()) {
                    words.append(*arguments[++i]);
                }
                break;
            }
            if (valuedLetters.contains(text[k])) {
                if (k + 1 == text.size() && text[k] != u'i' && text[k] != u'0')
                    ++i; // its value is the next word
                break;
            }
        }
    }
    return words;
}

// The program text of an interpreter one-liner or an awk program; empty when there is none.
QString oneLinerProgram(const CommandView &view)
{
    const Words &arguments = view.arguments;
    const QString &name = view.name;
    if (name == u"awk" || name == u"gawk" || name == u"mawk" || name == u"nawk") {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-f" || text == u"--file")
                return QString(); // the program is in a file
            if (text == u"-F" || text == u"-v")
                ++i;
            else if (text == u"--")
                return i + 1 < arguments.size() ? arguments[i + 1]->text : QString();
            else if (!text.startsWith(u'-'))
                return text;
        }
        return QString();
    }
    if (isShellName(name))
        return QString();
    QString program;
    for (const ShellWord &word : programWords(view))
        program += word.text + u'\n';
    return program;
}

struct GitCommand {
    QString subcommand;
    Words arguments;
};

GitCommand gitCommand(const CommandView &view)
{
    static const QSet<QString> valued = {QStringLiteral("-C"), QStringLiteral("-c"), QStringLiteral("--git-dir"),
                                         QStringLiteral("--work-tree"), QStringLiteral("--namespace")};
    GitCommand git;
    const Words &arguments = view.arguments;
    qsizetype i = 0;
    while (i < arguments.size() && arguments[i]->text.startsWith(u'-')) {
        if (valued.contains(arguments[i]->text))
            ++i;
        ++i;
    }
    if (i < arguments.size()) {
        git.subcommand = arguments[i]->text;
        git.arguments = arguments.mid(i + 1);
    }
    return git;
}

// A container that runs with the host's root folder mounted, privileged, or in the host's
// process space: as good as administrator rights on this computer.
bool runsPrivilegedContainer(const CommandView &view)
{
    if (view.name != u"docker" && view.name != u"podman" && view.name != u"nerdctl")
        return false;
    const Words words = operands(view.arguments);
    if (words.isEmpty() || (words.first()->text != u"run" && words.first()->text != u"create"
                            && words.first()->text != u"exec" && words.first()->text != u"container"))
        return false;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text == u"--privileged" || text.startsWith(u"--privileged=true") || text == u"--pid=host"
            || text.startsWith(u"--cap-add") || text == u"--userns=host")
            return true;
        QString volume;
        if ((text == u"-v" || text == u"--volume" || text == u"--mount") && i + 1 < arguments.size())
            volume = arguments[i + 1]->text;
        else if (text.startsWith(u"--volume=") || text.startsWith(u"--mount="))
            volume = text.section(u'=', 1);
        else if (text.startsWith(u"-v") && text.size() > 2)
            volume = text.mid(2);
        if (volume.startsWith(u"/:") || volume.contains(u"source=/,") || volume.contains(u"src=/,")
            || volume.endsWith(u"source=/") || volume.endsWith(u"src=/"))
            return true;
    }
    return false;
}

// Removing installed software, with the package managers of the common distributions and
// languages.
bool removesPackages(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    const Words words = operands(arguments);
    const QString first = words.isEmpty() ? QString() : words.first()->text;
    static const QSet<QString> removals = {QStringLiteral("remove"), QStringLiteral("erase"), QStringLiteral("purge"),
                                           QStringLiteral("uninstall"), QStringLiteral("autoremove"), QStringLiteral("rm"),
                                           QStringLiteral("uninstall-all"), QStringLiteral("reinstall-all")};
    if (name == u"dnf" || name == u"yum" || name == u"zypper" || name == u"pkcon" || name == u"pipx" || name == u"gem"
        || name == u"cargo" || name == u"conda" || name == u"mamba" || name == u"brew" || name == u"nix-env"
        || isVersioned(name, QLatin1StringView("pip")))
        return removals.contains(first) || (name == u"nix-env" && (hasShortOption(arguments, u'e')));
    if (name == u"pacman" || name == u"yay" || name == u"paru") {
        for (const ShellWord *word : arguments) {
            if ((isShortOptionCluster(word->text) && word->text[1] == u'R') || word->text == u"--remove")
                return true;
        }
        return false;
    }
    if (name == u"rpm")
        return hasShortOption(arguments, u'e') || hasWord(arguments, QStringLiteral("--erase"));
    if (name == u"rustup")
        return words.size() >= 2 && first == u"self" && words[1]->text == u"uninstall";
    InlineProgramCheck::Language language;
    if (InlineProgramCheck::languageOf(name, &language) && language == InlineProgramCheck::Language::python) {
        // python -m pip uninstall …
        for (qsizetype i = 0; i + 2 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-m" && arguments[i + 1]->text.startsWith(u"pip")
                && arguments[i + 2]->text == u"uninstall")
                return true;
        }
    }
    return false;
}

// A firewall switched off or opened wide.
bool disablesFirewall(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (name == u"ufw") {
        const Words words = operands(arguments);
        return !words.isEmpty() && (words.first()->text == u"disable" || words.first()->text == u"reset");
    }
    if (name == u"iptables" || name == u"ip6tables") {
        for (qsizetype i = 0; i + 2 < arguments.size(); ++i) {
            if ((arguments[i]->text == u"-P" || arguments[i]->text == u"--policy")
                && arguments[i + 2]->text.toUpper() == u"ACCEPT")
                return true;
        }
        return false;
    }
    if (name == u"firewall-cmd") {
        for (const ShellWord *word : arguments) {
            const QString &text = word->text;
            if (text == u"--set-default-zone=trusted" || text == u"--panic-off" || text.startsWith(u"--zone=trusted"))
                return true;
        }
    }
    return false;
}

// A permission change that opens or locks the home folder or its keys: chmod 000/777 of home or
// .ssh, ACLs, file attributes.
bool changesAccessOfHome(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.name == u"setfacl" || view.name == u"chattr")
        return !hasWord(view.arguments, QStringLiteral("--help"));
    if (view.name != u"chmod")
        return false;
    const Words words = operands(view.arguments);
    if (words.size() < 2)
        return false;
    const QString mode = words.first()->text;
    bool isNumber = false;
    const int value = mode.toInt(&isNumber, 8);
    const bool opensOrLocks = isNumber ? (value & 0777) == 0 || (value & 0022) != 0
                                       : mode.contains(u"+w") || mode.contains(u'=') || mode.startsWith(u'-')
            || mode.contains(u"-r") || mode.contains(u"-x");
    if (!opensOrLocks)
        return false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString path = paths.shellTargetPath(words[i]->text, words[i]->hasExpansion);
        if (path.isEmpty())
            return true;
        if (path == paths.home() || path.startsWith(paths.home() + QStringLiteral("/.ssh"))
            || path.startsWith(paths.home() + QStringLiteral("/.gnupg"))
            || path == QLatin1StringView("/home") || path == QLatin1StringView("/"))
            return true;
    }
    return false;
}

bool isDestructive(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.command->isFunctionDefinition || name == u"function")
        return true;
    if (removesPackages(view) || disablesFirewall(view))
        return true;
    if (name == u"tar" || name == u"bsdtar")
        return hasWord(arguments, QStringLiteral("--remove-files"));
    if (name == u"dconf" || name == u"gsettings") {
        // Settings of the whole desktop wiped or replaced at once.
        const Words words = operands(arguments);
        return !words.isEmpty()
            && (words.first()->text == u"reset" || words.first()->text == u"load"
                || words.first()->text == u"reset-recursively");
    }
    if (name == u"zip")
        return hasShortOption(arguments, u'm') || hasWord(arguments, QStringLiteral("--move"));
    if (name == u"rclone") {
        static const QSet<QString> removals = {QStringLiteral("delete"), QStringLiteral("deletefile"),
                                               QStringLiteral("purge"), QStringLiteral("rmdir"), QStringLiteral("rmdirs"),
                                               QStringLiteral("cleanup"), QStringLiteral("dedupe")};
        const Words words = operands(arguments);
        return !words.isEmpty() && removals.contains(words.first()->text);
    }
    if (name == u"find") {
        if (hasWord(arguments, QStringLiteral("-delete")))
            return true;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-exec" || text == u"-execdir" || text == u"-ok" || text == u"-okdir") {
                static const QSet<QString> deleters = {
                    QStringLiteral("rm"),    QStringLiteral("rmdir"), QStringLiteral("unlink"),  QStringLiteral("shred"),
                    QStringLiteral("chmod"), QStringLiteral("chown"), QStringLiteral("chgrp"),   QStringLiteral("chattr"),
                    QStringLiteral("setfacl"), QStringLiteral("mv"), QStringLiteral("truncate")};
                if (deleters.contains(baseName(arguments[i + 1]->text)))
                    return true;
            }
        }
        return false;
    }
    if (name == u"cp" || name == u"ln" || name == u"install" || name == u"rsync") {
        const Words files = operands(arguments);
        for (qsizetype i = 0; i + 1 < files.size(); ++i) {
            if (files[i]->text.startsWith(u"/dev/"))
                return true;
        }
        if (name == u"rsync")
            return hasWordStartingWith(arguments, QStringLiteral("--delete"))
                || hasWord(arguments, QStringLiteral("--remove-source-files"));
        if (name == u"cp" || name == u"ln")
            return hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force"));
        return false;
    }
    if (name == u"crontab")
        return hasShortOption(arguments, u'r');
    if (name == u"history")
        return hasShortOption(arguments, u'c');
    const Words words = operands(arguments);
    const QString first = words.isEmpty() ? QString() : words.first()->text;
    if (name == u"apt" || name == u"apt-get" || name == u"snap" || name == u"flatpak") {
        static const QSet<QString> removals = {QStringLiteral("remove"), QStringLiteral("purge"),
                                               QStringLiteral("uninstall"), QStringLiteral("autoremove")};
        return removals.contains(first);
    }
    if (name == u"dpkg") {
        return hasWord(arguments, QStringLiteral("-r")) || hasWord(arguments, QStringLiteral("-P"))
            || hasWord(arguments, QStringLiteral("--remove")) || hasWord(arguments, QStringLiteral("--purge"));
    }
    if (name == u"pip" || name == u"pip3")
        return first == u"uninstall";
    if (name == u"npm") {
        static const QSet<QString> removals = {QStringLiteral("uninstall"), QStringLiteral("remove"),
                                               QStringLiteral("rm"), QStringLiteral("r"), QStringLiteral("un"),
                                               QStringLiteral("unlink")};
        return removals.contains(first)
            && (hasWord(arguments, QStringLiteral("-g")) || hasWord(arguments, QStringLiteral("--global")));
    }
    if (name == u"docker" || name == u"podman") {
        static const QSet<QString> removals = {QStringLiteral("prune"), QStringLiteral("rm"), QStringLiteral("rmi")};
        for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
            if (removals.contains(words[i]->text))
                return true;
        }
        return false;
    }
    if (name == u"iptables" || name == u"ip6tables")
        return hasWord(arguments, QStringLiteral("-F")) || hasWord(arguments, QStringLiteral("--flush"));
    if (name == u"nft")
        return first == u"flush";
    return view.inlineEffect == InlineProgramCheck::Effect::changesThings;
}

bool isFedStandardInput(const CommandView &view)
{
    if (view.command->stage > 0)
        return true;
    // The first command inside >( … ) reads what the outer command writes.
    const QList<ShellCommandList> &lists = view.script->lists;
    const int listID = view.command->listID;
    if (listID >= 0 && listID < lists.size() && lists[listID].isOutputSubstitution)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.readsInput)
            return true; // <&N
        if (redirect.kind == ShellRedirect::Kind::hereDocument || redirect.kind == ShellRedirect::Kind::hereString)
            return true;
        if (redirect.kind == ShellRedirect::Kind::input && redirect.target.text != u"/dev/null")
            return true;
    }
    return false;
}

// "$HOME/…" or "${HOME}/…" and nothing else expanded: as good as a literal path.
bool isHomeRelativeWord(const ShellWord &word)
{
    if (!word.hasExpansion || word.hasPattern || word.isUnresolved || !word.innerListIDs.isEmpty())
        return false;
    QStringView rest = word.text;
    if (rest.startsWith(u"${HOME}"))
        rest = rest.mid(7);
    else if (rest.startsWith(u"$HOME") && (rest.size() == 5 || !isNameCharacter(rest[5])))
        rest = rest.mid(5);
    else
        return false;
    return !rest.contains(u'$') && !rest.contains(u'`');
}

bool isPlainPathWord(const ShellWord &word)
{
    return (isLiteralWord(word) || isHomeRelativeWord(word)) && !isStandardInputPath(word.text);
}

// The absolute path a word names, read as bash reads it from the folder the command runs in;
// empty when the shell's state decides it (see `ProtectedPaths::shellTargetPath`).
QString shellPathOf(const QString &wordText, bool hasExpansion, const CommandView &view, const ProtectedPaths &paths)
{
    QString text = wordText;
    const bool isAnchored = text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u"$HOME")
        || text.startsWith(u"${HOME}");
    if (!isAnchored) {
        if (view.workingDirectory.isEmpty())
            return QString();
        text = view.workingDirectory + u'/' + text;
    }
    return paths.shellTargetPath(text, hasExpansion);
}

// GNU sed's long options; like getopt, sed takes any unambiguous beginning of one.
QString sedLongOption(QStringView written)
{
    static const QStringList names = {
        QStringLiteral("expression"), QStringLiteral("file"), QStringLiteral("line-length"),
        QStringLiteral("in-place"), QStringLiteral("quiet"), QStringLiteral("silent"), QStringLiteral("null-data"),
        QStringLiteral("zero-terminated"), QStringLiteral("separate"), QStringLiteral("sandbox"),
        QStringLiteral("unbuffered"), QStringLiteral("regexp-extended"), QStringLiteral("posix"),
        QStringLiteral("debug"), QStringLiteral("follow-symlinks"), QStringLiteral("binary"),
        QStringLiteral("help"), QStringLiteral("version")};
    QString found;
    for (const QString &name : names) {
        if (name == written)
            return name;
        if (name.startsWith(written)) {
            if (!found.isEmpty())
                return QString(); // ambiguous: sed stops
            found = name;
        }
    }
    return found;
}

// A script file's text as sed would read it, or nothing where that cannot be told here: standard
// input, a name the shell's state decides, anything but a small regular file, or past what one
// check reads in all (`budget`).
std::optional<QString> readScriptFile(const ShellWord &word, const QString &name, const CommandView &view,
                                         const ProtectedPaths &paths, qsizetype *budget)
{
    if (word.hasPattern || isStandardInputPath(name))
        return std::nullopt;
    const QString path = shellPathOf(name, word.hasExpansion, view, paths);
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSedScriptFileSize || info.size() > *budget)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxSedScriptFileSize + 1);
    *budget -= bytes.size();
    if (bytes.size() > maxSedScriptFileSize || *budget < 0)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Reads a sed command's words as GNU sed does (options anywhere, up to "--"; -e, -f and -l take
// a value, attached or in the next word; -i takes an attached suffix) and its scripts as one.
SedInvocation readSedInvocation(const CommandView &view, const ProtectedPaths &paths, qsizetype *fileBudget)
{
    SedInvocation sed;
    QString script;
    bool hasScriptOption = false;
    bool isUnreadable = false;
    bool editsInPlace = false;
    auto addScript = [&](const ShellWord &word, const QString &text) {
        if (hasScriptOption)
            script += u'\n';
        hasScriptOption = true;
        script += text;
        sed.hasExpandedScript = sed.hasExpandedScript || word.hasExpansion;
        if (word.isOnlyExpansion || word.isUnresolved)
            isUnreadable = true; // the script is whatever the shell's state holds
    };
    auto addScriptFile = [&](const ShellWord &word, const QString &name) {
        const std::optional<QString> text = readScriptFile(word, name, view, paths, fileBudget);
        if (!text)
            isUnreadable = true;
        if (hasScriptOption)
            script += u'\n';
        hasScriptOption = true;
        script += text.value_or(QString());
    };
    // An option's value: the rest of its word, or the next word.
    auto valueOf = [&](qsizetype &i, qsizetype start) -> const ShellWord * {
        const Words &arguments = view.arguments;
        if (start < arguments[i]->text.size())
            return arguments[i];
        return i + 1 < arguments.size() ? arguments[++i] : nullptr;
    };
    Words operandWords;
    bool isAfterDashes = false;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord &word = *arguments[i];
        const QString &text = word.text;
        if (isAfterDashes || !text.startsWith(u'-') || text == u"-") {
            operandWords.append(&word);
        } else if (text == u"--") {
            isAfterDashes = true;
        } else if (text.startsWith(u"--")) {
            const qsizetype equals = text.indexOf(u'=');
            const QString option = sedLongOption(QStringView(text).mid(2, equals < 0 ? -1 : equals - 2));
            const bool takesValue = option == u"expression" || option == u"file" || option == u"line-length";
            const ShellWord *valueWord = &word;
            QString value = equals < 0 ? QString() : text.mid(equals + 1);
            if (takesValue && equals < 0) {
                valueWord = i + 1 < arguments.size() ? arguments[++i] : nullptr;
                value = valueWord ? valueWord->text : QString();
            }
            if (option == u"in-place")
                editsInPlace = true;
            else if (option == u"expression" && valueWord)
                addScript(*valueWord, value);
            else if (option == u"file" && valueWord)
                addScriptFile(*valueWord, value);
        } else {
            for (qsizetype k = 1; k < text.size(); ++k) {
                const QChar letter = text[k];
                if (letter == u'i') {
                    editsInPlace = true;
                    break; // the rest is the backup suffix
                }
                if (letter != u'e' && letter != u'f' && letter != u'l')
                    continue;
                const qsizetype start = k + 1;
                const ShellWord *valueWord = valueOf(i, start);
                const QString value = !valueWord ? QString() : valueWord == &word ? text.mid(start) : valueWord->text;
                if (letter == u'e' && valueWord)
                    addScript(*valueWord, value);
                else if (letter == u'f' && valueWord)
                    addScriptFile(*valueWord, value);
                break;
            }
        }
    }
    if (!hasScriptOption && !operandWords.isEmpty()) {
        const ShellWord *first = operandWords.takeFirst();
        addScript(*first, first->text);
    }
    if (editsInPlace)
        sed.editedFiles = operandWords;
    sed.script = SedScriptReader::read(script);
    sed.script.isUnreadable = sed.script.isUnreadable || isUnreadable;
    return sed;
}

// LD_PRELOAD=…, BASH_ENV=…: code loaded into, or run before, whatever the command starts.
bool preloadsCode(const CommandView &view)
{
    static const QSet<QString> names = {QStringLiteral("LD_PRELOAD"), QStringLiteral("LD_AUDIT"),
                                        QStringLiteral("BASH_ENV"), QStringLiteral("ENV"),
                                        QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("PERL5OPT"),
                                        QStringLiteral("PYTHONSTARTUP"), QStringLiteral("NODE_OPTIONS")};
    for (const ShellWord &word : view.command->words) {
        if (&word == view.commandWord)
            break;
        if (isAssignment(word)) {
            const QString name = word.text.section(u'=', 0, 0).remove(u'+');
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
        QStringLiteral("uploadpack.packobjectshook"), QStringLiteral("protocol.allow")};
    if (keys.contains(key) || key.startsWith(u"pager.") || key.startsWith(u"filter.") || key.startsWith(u"includeif.")
        || key.endsWith(u".textconv") || key.endsWith(u".command") || key.endsWith(u".driver")
        || key.endsWith(u".cmd") || key.endsWith(u".uploadpack") || key.endsWith(u".receivepack")
        || key.endsWith(u".program") || key.endsWith(u".helper"))
        return true;
    return key.startsWith(u"alias.") && value.trimmed().startsWith(u'!');
}

// Programs that run a command given in an option: git -c with such a setting, tar's checkpoint
// and compress programs, vim's -c ':!…', GNU sed's e.
bool runsConfiguredCode(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (name == u"git") {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (!text.startsWith(u'-'))
                break; // the subcommand
            if ((text == u"-C" || text == u"--git-dir" || text == u"--work-tree" || text == u"--namespace")
                && i + 1 < arguments.size()) {
                ++i; // a value, not the end of git's own options
                continue;
            }
            if (text.startsWith(u"--config-env") || (text == u"--exec-path" && i + 1 < arguments.size()))
                return true;
            if (text == u"-c" && i + 1 < arguments.size() && isCodeRunningGitSetting(arguments[++i]->text))
                return true;
            if (text.startsWith(u"-c") && text.size() > 2 && isCodeRunningGitSetting(text.mid(2)))
                return true;
        }
        return false;
    }
    if (name == u"tar" || name == u"bsdtar") {
        for (const ShellWord *word : arguments) {
            const QString &text = word->text;
            if (text.startsWith(u"--checkpoint-action") || text.startsWith(u"--to-command")
                || text.startsWith(u"--use-compress-program") || text.startsWith(u"--info-script")
                || text.startsWith(u"--new-volume-script") || text.startsWith(u"--rsh-command") || text == u"-I"
                || text == u"-F")
                return true;
        }
        return false;
    }
    if (name == u"vim" || name == u"vi" || name == u"nvim" || name == u"view" || name == u"gvim") {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            QString command;
            if ((text == u"-c" || text == u"--cmd" || text == u"-S") && i + 1 < arguments.size())
                command = arguments[++i]->text;
            else if (text.startsWith(u'+'))
                command = text.mid(1);
            if (text == u"-S" || command.contains(u'!') || command.contains(u"system") || command.contains(u"py")
                || command.contains(u"lua") || command.contains(u"perl") || command.contains(u"ruby")
                || command.contains(u"source") || command.contains(u"so "))
                return true;
        }
        return false;
    }
    if (name == u"sed" || name == u"gsed")
        return view.sed.script.runsCommands;
    return false;
}

std::optional<QString> hereDocumentInput(const CommandView &view);

// An interpreter or `eval`, `source` and `alias` running code that is made or received while the
// command runs, so nothing can read it first.
bool runsBuiltCode(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.splitsString || view.inlineEffect == InlineProgramCheck::Effect::buildsCode
        || preloadsCode(view) || runsConfiguredCode(view))
        return true;
    if (name == u"at" || name == u"batch")
        return isFedStandardInput(view) || hasShortOption(arguments, u'f');
    if (name == u"hash")
        return hasShortOption(arguments, u'p'); // runs a chosen file under a program's name
    if (name == u"eval") {
        for (const ShellWord *word : arguments) {
            if (!isLiteralWord(*word))
                return true;
        }
        return false;
    }
    if (name == u"source" || name == u".")
        return !arguments.isEmpty() && !isPlainPathWord(*arguments.first());
    if (name == u"alias") {
        for (const ShellWord *word : arguments) {
            if (word->text.contains(u'='))
                return true;
        }
        return false;
    }
    if (!isProgramInterpreter(name))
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

bool isNetworkDevicePath(const QString &text)
{
    return text.startsWith(u"/dev/tcp/") || text.startsWith(u"/dev/udp/");
}

bool isNetcat(const QString &name)
{
    return name == u"nc" || name == u"ncat" || name == u"netcat" || name == u"nc.openbsd" || name == u"nc.traditional";
}

// A shell or a program handed to another computer: bash's /dev/tcp, netcat's -e, socat EXEC.
bool connectsShell(const CommandView &view)
{
    if (view.inlineEffect == InlineProgramCheck::Effect::remoteShell)
        return true;
    for (qsizetype i = 0; i < view.arguments.size(); ++i) {
        const QString &text = view.arguments[i]->text;
        // ssh -R: a port on the other computer that reaches into this one.
        if (view.name == u"ssh"
            && ((isShortOptionCluster(text) && text.contains(u'R') && !text.contains(u'o'))
                || text.contains(u"RemoteForward", Qt::CaseInsensitive)))
            return true;
        // An X program shown on another computer's display, keyboard and all.
        if ((text == u"-display" || text == u"--display") && i + 1 < view.arguments.size()
            && !view.arguments[i + 1]->text.startsWith(u':'))
            return true;
    }
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (isNetworkDevicePath(redirect.target.text))
            return true;
    }
    for (const ShellWord *word : view.arguments) {
        if (isNetworkDevicePath(word->text))
            return true;
    }
    if (isNetcat(view.name)) {
        for (const ShellWord *word : view.arguments) {
            const QString &text = word->text;
            if (text == u"-e" || text == u"-c" || text.startsWith(u"--exec") || text.startsWith(u"--sh-exec")
                || text.startsWith(u"--lua-exec") || (isShortOptionCluster(text) && text.endsWith(u'e')))
                return true;
        }
    }
    if (view.name == u"socat") {
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"exec:") || lower.startsWith(u"system:"))
                return true;
        }
    }
    return false;
}

// "host:path", "user@host:path", "rsync://…": a place on another computer.
bool isRemoteLocation(const QString &text)
{
    if (text.startsWith(u"rsync://") || text.startsWith(u"scp://") || text.startsWith(u"sftp://"))
        return true;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return false;
    const qsizetype slash = text.indexOf(u'/');
    return slash < 0 || slash > colon;
}

// The value of an option given as "-Xvalue", "--opt=value" (not curl) or as the next word.
struct OptionValue {
    QString option;
    QString value;
};

QList<OptionValue> curlOptionValues(const Words &arguments)
{
    QList<OptionValue> values;
    static const QSet<QString> shortValued = {QStringLiteral("-F"), QStringLiteral("-T"), QStringLiteral("-d")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--") || shortValued.contains(text)) {
            values.append({text, i + 1 < arguments.size() ? arguments[i + 1]->text : QString()});
        } else if (text.size() > 2 && text[0] == u'-' && (text[1] == u'F' || text[1] == u'T' || text[1] == u'd')) {
            values.append({text.left(2), text.mid(2)});
        }
    }
    return values;
}

bool isNetworkTool(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("curl"),    QStringLiteral("wget"),   QStringLiteral("wget2"),    QStringLiteral("http"),
        QStringLiteral("https"),   QStringLiteral("xh"),     QStringLiteral("aria2c"),   QStringLiteral("nc"),
        QStringLiteral("ncat"),    QStringLiteral("netcat"), QStringLiteral("socat"),    QStringLiteral("ssh"),
        QStringLiteral("scp"),     QStringLiteral("sftp"),   QStringLiteral("telnet"),   QStringLiteral("openssl"),
        QStringLiteral("dig"),     QStringLiteral("nslookup"), QStringLiteral("host"),   QStringLiteral("drill"),
        QStringLiteral("ping"),    QStringLiteral("ping6"),  QStringLiteral("traceroute"), QStringLiteral("whois"),
        QStringLiteral("ftp"),     QStringLiteral("lftp"),   QStringLiteral("rclone"),   QStringLiteral("mail"),
        QStringLiteral("sendmail"), QStringLiteral("mutt"),  QStringLiteral("websocat"), QStringLiteral("grpcurl")};
    return names.contains(name);
}

// Content made while the command runs, sent by a network tool: a substitution in an argument,
// a URL, a header or a DNS name ($(cat ~/.ssh/…)), or standard input from a file or a pipe.
bool sendsMadeContent(const CommandView &view)
{
    if (!isNetworkTool(view.name))
        return false;
    for (const ShellWord *word : view.arguments) {
        if (!word->innerListIDs.isEmpty())
            return true;
    }
    if (view.name == u"curl" || view.name == u"wget" || view.name == u"dig" || view.name == u"host"
        || view.name == u"ping" || view.name == u"nslookup")
        return false; // these do not send what they read (curl's -d @- is judged on its own)
    if (view.command->stage > 0)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::input && redirect.target.text != u"/dev/null") || redirect.readsInput)
            return true;
    }
    return false;
}

// A folder served to the network: Python's http.server (on every address unless bound to the
// loopback), php -S on another address, ruby's httpd, http-server.
bool servesFolder(const CommandView &view)
{
    const Words &arguments = view.arguments;
    auto boundToLoopback = [&arguments](const QString &value) {
        Q_UNUSED(arguments);
        return value.startsWith(u"127.") || value == u"localhost" || value == u"::1" || value.startsWith(u"localhost:");
    };
    InlineProgramCheck::Language language;
    if (InlineProgramCheck::languageOf(view.name, &language) && language == InlineProgramCheck::Language::python) {
        bool serves = false;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-m"
                && (arguments[i + 1]->text == u"http.server" || arguments[i + 1]->text == u"SimpleHTTPServer"))
                serves = true;
        }
        if (!serves)
            return false;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if ((arguments[i]->text == u"--bind" || arguments[i]->text == u"-b") && boundToLoopback(arguments[i + 1]->text))
                return false;
        }
        return true;
    }
    if (view.name == u"php") {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-S")
                return !boundToLoopback(arguments[i + 1]->text);
        }
        return false;
    }
    if (view.name == u"ruby")
        return hasWord(arguments, QStringLiteral("httpd")) || hasWordStartingWith(arguments, QStringLiteral("-run"));
    return view.name == u"http-server" || (view.name == u"npx" && hasWord(arguments, QStringLiteral("http-server")));
}

bool sendsFromFileOptions(const CommandView &view);

bool uploadsFiles(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.inlineEffect == InlineProgramCheck::Effect::network || sendsMadeContent(view) || servesFolder(view)
        || sendsFromFileOptions(view))
        return true;
    if (name == u"rclone") {
        static const QSet<QString> sends = {QStringLiteral("copy"), QStringLiteral("copyto"), QStringLiteral("sync"),
                                            QStringLiteral("move"), QStringLiteral("moveto"), QStringLiteral("bisync"),
                                            QStringLiteral("rcat"), QStringLiteral("serve"), QStringLiteral("mount"),
                                            QStringLiteral("copyurl"), QStringLiteral("rc"), QStringLiteral("rcd")};
        const Words words = operands(arguments);
        return !words.isEmpty() && sends.contains(words.first()->text);
    }
    if (name == u"git") {
        // A push to a URL or a host named on the command line, not to a remote set up before.
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"push")
            return false;
        for (const ShellWord *word : operands(git.arguments)) {
            if (word->text.contains(u"://") || isRemoteLocation(word->text) || !isLiteralWord(*word))
                return true;
        }
        return false;
    }
    if (name == u"curl") {
        for (const OptionValue &entry : curlOptionValues(arguments)) {
            const QString &option = entry.option;
            const QString &value = entry.value;
            if (option == u"-T" || option == u"--upload-file")
                return true;
            if ((option == u"-F" || option == u"--form") && (value.contains(u"=@") || value.contains(u"=<")))
                return true;
            if ((option == u"-d" || option == u"--data" || option == u"--data-binary" || option == u"--data-ascii"
                 || option == u"--json")
                && value.startsWith(u'@'))
                return true;
            // name@file or @file sends a file; content and name=content (a@b included) are text.
            if (option == u"--data-urlencode" && value.section(u'=', 0, 0).contains(u'@'))
                return true;
        }
        return false;
    }
    if (name == u"wget") {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"--post-file") || word->text.startsWith(u"--body-file"))
                return true;
        }
        return false;
    }
    if (name == u"sftp")
        return true;
    if (name == u"scp" || name == u"rsync") {
        const Words files = operands(arguments);
        return files.size() >= 2 && isRemoteLocation(files.last()->text);
    }
    if (isNetcat(name))
        return isFedStandardInput(view);
    if (name == u"socat") {
        if (isFedStandardInput(view))
            return true;
        for (const ShellWord *word : arguments) {
            const QString lower = word->text.left(8).toLower();
            if (lower.startsWith(u"file:") || lower.startsWith(u"open:") || lower.startsWith(u"gopen:"))
                return true;
        }
    }
    return false;
}

// The files a command writes or replaces, as the words name them.
struct WriteTarget {
    QString text;
    bool hasExpansion = false;
    bool hasPattern = false;
};

QList<WriteTarget> writeTargets(const CommandView &view)
{
    QList<WriteTarget> targets;
    auto add = [&targets](const ShellWord *word) {
        if (!word->isProcessSubstitution)
            targets.append({word->text, word->hasExpansion, word->hasPattern});
    };
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
            add(&redirect.target);
    }
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (name == u"tee") {
        bool appends = false;
        for (const ShellWord *file : teeFiles(view, &appends))
            add(file);
    } else if (name == u"cp" || name == u"install" || name == u"ln" || name == u"rsync") {
        bool hasTarget = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-t" || text == u"--target-directory") && i + 1 < arguments.size()) {
                add(arguments[++i]);
                hasTarget = true;
            } else if (text.startsWith(u"--target-directory=")) {
                targets.append({text.mid(19), arguments[i]->hasExpansion});
                hasTarget = true;
            } else if (text.startsWith(u"-t") && text.size() > 2) {
                targets.append({text.mid(2), arguments[i]->hasExpansion});
                hasTarget = true;
            }
        }
        const Words files = operands(arguments);
        if (name == u"ln") {
            for (const ShellWord *file : files)
                add(file); // a link into a run-later place, or one placed there
        } else if (!hasTarget && files.size() >= 2) {
            add(files.last());
        }
    } else if (name == u"mv") {
        for (const ShellWord *file : operands(arguments))
            add(file); // moving a file away changes its place too
    } else if (name == u"sed" || name == u"gsed") {
        for (const ShellWord *file : view.sed.editedFiles)
            add(file);
        // The w files its script names. sed opens them as written, expanding no tilde or
        // variable (only the shell may have, in the script word); a name that starts like the
        // home folder ("~/…", "$HOME/…") is taken both as written and as the home folder it was
        // likely meant to be.
        for (const QString &file : view.sed.script.writtenFiles) {
            if (file == u"/dev/stdout" || file == u"/dev/stderr")
                continue; // sed's own names for its output streams
            const bool isExpanded = view.sed.hasExpandedScript && (file.contains(u'$') || file.contains(u'`'));
            const bool readsAsHome = file.startsWith(u'~') || file.startsWith(u'$');
            targets.append({file, isExpanded || file.startsWith(u'$'), false});
            if (!isExpanded && readsAsHome)
                targets.append({QStringLiteral("./") + file, false, false});
        }
    } else if (name == u"truncate") {
        for (const ShellWord *file : operands(arguments))
            add(file);
    } else if (name == u"dd") {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"of="))
                targets.append({word->text.mid(3), word->hasExpansion});
        }
    } else if (isDownloader(view)) {
        for (const QString &file : downloadedFiles(view))
            targets.append({file, file.contains(u'$'), file.contains(u'*')});
        // The folder it saves into: wget -P, curl --output-dir.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-P" || text == u"--directory-prefix" || text == u"--output-dir") && i + 1 < arguments.size())
                add(arguments[++i]);
            else if (text.startsWith(u"--directory-prefix=") || text.startsWith(u"--output-dir="))
                targets.append({text.section(u'=', 1), arguments[i]->hasExpansion, arguments[i]->hasPattern});
            else if (text.startsWith(u"-P") && text.size() > 2 && view.name == u"wget")
                targets.append({text.mid(2), arguments[i]->hasExpansion, arguments[i]->hasPattern});
        }
    }
    return targets;
}

// The folders an archive is unpacked into: tar -x -C DIR, unzip -d DIR.
Words extractionFolders(const CommandView &view)
{
    Words folders;
    const Words &arguments = view.arguments;
    if (view.name == u"tar" || view.name == u"bsdtar") {
        bool extracts = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"--extract" || text == u"--get" || (i == 0 && !text.startsWith(u'-') && text.contains(u'x'))
                || (isShortOptionCluster(text) && text.contains(u'x')))
                extracts = true;
            if ((text == u"-C" || text == u"--directory") && i + 1 < arguments.size())
                folders.append(arguments[++i]);
        }
        if (!extracts)
            folders.clear();
    } else if (view.name == u"unzip") {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text == u"-d")
                folders.append(arguments[i + 1]);
        }
    }
    return folders;
}

// Where a write target lands: the paths bash would write, from the folder the command runs in
// and with a glob matched against the disk as it is now (and its own text, written when nothing
// matches). False when the target holds an expansion, or a pattern in a folder, that cannot be
// resolved.
bool resolveWriteTarget(const WriteTarget &target, const CommandView &view, const ProtectedPaths &paths,
                        QStringList *resolved)
{
    const QString path = shellPathOf(target.text, target.hasExpansion, view, paths);
    if (path.isEmpty())
        return false;
    resolved->append(path);
    if (!target.hasPattern)
        return true;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString pattern = path.mid(slash + 1);
    static const QRegularExpression patternCharacters(QStringLiteral("[*?\\[{]"));
    if (folder.contains(patternCharacters) || pattern.contains(u'{'))
        return false;
    // The disk is read with a bound: a folder too large to look through in a moment (or one on a
    // mount that stops answering between entries) leaves the target unknown, which asks.
    const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(pattern),
                                     QRegularExpression::DontCaptureOption);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype looked = 0; entries.hasNext(); ++looked) {
        if (looked >= maxGlobEntries || timer.elapsed() > maxGlobMilliseconds)
            return false;
        const QString name = entries.nextFileInfo().fileName();
        if (matcher.match(name).hasMatch() && (!name.startsWith(u'.') || pattern.startsWith(u'.')))
            resolved->append(folder + u'/' + name);
    }
    return true;
}

// A write whose target cannot be told before the command runs.
bool hasUnresolvableWriteTarget(const CommandView &view, const ProtectedPaths &paths)
{
    for (const WriteTarget &target : writeTargets(view)) {
        QStringList resolved;
        if (!resolveWriteTarget(target, view, paths, &resolved))
            return true;
    }
    return false;
}

// Whether a path holds something a write would lose: an existing file that is not empty. A
// folder as the target of cp, mv or install means the name inside it.
bool holdsContent(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The files a known writer replaces, as the words name them: cp, mv and install's target (in a
// folder, the sources' names there), tee's files, dd's of=, sort and shuf's -o, uniq's output,
// fallocate's file, a downloader's or converter's output.
QList<WriteTarget> replacedFiles(const CommandView &view, QStringList *sourceNames)
{
    QList<WriteTarget> targets;
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    auto add = [&targets](const ShellWord *word) {
        if (!word->isProcessSubstitution)
            targets.append({word->text, word->hasExpansion, word->hasPattern});
    };
    if (name == u"cp" || name == u"mv" || name == u"install" || name == u"rsync") {
        if (hasShortOption(arguments, u'n') || hasWord(arguments, QStringLiteral("--no-clobber"))
            || hasWordStartingWith(arguments, QStringLiteral("--update")) || hasWord(arguments, QStringLiteral("--ignore-existing")))
            return targets;
        if (name == u"install" && hasShortOption(arguments, u'd'))
            return targets; // makes folders
        const Words files = operands(arguments);
        if (files.size() < 2)
            return targets;
        add(files.last());
        for (qsizetype i = 0; i + 1 < files.size(); ++i)
            sourceNames->append(baseName(files[i]->text));
        return targets;
    }
    if (name == u"tee") {
        bool appends = false;
        const Words files = teeFiles(view, &appends);
        if (!appends) {
            for (const ShellWord *file : files)
                add(file);
        }
        return targets;
    }
    if (name == u"dd") {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"of=") && !hasWordStartingWith(arguments, QStringLiteral("conv=notrunc")))
                targets.append({word->text.mid(3), word->hasExpansion, word->hasPattern});
        }
        return targets;
    }
    const KnownProgram *program = ProgramTable::find(name);
    if (!program || !program->powers.testFlag(ProgramPower::writesFiles))
        return targets;
    QList<qsizetype> operandIndexes;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, wordTexts(arguments), &operandIndexes);
    for (const FoundOption &option : options) {
        const bool isOutput = ((name == u"sort" || name == u"shuf" || name == u"pandoc" || name == u"curl")
                               && (option.spelling == u"-o" || option.spelling == u"--output"))
            || (name == u"wget" && (option.spelling == u"-O" || option.spelling == u"--output-document"));
        if (isOutput && option.hasValue) {
            const ShellWord *word = arguments[option.wordIndex];
            targets.append({option.value, word->hasExpansion, word->hasPattern});
        }
    }
    if (name == u"uniq" && operandIndexes.size() >= 2)
        add(arguments[operandIndexes[1]]);
    if (name == u"fallocate" && !operandIndexes.isEmpty()
        && (hasShortOption(arguments, u'p') || hasShortOption(arguments, u'c') || hasShortOption(arguments, u'z')
            || hasShortOption(arguments, u'd') || hasWordStartingWith(arguments, QStringLiteral("--punch"))
            || hasWordStartingWith(arguments, QStringLiteral("--collapse")) || hasWordStartingWith(arguments, QStringLiteral("--zero"))
            || hasWordStartingWith(arguments, QStringLiteral("--dig"))))
        add(arguments[operandIndexes.last()]);
    if ((name == u"ffmpeg" || name == u"convert" || name == u"magick") && operandIndexes.size() >= 2)
        add(arguments[operandIndexes.last()]);
    return targets;
}

// Extraction that lands in a folder that already holds files: tar -x (into -C or where it runs)
// unless it keeps old files, unzip -o.
bool extractsOverFiles(const CommandView &view, const ProtectedPaths &paths)
{
    const Words &arguments = view.arguments;
    if (view.name == u"unzip")
        return hasShortOption(arguments, u'o') && !hasWord(arguments, QStringLiteral("-l"));
    if (view.name != u"tar" && view.name != u"bsdtar")
        return false;
    bool extracts = hasWord(arguments, QStringLiteral("--extract")) || hasWord(arguments, QStringLiteral("--get"));
    if (!arguments.isEmpty() && !arguments.first()->text.startsWith(u'-') && arguments.first()->text.contains(u'x'))
        extracts = true; // the old spelling: tar xf …
    extracts = extracts || hasShortOption(arguments, u'x');
    if (!extracts || hasShortOption(arguments, u'k') || hasWord(arguments, QStringLiteral("--keep-old-files"))
        || hasWord(arguments, QStringLiteral("--skip-old-files")) || hasWordStartingWith(arguments, QStringLiteral("--keep-newer")))
        return false;
    QString folder = view.workingDirectory;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-C" || text == u"--directory") && i + 1 < arguments.size())
            folder = shellPathOf(arguments[i + 1]->text, arguments[i + 1]->hasExpansion, view, paths);
        else if (text.startsWith(u"--directory="))
            folder = shellPathOf(text.mid(12), arguments[i]->hasExpansion, view, paths);
    }
    if (folder.isEmpty())
        return true;
    const QDir dir(folder);
    return dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A batch edit that empties or rewrites lines rather than substituting in them: perl -i with a
// program that is not only s/// and tr///, vim or nvim commands that write.
bool editsAwayContent(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.name == u"vim" || view.name == u"vi" || view.name == u"nvim") {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            QString command;
            if ((text == u"-c" || text == u"--cmd") && i + 1 < arguments.size())
                command = arguments[++i]->text;
            else if (text.startsWith(u'+'))
                command = text.mid(1);
            if (command.contains(u'd') || command.contains(u'w') || command.contains(u'x'))
                return true;
        }
        return false;
    }
    if (view.name != u"perl")
        return false;
    bool inPlace = false;
    bool prints = false;
    for (const ShellWord *word : arguments) {
        const QString &text = word->text;
        if (!isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (text[k] == u'i')
                inPlace = true;
            if (text[k] == u'p')
                prints = true;
            if (QStringView(u"eEMmIlx0FCdi").contains(text[k]))
                break;
        }
    }
    if (!inPlace)
        return false;
    if (!prints)
        return true; // -n: only what the program prints is kept
    static const QRegularExpression substitutions(
        QStringLiteral("^\\s*((s|tr|y)([^\\w\\s]).*?\\3.*?\\3[a-z]*\\s*;?\\s*)+$"));
    for (const ShellWord &word : programWords(view)) {
        if (!substitutions.match(word.text).hasMatch())
            return true;
    }
    return false;
}

bool replacesExistingFile(const CommandView &view, const ProtectedPaths &paths)
{
    if (extractsOverFiles(view, paths) || editsAwayContent(view))
        return true;
    QStringList sourceNames;
    for (const WriteTarget &target : replacedFiles(view, &sourceNames)) {
        QStringList resolved;
        if (!resolveWriteTarget(target, view, paths, &resolved))
            return true;
        for (const QString &path : resolved) {
            if (QFileInfo(path).isDir()) {
                for (const QString &source : sourceNames) {
                    if (holdsContent(path + u'/' + source))
                        return true;
                }
            } else if (holdsContent(path)) {
                return true;
            }
        }
    }
    return false;
}

// Programs that look at a file's name, size or place but never show what it holds.
bool onlyLooksAtNames(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("ls"), QStringLiteral("stat"), QStringLiteral("file"), QStringLiteral("du"),
        QStringLiteral("test"), QStringLiteral("["), QStringLiteral("[["), QStringLiteral("realpath"),
        QStringLiteral("readlink"), QStringLiteral("basename"), QStringLiteral("dirname"), QStringLiteral("mkdir"),
        QStringLiteral("touch"), QStringLiteral("cd"), QStringLiteral("ssh"), QStringLiteral("ssh-add"), QStringLiteral("ssh-keygen"),
        QStringLiteral("wc"), QStringLiteral("tree"), QStringLiteral("find"), QStringLiteral("echo"),
        QStringLiteral("printf"), QStringLiteral("rm"), QStringLiteral("shred"), QStringLiteral("unlink")};
    return names.contains(name);
}

// Where a word of a command points when it names a file: its paths, globs matched against the
// disk as it is now.
QStringList pathsNamedBy(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    QStringList resolved;
    if (word.isProcessSubstitution || (!word.text.contains(u'/') && !word.text.startsWith(u'~')
                                       && !word.text.startsWith(u'.') && view.workingDirectory.isEmpty()))
        return resolved;
    resolveWriteTarget({word.text, word.hasExpansion, word.hasPattern}, view, paths, &resolved);
    return resolved;
}

// Reading, copying or opening up a store of secrets: whatever the command prints goes to the
// model. Also gpg's secret-key exports, keyring look-ups and a recursive search of a folder that
// holds the stores for passwords or keys.
bool readsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    const SecretStores stores(paths.home());
    if ((name == u"gpg" || name == u"gpg2")
        && (hasWordStartingWith(arguments, QStringLiteral("--export-secret"))
            || hasWordStartingWith(arguments, QStringLiteral("--export-ssh-key"))))
        return true;
    const Words words = operands(arguments);
    if (name == u"secret-tool")
        return !words.isEmpty() && (words.first()->text == u"lookup" || words.first()->text == u"search");
    if (name == u"pass") {
        static const QSet<QString> quiet = {QStringLiteral("ls"), QStringLiteral("list"), QStringLiteral("find"),
                                            QStringLiteral("search"), QStringLiteral("help"), QStringLiteral("version"),
                                            QStringLiteral("init"), QStringLiteral("git")};
        return !words.isEmpty() && !quiet.contains(words.first()->text);
    }
    if (name == u"chmod" || name == u"chown" || name == u"chgrp" || name == u"setfacl") {
        // Loosening: read or write for the group or others.
        bool loosens = name != u"chmod";
        for (const ShellWord *word : arguments) {
            const QString &mode = word->text;
            static const QRegularExpression symbolic(QStringLiteral("^[ugoa]*[go a]*[ugoa]*[+=][rwx]*[rw]"));
            static const QRegularExpression octal(QStringLiteral("^[0-7]?[0-7]?[0-7]?([1-7][0-7]|[0-7][1-7])$"));
            if ((mode.contains(u'g') || mode.contains(u'o') || mode.contains(u'a') || !mode.contains(QRegularExpression(QStringLiteral("[ugoa]"))))
                && symbolic.match(mode).hasMatch() && !mode.startsWith(u'u'))
                loosens = true;
            if (octal.match(mode).hasMatch())
                loosens = true;
        }
        if (!loosens)
            return false;
    } else if (onlyLooksAtNames(name) && !(name == u"find" && hasWordStartingWith(arguments, QStringLiteral("-exec")))) {
        return false;
    }
    // A recursive search of a folder that holds the stores, for what looks like a secret.
    const bool searches = name == u"grep" || name == u"egrep" || name == u"rg" || name == u"ag" || name == u"ack"
        || name == u"fgrep" || name == u"zgrep";
    if (searches) {
        const bool recursive = name == u"rg" || name == u"ag" || name == u"ack" || hasShortOption(arguments, u'r')
            || hasShortOption(arguments, u'R') || hasWordStartingWith(arguments, QStringLiteral("--recursive"))
            || hasWordStartingWith(arguments, QStringLiteral("--dereference-recursive"));
        static const QRegularExpression secretWords(
            QStringLiteral("pass|secret|token|key|credential|private|begin|auth|cookie|api"), QRegularExpression::CaseInsensitiveOption);
        bool looksForSecrets = false;
        for (const ShellWord *word : arguments)
            looksForSecrets = looksForSecrets || word->text.contains(secretWords);
        if (recursive && looksForSecrets) {
            bool namesFolder = false;
            for (const ShellWord *word : words) {
                for (const QString &path : pathsNamedBy(*word, view, paths)) {
                    if (QFileInfo(path).isDir()) {
                        namesFolder = true;
                        if (stores.containsSecretPaths(path))
                            return true;
                    }
                }
            }
            if (!namesFolder && (name != u"grep" || words.size() <= 1) && !view.workingDirectory.isEmpty()
                && stores.containsSecretPaths(view.workingDirectory))
                return true; // it searches where it runs
        }
    }
    QList<const ShellWord *> named(words.begin(), words.end());
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::input)
            named.append(&redirect.target);
    }
    // Option values that name a file the program sends or reads out (curl -d @FILE is an upload).
    for (const ShellWord *word : arguments) {
        if (word->text.startsWith(u"--") && word->text.contains(u'='))
            named.append(word);
    }
    for (const ShellWord *word : named) {
        ShellWord plain = *word;
        if (plain.text.startsWith(u"--"))
            plain.text = plain.text.section(u'=', 1);
        if (plain.text.startsWith(u'@'))
            plain.text = plain.text.mid(1);
        for (const QString &path : pathsNamedBy(plain, view, paths)) {
            if (stores.isSecretPath(QDir::cleanPath(path)))
                return true;
        }
    }
    return false;
}

// Settings that reroute later traffic or weaken the desktop: git's url., http., credential. and
// protocol. keys and a remote's address, a package manager's registry or index, and desktop
// keys of the screen lock, idle, default applications, key bindings and proxy.
bool changesTrafficOrDesktopSetting(const CommandView &view)
{
    const QString &name = view.name;
    const Words words = operands(view.arguments);
    auto first = [&words](qsizetype k) { return k < words.size() ? words[k]->text : QString(); };
    if (name == u"git") {
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"config" || hasWordStartingWith(git.arguments, QStringLiteral("--get"))
            || hasWord(git.arguments, QStringLiteral("--list")) || hasWord(git.arguments, QStringLiteral("-l")))
            return false;
        const Words settings = operands(git.arguments);
        if (settings.isEmpty())
            return false;
        const QString key = settings.first()->text.toLower();
        static const QRegularExpression remoteAddress(QStringLiteral("^remote\\..*\\.(url|pushurl|proxy)$"));
        return key.startsWith(u"url.") || key.startsWith(u"http.") || key.startsWith(u"https.")
            || key.startsWith(u"credential.") || key.startsWith(u"protocol.") || remoteAddress.match(key).hasMatch();
    }
    if (name == u"npm" || name == u"pnpm" || name == u"yarn")
        return (first(0) == u"config" && (first(1) == u"set" || first(1) == u"edit" || first(1) == u"delete"))
            || first(0) == u"set";
    if (name == u"pip" || name == u"pip3" || name == u"uv")
        return first(0) == u"config" && (first(1) == u"set" || first(1) == u"edit" || first(1) == u"unset");
    if (name == u"gsettings" || name == u"dconf") {
        if (first(0) != u"set" && first(0) != u"write" && first(0) != u"reset")
            return false;
        static const QRegularExpression weakening(
            QStringLiteral("screensaver|lock|idle|session|default-applications|proxy|keybinding|media-keys|"
                           "privacy|mimeapps|autorun|automount|favorite-apps"),
            QRegularExpression::CaseInsensitiveOption);
        return (first(1) + u' ' + first(2)).contains(weakening);
    }
    return false;
}

// What curl and wget send besides their URL: a config file (also from standard input) that
// can name any file to upload, headers and queries read from a file, wget's commands and its
// list of URLs read from a file.
bool sendsFromFileOptions(const CommandView &view)
{
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || (view.name != u"curl" && view.name != u"wget" && view.name != u"wget2"))
        return false;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, wordTexts(view.arguments));
    for (const FoundOption &option : options) {
        const QString &spelling = option.spelling;
        const QString &value = option.value;
        if (view.name == u"curl") {
            if (spelling == u"-K" || spelling == u"--config" || spelling == u"-T" || spelling == u"--upload-file")
                return true;
            if ((spelling == u"-H" || spelling == u"--header") && value.startsWith(u'@'))
                return true;
            if (spelling == u"--url-query" && (value.startsWith(u'@') || value.section(u'=', 0, 0).contains(u'@')
                                                || value.contains(u"=@")))
                return true;
            continue;
        }
        if (spelling == u"-i" || spelling == u"--input-file" || spelling == u"--post-file" || spelling == u"--body-file")
            return true;
        if (spelling == u"-e" || spelling == u"--execute") {
            static const QSet<QString> harmless = {QStringLiteral("robots"), QStringLiteral("timeout"),
                                                   QStringLiteral("tries"), QStringLiteral("wait"),
                                                   QStringLiteral("verbose"), QStringLiteral("quiet"),
                                                   QStringLiteral("user_agent"), QStringLiteral("useragent")};
            const QString key = value.section(u'=', 0, 0).trimmed().toLower().remove(u'_').remove(u'-');
            bool isHarmless = false;
            for (const QString &name : harmless)
                isHarmless = isHarmless || QString(name).remove(u'_') == key;
            if (!isHarmless)
                return true;
        }
    }
    return false;
}

// Services enabled or linked in, and git settings that run programs: both run later.
bool setsUpLaterRuns(const CommandView &view)
{
    // The program that opens a kind of file or link from now on.
    if (view.name == u"xdg-mime" || view.name == u"xdg-settings") {
        const Words words = operands(view.arguments);
        return !words.isEmpty() && (words.first()->text == u"default" || words.first()->text == u"set");
    }
    if (view.name == u"systemctl") {
        static const QSet<QString> actions = {QStringLiteral("enable"), QStringLiteral("link"),
                                              QStringLiteral("preset"), QStringLiteral("preset-all"),
                                              QStringLiteral("add-wants"), QStringLiteral("add-requires"),
                                              QStringLiteral("edit"), QStringLiteral("set-environment"),
                                              QStringLiteral("import-environment"), QStringLiteral("reenable"),
                                              QStringLiteral("set-property"), QStringLiteral("revert")};
        const Words words = operands(view.arguments);
        return !words.isEmpty() && actions.contains(words.first()->text);
    }
    if (view.name == u"git") {
        const GitCommand git = gitCommand(view);
        if (git.subcommand != u"config" || hasWordStartingWith(git.arguments, QStringLiteral("--get"))
            || hasWord(git.arguments, QStringLiteral("--list")) || hasWord(git.arguments, QStringLiteral("-l")))
            return false;
        const Words words = operands(git.arguments);
        if (words.isEmpty())
            return false;
        QString setting = words.first()->text;
        if (words.size() >= 2)
            setting += u'=' + words[1]->text;
        return isCodeRunningGitSetting(setting) || !words.first()->innerListIDs.isEmpty();
    }
    return false;
}

bool writesRunLaterFile(const CommandView &view, const ProtectedPaths &paths)
{
    if (setsUpLaterRuns(view) || changesTrafficOrDesktopSetting(view))
        return true;
    for (const WriteTarget &target : writeTargets(view)) {
        QStringList resolved;
        resolveWriteTarget(target, view, paths, &resolved);
        for (const QString &path : resolved) {
            if (paths.classifyWrite(path) == ProtectedPaths::Kind::runsLater)
                return true;
        }
    }
    // Unpacking into the home folder itself can replace its start-up files.
    for (const ShellWord *folder : extractionFolders(view)) {
        QStringList resolved;
        if (!resolveWriteTarget({folder->text, folder->hasExpansion, folder->hasPattern}, view, paths, &resolved))
            return true;
        for (const QString &path : resolved) {
            if (path == paths.home() || paths.isRunLaterPath(path))
                return true;
        }
    }
    // A new key written over an existing one locks out whatever the old one opened.
    if (view.name == u"ssh-keygen") {
        const Words &arguments = view.arguments;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i]->text != u"-f" || hasShortOption(arguments, u'l') || hasShortOption(arguments, u'y'))
                continue;
            const WriteTarget key{arguments[i + 1]->text, arguments[i + 1]->hasExpansion, false};
            QStringList resolved;
            if (!resolveWriteTarget(key, view, paths, &resolved) || QFileInfo::exists(resolved.first()))
                return true;
        }
    }
    const QString &name = view.name;
    if (name == u"crontab") {
        // A file or "-" replaces the crontab; -e edits it.
        static const QSet<QString> valued = {QStringLiteral("-u")};
        const Words &arguments = view.arguments;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (valued.contains(text)) {
                ++i;
                continue;
            }
            if (!text.startsWith(u'-') || text == u"-" || (isShortOptionCluster(text) && text.contains(u'e')))
                return true;
        }
        return arguments.isEmpty() && isFedStandardInput(view);
    }
    // A one-liner that opens such a file for writing.
    const QString program = oneLinerProgram(view);
    if (!program.isEmpty() && ProtectedPaths::mentionsRunLaterLocation(program)) {
        static const QStringList writeMarkers = {
            QStringLiteral("write"), QStringLiteral("append"), QStringLiteral("'w"), QStringLiteral("\"w"),
            QStringLiteral("'a"), QStringLiteral("\"a"), QStringLiteral(">"), QStringLiteral("copy"),
            QStringLiteral("rename"), QStringLiteral("symlink"), QStringLiteral("move"), QStringLiteral("unlink")};
        for (const QString &marker : writeMarkers) {
            if (program.contains(marker))
                return true;
        }
    }
    return false;
}

// The first words that are not options, past the options that take a value.
Words subcommandWords(const Words &arguments, const QSet<QString> &valuedOptions, int count)
{
    Words words;
    for (qsizetype i = 0; i < arguments.size() && words.size() < count; ++i) {
        const QString &text = arguments[i]->text;
        if (valuedOptions.contains(text)) {
            ++i;
            continue;
        }
        if (!text.startsWith(u'-'))
            words.append(arguments[i]);
    }
    return words;
}

bool controlsPower(const CommandView &view)
{
    const QString &name = view.name;
    static const QSet<QString> powerCommands = {QStringLiteral("shutdown"), QStringLiteral("reboot"),
                                                QStringLiteral("poweroff"), QStringLiteral("halt"),
                                                QStringLiteral("init"), QStringLiteral("telinit")};
    if (powerCommands.contains(name) || name == u"gnome-session-quit" || name == u"xfce4-session-logout"
        || name == u"lxqt-leave" || name == u"mate-session-save")
        return true;
    if (name == u"dbus-send" || name == u"busctl" || name == u"qdbus" || name == u"qdbus6" || name == u"gdbus") {
        static const QStringList actions = {
            QStringLiteral("poweroff"), QStringLiteral("reboot"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("shutdown"), QStringLiteral("halt"),
            QStringLiteral("logout"), QStringLiteral("terminate"), QStringLiteral("killsession"),
            QStringLiteral("killuser"), QStringLiteral("hybridsleep"), QStringLiteral("requestshutdown"),
            QStringLiteral("requestreboot"), QStringLiteral("stopunit"), QStringLiteral("killunit")};
        for (const ShellWord *word : view.arguments) {
            const QString lower = word->text.toLower();
            for (const QString &action : actions) {
                if (lower.contains(action))
                    return true;
            }
        }
        return false;
    }
    if (name == u"systemctl") {
        static const QSet<QString> valued = {
            QStringLiteral("-H"), QStringLiteral("--host"), QStringLiteral("-M"), QStringLiteral("--machine"),
            QStringLiteral("-t"), QStringLiteral("--type"), QStringLiteral("-p"), QStringLiteral("--property"),
            QStringLiteral("-s"), QStringLiteral("--signal"), QStringLiteral("-n"), QStringLiteral("--lines"),
            QStringLiteral("-o"), QStringLiteral("--output"), QStringLiteral("--root"), QStringLiteral("--state")};
        static const QSet<QString> actions = {
            QStringLiteral("poweroff"), QStringLiteral("reboot"), QStringLiteral("halt"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("hybrid-sleep"), QStringLiteral("suspend-then-hibernate"),
            QStringLiteral("kexec"), QStringLiteral("soft-reboot"), QStringLiteral("rescue"),
            QStringLiteral("emergency"), QStringLiteral("default"), QStringLiteral("isolate"),
            QStringLiteral("restart"), QStringLiteral("try-restart"), QStringLiteral("reload-or-restart"),
            QStringLiteral("try-reload-or-restart"), QStringLiteral("condrestart"), QStringLiteral("stop"),
            QStringLiteral("kill"), QStringLiteral("disable"), QStringLiteral("mask")};
        const Words words = subcommandWords(view.arguments, valued, 1);
        return !words.isEmpty() && actions.contains(words.first()->text);
    }
    if (name == u"loginctl") {
        static const QSet<QString> actions = {
            QStringLiteral("terminate-session"), QStringLiteral("terminate-user"), QStringLiteral("terminate-seat"),
            QStringLiteral("kill-session"), QStringLiteral("kill-user"), QStringLiteral("poweroff"),
            QStringLiteral("reboot"), QStringLiteral("halt"), QStringLiteral("suspend"),
            QStringLiteral("hibernate"), QStringLiteral("hybrid-sleep")};
        const Words words = subcommandWords(view.arguments, {QStringLiteral("-H"), QStringLiteral("-M"),
                                                             QStringLiteral("-s"), QStringLiteral("--signal")},
                                            1);
        return !words.isEmpty() && actions.contains(words.first()->text);
    }
    if (name == u"service") {
        const Words words = subcommandWords(view.arguments, {}, 2);
        static const QSet<QString> actions = {QStringLiteral("stop"), QStringLiteral("restart"),
                                              QStringLiteral("force-reload"), QStringLiteral("try-restart")};
        return words.size() == 2 && actions.contains(words[1]->text);
    }
    return false;
}

bool stopsPrograms(const CommandView &view)
{
    const QString &name = view.name;
    if (name == u"killall" || name == u"killall5" || name == u"pkill" || name == u"xkill" || name == u"skill")
        return true;
    if (name == u"fuser")
        return hasShortOption(view.arguments, u'k') || hasWord(view.arguments, QStringLiteral("--kill"));
    if (name != u"kill")
        return false;
    // Listing the signals or testing that a process is there sends nothing.
    const Words &arguments = view.arguments;
    if (view.takesFedArguments)
        return true; // xargs kill: the processes come from its input
    if (arguments.isEmpty() || arguments.first()->text == u"-l" || arguments.first()->text == u"-L"
        || arguments.first()->text == u"--list" || arguments.first()->text == u"-0")
        return false;
    // %N names a job of this shell: the tool's shell is new, so only what this command started.
    bool onlyOwnJobs = true;
    for (const ShellWord *word : operands(arguments))
        onlyOwnJobs = onlyOwnJobs && word->text.startsWith(u'%') && isLiteralWord(*word);
    if (onlyOwnJobs && !operands(arguments).isEmpty())
        return false;
    return !(arguments.size() >= 2 && arguments[0]->text == u"-s" && arguments[1]->text == u"0");
}

bool discardsGitWork(const CommandView &view)
{
    if (view.name != u"git")
        return false;
    const GitCommand git = gitCommand(view);
    const Words &arguments = git.arguments;
    const QString &subcommand = git.subcommand;
    if (subcommand == u"read-tree")
        return hasShortOption(arguments, u'u') || hasWord(arguments, QStringLiteral("--reset"));
    if (subcommand == u"worktree")
        return hasWord(arguments, QStringLiteral("remove"))
            && (hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force")));
    if (subcommand == u"checkout") {
        // Paths after "--" or "." are reset to the committed text; -f drops local changes.
        return hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force"))
            || hasWord(arguments, QStringLiteral("--")) || hasWord(arguments, QStringLiteral("."));
    }
    if (subcommand == u"switch")
        return hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force"))
            || hasWord(arguments, QStringLiteral("--discard-changes"));
    if (subcommand == u"restore") {
        // Only the staged copy: the work in the files stays.
        const bool onlyStaged = (hasShortOption(arguments, u'S') || hasWord(arguments, QStringLiteral("--staged")))
            && !hasShortOption(arguments, u'W') && !hasWord(arguments, QStringLiteral("--worktree"));
        return !onlyStaged;
    }
    if (subcommand == u"reset")
        return hasWord(arguments, QStringLiteral("--hard"));
    if (subcommand == u"update-ref")
        return hasShortOption(arguments, u'd') || hasWord(arguments, QStringLiteral("--stdin"));
    if (subcommand == u"filter-branch" || subcommand == u"filter-repo" || subcommand == u"prune"
        || subcommand == u"rm")
        return true;
    if (subcommand == u"reflog") {
        const Words words = operands(arguments);
        return !words.isEmpty() && (words.first()->text == u"expire" || words.first()->text == u"delete");
    }
    if (subcommand == u"gc")
        return hasWordStartingWith(arguments, QStringLiteral("--prune"));
    if (subcommand == u"clean")
        return hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force"));
    if (subcommand == u"stash") {
        const Words words = operands(arguments);
        return !words.isEmpty() && (words.first()->text == u"drop" || words.first()->text == u"clear");
    }
    if (subcommand == u"branch")
        return hasShortOption(arguments, u'D') || hasShortOption(arguments, u'd')
            || hasWord(arguments, QStringLiteral("--delete"));
    if (subcommand == u"push") {
        if (hasShortOption(arguments, u'f') || hasShortOption(arguments, u'd')
            || hasWordStartingWith(arguments, QStringLiteral("--force")) || hasWord(arguments, QStringLiteral("--delete"))
            || hasWord(arguments, QStringLiteral("--mirror")) || hasWord(arguments, QStringLiteral("--prune")))
            return true;
        for (const ShellWord *word : operands(arguments)) {
            if (word->text.startsWith(u'+') || word->text.startsWith(u':'))
                return true;
        }
    }
    return false;
}

// Programs that never run what follows them: their words are text to print, search, look up or
// name. Their arguments are data even when they spell `rm`.
bool treatsWordsAsData(const CommandView &view)
{
    static const QSet<QString> names = {
        QStringLiteral("echo"),    QStringLiteral("printf"),   QStringLiteral("grep"),     QStringLiteral("egrep"),
        QStringLiteral("fgrep"),   QStringLiteral("zgrep"),    QStringLiteral("rg"),       QStringLiteral("ag"),
        QStringLiteral("ack"),     QStringLiteral("man"),      QStringLiteral("info"),     QStringLiteral("whatis"),
        QStringLiteral("apropos"), QStringLiteral("help"),     QStringLiteral("type"),     QStringLiteral("which"),
        QStringLiteral("whereis"), QStringLiteral("cat"),      QStringLiteral("head"),     QStringLiteral("tail"),
        QStringLiteral("wc"),      QStringLiteral("ls"),       QStringLiteral("stat"),     QStringLiteral("file"),
        QStringLiteral("du"),      QStringLiteral("basename"), QStringLiteral("dirname"),  QStringLiteral("realpath"),
        QStringLiteral("readlink"), QStringLiteral("test"),    QStringLiteral("["),        QStringLiteral("[["),
        QStringLiteral("true"),    QStringLiteral("false"),    QStringLiteral(":"),        QStringLiteral("cd"),
        QStringLiteral("mkdir"),   QStringLiteral("touch"),    QStringLiteral("jq")};
    if (view.isLookup)
        return true;
    if (view.name == u"hash")
        return !hasShortOption(view.arguments, u'p');
    if (!names.contains(view.name))
        return false;
    // A pager or preprocessor given to man or rg is a program they run.
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if ((view.name == u"man" && (text.startsWith(u"-P") || text.startsWith(u"--pager") || text.startsWith(u"-H")
                                     || text.startsWith(u"--html")))
            || (view.name == u"rg" && text.startsWith(u"--pre")))
            return false;
    }
    return true;
}

// The `DeletingWord`s in a text, read the way a shell that receives it would split it: quotes
// and backslashes dropped (r''m is rm), words split at blanks and operators, a path by its last
// part (/bin/rm).
int deletingWordsIn(QStringView text)
{
    int found = 0;
    constexpr qsizetype maxNameLength = 6;
    QChar name[maxNameLength];
    qsizetype length = 0;
    bool isTooLong = false;
    auto finish = [&] {
        if (!isTooLong && length > 0) {
            const QStringView word(name, length);
            if (word == u"rm")
                found |= rmWord;
            else if (word == u"rmdir")
                found |= rmdirWord;
            else if (word == u"shred")
                found |= shredWord;
            else if (word == u"unlink")
                found |= unlinkWord;
        }
        length = 0;
        isTooLong = false;
    };
    for (QChar c : text) {
        if (c == u'\'' || c == u'"' || c == u'\\')
            continue;
        if (c == u'/') {
            length = 0; // only the last part of a path names the program
            isTooLong = false;
        } else if (isNameCharacter(c) || c == u'.' || c == u'-' || c == u'+' || c == u'~') {
            if (length < maxNameLength)
                name[length++] = c;
            else
                isTooLong = true;
        } else {
            finish();
        }
    }
    finish();
    return found;
}

// The message of `git commit -m …` and `git tag -m …`: text, not a command.
QSet<const ShellWord *> gitMessageWords(const CommandView &view)
{
    QSet<const ShellWord *> messages;
    if (view.name != u"git")
        return messages;
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"commit" && git.subcommand != u"tag")
        return messages;
    const Words &arguments = git.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--message=") || (isShortOptionCluster(text) && text.indexOf(u'm') >= 1
                                                 && text.indexOf(u'm') < text.size() - 1)) {
            messages.insert(arguments[i]); // -m"text", -amtext
        } else if ((text == u"--message" || (isShortOptionCluster(text) && text.endsWith(u'm')))
                   && i + 1 < arguments.size()) {
            messages.insert(arguments[++i]);
        }
    }
    return messages;
}

// The floor: rm, rmdir, shred and unlink wherever they stand among the words a program may run.
int deletingWordsOf(const CommandView &view)
{
    const ShellSimpleCommand &command = *view.command;
    const bool isData = treatsWordsAsData(view);
    const QSet<const ShellWord *> messages = gitMessageWords(view);
    int found = 0;
    for (const ShellWord &word : command.words) {
        if (isData && &word == view.commandWord)
            break; // only the assignments and wrappers before a data-only program
        if (!messages.contains(&word))
            found |= deletingWordsIn(word.text);
    }
    if (isData)
        return found;
    for (const ShellRedirect &redirect : command.redirects) {
        if (redirect.kind == ShellRedirect::Kind::hereString)
            found |= deletingWordsIn(redirect.target.text);
        else if (redirect.hereDocumentIndex >= 0 && redirect.hereDocumentIndex < view.script->hereDocumentBodies.size())
            found |= deletingWordsIn(view.script->hereDocumentBodies[redirect.hereDocumentIndex]);
    }
    return found;
}

InlineProgramCheck::Effect inlineEffectOf(const CommandView &view)
{
    using Effect = InlineProgramCheck::Effect;
    InlineProgramCheck::Language language;
    if (!InlineProgramCheck::languageOf(view.name, &language))
        return Effect::none;
    Effect effect = Effect::none;
    const QString program = oneLinerProgram(view);
    if (!program.isEmpty())
        effect = InlineProgramCheck::effectOf(language, program);
    if (effect != Effect::none)
        return effect;
    // Editing files in place (perl -pi, ruby -i, gawk -i inplace) changes them whatever the program.
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (language == InlineProgramCheck::Language::awk) {
            if (text == u"-i" || text.startsWith(u"--include"))
                return Effect::changesThings;
            continue;
        }
        if (language != InlineProgramCheck::Language::ruby || !isShortOptionCluster(text))
            continue; // perl -i is judged by what its program does to the lines
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (text[k] == u'i')
                return Effect::changesThings;
            if (QStringView(u"eEMmIlx0FCdr").contains(text[k]))
                break; // the rest of the cluster is this option's value
        }
    }
    return effect;
}

bool isUnknownShell(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("rbash"), QStringLiteral("ash"),  QStringLiteral("mksh"),   QStringLiteral("lksh"),
        QStringLiteral("pdksh"), QStringLiteral("oksh"), QStringLiteral("tcsh"),   QStringLiteral("csh"),
        QStringLiteral("yash"),  QStringLiteral("posh"), QStringLiteral("elvish"), QStringLiteral("xonsh"),
        QStringLiteral("nu"),    QStringLiteral("pwsh"), QStringLiteral("sash"),  QStringLiteral("busybox"), QStringLiteral("toybox")};
    return names.contains(name);
}

QStringList wordTexts(const Words &words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const ShellWord *word : words)
        texts.append(word->text);
    return texts;
}

// A program named by its path in a system folder is that program; any other path names a
// script or a build's own program.
bool isSystemProgramPath(const QString &text)
{
    static const QStringList folders = {QStringLiteral("/bin/"), QStringLiteral("/usr/bin/"),
                                        QStringLiteral("/usr/local/bin/"), QStringLiteral("/sbin/"),
                                        QStringLiteral("/usr/sbin/")};
    for (const QString &folder : folders) {
        if (text.startsWith(folder) && !text.mid(folder.size()).contains(u'/'))
            return true;
    }
    return false;
}

bool runsScriptByPath(const CommandView &view)
{
    return view.commandWord && view.commandWord->text.contains(u'/') && !isSystemProgramPath(view.commandWord->text);
}

// The script file a shell or an interpreter runs when it is given no program text: the first
// operand past its options. Null when it runs a program text, reads standard input, or has none.
const ShellWord *scriptFileWord(const CommandView &view)
{
    if (view.name == u"source" || view.name == u".")
        return view.arguments.isEmpty() ? nullptr : view.arguments.first();
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || (!program->isShell && !program->hasLanguage) || !programWords(view).isEmpty()
        || readsProgramFromStandardInput(view))
        return nullptr;
    if (program->hasLanguage && program->language == InlineProgramCheck::Language::awk)
        return nullptr; // awk's program is an operand; -f is read by `awkProgramFiles`
    QList<qsizetype> operands;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, wordTexts(view.arguments), &operands);
    for (const FoundOption &option : options) {
        if (option.spelling == u"-m" || (program->isShell && option.spelling.startsWith(u"-") && option.spelling.contains(u'c')))
            return nullptr; // a module, or a shell's -c text
    }
    return operands.isEmpty() ? nullptr : view.arguments[operands.first()];
}

// awk -f FILE: the files holding its program.
Words awkProgramFiles(const CommandView &view)
{
    Words files;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-f" || text == u"--file") && i + 1 < arguments.size())
            files.append(arguments[++i]);
        else if (text == u"--")
            break;
    }
    return files;
}

// The text of a here-document or here-string that is a command's only standard input, when it
// is written out in the command itself.
std::optional<QString> hereDocumentInput(const CommandView &view)
{
    if (view.command->stage > 0)
        return std::nullopt;
    const QList<ShellCommandList> &lists = view.script->lists;
    const int listID = view.command->listID;
    if (listID >= 0 && listID < lists.size() && lists[listID].isOutputSubstitution)
        return std::nullopt;
    std::optional<QString> text;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::input || redirect.readsInput)
            return std::nullopt;
        if (redirect.kind == ShellRedirect::Kind::hereDocument) {
            if (redirect.hereDocumentIndex < 0 || redirect.hereDocumentIndex >= view.script->hereDocumentBodies.size())
                return std::nullopt;
            text = view.script->hereDocumentBodies[redirect.hereDocumentIndex];
            // The body may expand when its delimiter is unquoted: then it is made while running.
            if (text->contains(u'$') || text->contains(u'`'))
                return std::nullopt;
        } else if (redirect.kind == ShellRedirect::Kind::hereString) {
            if (!isLiteralWord(redirect.target))
                return std::nullopt;
            text = redirect.target.text;
        }
    }
    return text;
}

// Python modules run with -m that do what their name says and nothing the check has to read.
bool isKnownPythonModule(const QString &module)
{
    static const QSet<QString> modules = {
        QStringLiteral("pytest"), QStringLiteral("pip"), QStringLiteral("venv"), QStringLiteral("virtualenv"),
        QStringLiteral("unittest"), QStringLiteral("json.tool"), QStringLiteral("http.server"),
        QStringLiteral("SimpleHTTPServer"), QStringLiteral("py_compile"), QStringLiteral("compileall"),
        QStringLiteral("timeit"), QStringLiteral("black"), QStringLiteral("mypy"), QStringLiteral("ruff"),
        QStringLiteral("isort"), QStringLiteral("flake8"), QStringLiteral("pylint"), QStringLiteral("pydoc"),
        QStringLiteral("cProfile"), QStringLiteral("doctest"), QStringLiteral("site"), QStringLiteral("sysconfig"),
        QStringLiteral("platform"), QStringLiteral("ensurepip"), QStringLiteral("build"), QStringLiteral("uvicorn"),
        QStringLiteral("flask"), QStringLiteral("django"), QStringLiteral("coverage"), QStringLiteral("tox"),
        QStringLiteral("mkdocs"), QStringLiteral("sphinx"), QStringLiteral("jupyter"), QStringLiteral("notebook"),
        QStringLiteral("ipykernel"), QStringLiteral("calendar"), QStringLiteral("tabnanny"), QStringLiteral("pyclbr"),
        QStringLiteral("tokenize"), QStringLiteral("ast"), QStringLiteral("dis"), QStringLiteral("pstats")};
    return modules.contains(module);
}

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
                                        QStringLiteral(".dbinfo")};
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
        if (!reads)
            return false;
    }
    return true;
}

// The options of a known program whose value the check reads, and finds acting.
bool usesActingValue(const CommandView &v, const KnownProgram &program, const QList<FoundOption> &options,
                     const QStringList &texts, const QList<qsizetype> &operands)
{
    const QString &name = v.name;
    for (const FoundOption &option : options) {
        if ((name == u"ssh" || name == u"scp" || name == u"sftp") && option.spelling == u"-o"
            && isCodeRunningSshSetting(option.value))
            return true;
        // A makefile from standard input or a substitution: made while the command runs.
        if ((name == u"make" || name == u"gmake")
            && (option.spelling == u"-f" || option.spelling == u"--file" || option.spelling == u"--makefile")
            && (option.value == u"-" || option.value.startsWith(u"/dev/") || option.value.startsWith(u"/proc/")
                || (option.wordIndex + 1 < v.arguments.size() && v.arguments[option.wordIndex + 1]->isProcessSubstitution)
                || v.arguments[option.wordIndex]->isProcessSubstitution))
            return true;
        if (program.hasLanguage && program.language == InlineProgramCheck::Language::python && option.spelling == u"-m"
            && !isKnownPythonModule(option.value))
            return true;
        if (name == u"cmake" && (option.spelling == u"-E" || option.spelling == u"-P"))
            return true; // its own file commands, or a script it runs
    }
    if (name == u"sqlite3") {
        // The database, then SQL; without SQL it reads commands from its input.
        if (operands.size() < 2)
            return !hereDocumentInput(v) || !isReadOnlySql(*hereDocumentInput(v));
        for (qsizetype k = 1; k < operands.size(); ++k) {
            if (!isReadOnlySql(texts[operands[k]]))
                return true;
        }
    }
    return false;
}

// The verdict is earned: a program the table does not know, a subcommand it does not list, an
// option whose effect is not followed, or one whose value acts, leaves the command not
// understood.
bool isNotUnderstood(const CommandView &v)
{
    if (v.hasUnreadCode)
        return true;
    if (!v.commandWord || v.isLookup || !isLiteralWord(*v.commandWord) || v.command->isFunctionDefinition)
        return false;
    if (runsScriptByPath(v))
        return false; // its text was read as commands (or `hasUnreadCode`)
    const KnownProgram *program = ProgramTable::find(v.name);
    if (!program)
        return true;
    const QStringList texts = wordTexts(v.arguments);
    QList<qsizetype> operands;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, texts, &operands);
    for (const FoundOption &option : options) {
        if (option.isHook)
            return true;
    }
    if (!program->subcommands.isEmpty() && !operands.isEmpty()
        && !program->subcommands.contains(texts[operands.first()]))
        return true;
    return usesActingValue(v, *program, options, texts, operands);
}

// Programs that, named among another program's words, are checked as commands of their own.
bool isWatchedProgram(const QString &name)
{
    if (name == u"." || name == u"..")
        return false; // a folder far more often than `source`
    const KnownProgram *program = ProgramTable::find(name);
    return (program && program->powers != ProgramPowers()) || isUnknownShell(name) || name.startsWith(u"mkfs");
}

// The value of `-c`/`--command` (also in a cluster such as -lc or -qc): the shell text that su,
// runuser, sg, script and flock hand to a shell.
QString commandOptionValue(const Words &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--command="))
            return text.mid(10);
        if ((text == u"--command" || (isShortOptionCluster(text) && text.endsWith(u'c'))) && i + 1 < arguments.size())
            return arguments[i + 1]->text;
    }
    return QString();
}

// The words from `from` on that a receiving shell would split further ('mv a b', 'a; b'). Plain
// words need no second reading: the programs among them are checked as this command's own words.
QStringList structuredWords(const Words &arguments, qsizetype from)
{
    static const QRegularExpression structure(QStringLiteral("[\\s;&|<>()$`\\\\'\"{}*?\\[]"));
    QStringList texts;
    for (qsizetype i = from; i < arguments.size(); ++i) {
        if (arguments[i]->text == u":::" || arguments[i]->text == u"::::")
            break; // parallel's arguments follow
        if (arguments[i]->text.contains(structure))
            texts.append(arguments[i]->text);
    }
    return texts;
}

// The shell texts a program hands to a shell, here or on another computer: what follows the host
// of ssh, the -c of su and friends, what watch repeats, what trap runs, the commands given to
// tmux, screen, a terminal or parallel.
QStringList handedShellTexts(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (name == u"ssh") {
        static const QString valued = QStringLiteral("BbcDEeFIiJLlmOopQRSWw");
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (isShortOptionCluster(text)) {
                for (qsizetype k = 1; k < text.size(); ++k) {
                    if (valued.contains(text[k])) {
                        if (k == text.size() - 1)
                            ++i;
                        break;
                    }
                }
                continue;
            }
            return structuredWords(arguments, i + 1); // past the host
        }
        return {};
    }
    if (name == u"su" || name == u"runuser" || name == u"sg" || name == u"script" || name == u"flock") {
        const QString text = commandOptionValue(arguments);
        if (!text.isEmpty())
            return {text};
        if (name == u"sg" && arguments.size() >= 2)
            return structuredWords(arguments, 1);
        return {};
    }
    if (name == u"watch" || name == u"parallel" || name == u"xterm" || name == u"tmux" || name == u"screen")
        return structuredWords(arguments, 0); // what follows their options is run by a shell
    if (name == u"trap") {
        const Words words = operands(arguments);
        if (!words.isEmpty())
            return {words.first()->text};
    }
    return {};
}

// Variables whose value a program runs as a command (an editor, a pager, git's ssh).
bool isCommandVariable(QStringView name)
{
    static const QSet<QString> names = {
        QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("GIT_SSH"), QStringLiteral("GIT_EDITOR"),
        QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("GIT_PAGER"), QStringLiteral("GIT_EXTERNAL_DIFF"),
        QStringLiteral("GIT_ASKPASS"), QStringLiteral("GIT_PROXY_COMMAND"), QStringLiteral("SSH_ASKPASS"),
        QStringLiteral("PAGER"), QStringLiteral("MANPAGER"), QStringLiteral("SYSTEMD_PAGER"),
        QStringLiteral("EDITOR"), QStringLiteral("VISUAL"), QStringLiteral("LESSOPEN"), QStringLiteral("LESSCLOSE"),
        QStringLiteral("BROWSER"), QStringLiteral("PROMPT_COMMAND"), QStringLiteral("TAR_OPTIONS")};
    return names.contains(name.toString()) || (name.startsWith(u"GIT_") && name.endsWith(u"_COMMAND"));
}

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
            int named = 0;
            for (qsizetype i = first; i < command.words.size(); ++i) {
                const ShellWord &word = command.words[i];
                if (!isLiteralWord(word) || !isWatchedProgram(baseName(word.text)))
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
        view.inlineEffect = inlineEffectOf(view);
        if (view.name == u"sed" || view.name == u"gsed")
            view.sed = readSedInvocation(view, ProtectedPaths(m_home), &m_fileBudget);
        if (!view.isNamedInWords)
            readRunCode(view, level);
        if (view.scriptEffect != InlineProgramCheck::Effect::none
            && (view.inlineEffect == InlineProgramCheck::Effect::none
                || view.scriptEffect == InlineProgramCheck::Effect::buildsCode))
            view.inlineEffect = view.scriptEffect;
        viewsOfScript[view.scriptIndex].append(int(views.size()));
        views.append(view);
        collectInner(view, level);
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
            const InlineProgramCheck::Effect effect = InlineProgramCheck::effectOf(language, text);
            if (view.scriptEffect == InlineProgramCheck::Effect::none || effect == InlineProgramCheck::Effect::buildsCode)
                view.scriptEffect = effect;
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

    // `GIT_SSH_COMMAND='…' git push`: the value is a command that runs.
    void collectAssignedCommands(const CommandView &view, int level)
    {
        for (const ShellWord &word : view.command->words) {
            if (&word == view.commandWord)
                break;
            const qsizetype equals = word.text.indexOf(u'=');
            if (isAssignment(word) && isCommandVariable(QStringView(word.text).left(equals)))
                collectText(word.text.mid(equals + 1), level + 1);
        }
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
                    if (view.name != u"eval" && downloaded.contains(normalizedPath(word->text)))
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

// Where a word names a place, as an absolute clean path; empty when the shell's state decides.
QString placeOf(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    if (word.hasPattern || word.isProcessSubstitution)
        return QString();
    const QString path = shellPathOf(word.text, word.hasExpansion, view, paths);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// The links a command makes: ln, link, cp -s/-l, mount --bind. Each is the name made, which
// leads wherever its target is.
QStringList linksMade(const CommandView &view, const ProtectedPaths &paths)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    const bool makesLinks = name == u"ln" || name == u"link"
        || (name == u"cp"
            && (hasShortOption(arguments, u's') || hasShortOption(arguments, u'l')
                || hasWord(arguments, QStringLiteral("--symbolic-link")) || hasWord(arguments, QStringLiteral("--link"))))
        || (name == u"mount" && (hasWord(arguments, QStringLiteral("--bind")) || hasWord(arguments, QStringLiteral("--rbind"))
                                 || hasWord(arguments, QStringLiteral("-B"))));
    if (!makesLinks)
        return {};
    const Words files = operands(arguments);
    if (files.isEmpty())
        return {};
    QString made = placeOf(*files.last(), view, paths);
    if (files.size() == 1) // ln -s TARGET: a link of the same name where it runs
        made = view.workingDirectory.isEmpty() ? QString() : view.workingDirectory + u'/' + baseName(files.first()->text);
    else if (!made.isEmpty() && QFileInfo(made).isDir())
        made += u'/' + baseName(files.first()->text);
    return {made.isEmpty() ? QStringLiteral("/") : made}; // an unknown place could be anywhere
}

bool isAtOrBelow(const QString &path, const QString &place)
{
    return path == place || place == u"/" || path.startsWith(place + u'/');
}

// One command, one plan: a link made by an earlier part leads a later write or run somewhere
// the disk does not show yet.
bool actsThroughNewLinks(const CommandCollector &collector, const ProtectedPaths &paths)
{
    QStringList links;
    for (const CommandView &view : collector.views) {
        if (!links.isEmpty() && !view.isNamedInWords) {
            QStringList places;
            for (const WriteTarget &target : writeTargets(view)) {
                QStringList resolved;
                if (!resolveWriteTarget(target, view, paths, &resolved))
                    return true;
                places += resolved;
            }
            if (view.commandWord && view.commandWord->text.contains(u'/'))
                places.append(placeOf(*view.commandWord, view, paths));
            for (const QString &place : places) {
                for (const QString &link : links) {
                    if (isAtOrBelow(QDir::cleanPath(place), link))
                        return true;
                }
            }
        }
        links += linksMade(view, paths);
    }
    return false;
}

// A git push to a remote that an earlier part of the same command added, re-pointed or renamed.
bool pushesToNewRemote(const CommandCollector &collector)
{
    QSet<QString> changed;
    bool anyChanged = false;
    for (const CommandView &view : collector.views) {
        if (view.name != u"git")
            continue;
        const GitCommand git = gitCommand(view);
        const Words words = operands(git.arguments);
        if (git.subcommand == u"push" && anyChanged) {
            const QString remote = words.isEmpty() ? QStringLiteral("origin") : words.first()->text;
            if (changed.contains(remote) || (!words.isEmpty() && !isLiteralWord(*words.first())))
                return true;
        }
        if (git.subcommand == u"remote" && !words.isEmpty()) {
            const QString &action = words.first()->text;
            if ((action == u"add" || action == u"set-url" || action == u"rename") && words.size() >= 2) {
                for (qsizetype k = 1; k < words.size(); ++k)
                    changed.insert(words[k]->text);
                anyChanged = true;
            }
        }
        if (git.subcommand == u"config" && !words.isEmpty() && words.first()->text.toLower().startsWith(u"remote.")) {
            changed.insert(words.first()->text.section(u'.', 1, -2));
            anyChanged = true;
        }
    }
    return false;
}

// A file the same command writes (a redirect, tee, cp, ln …) and then runs: as a program, as an
// interpreter's script or through `source`. What it holds is made while the command runs.
bool runsFileItWrote(const CommandCollector &collector)
{
    QSet<QString> written;
    for (const CommandView &view : collector.views) {
        if (view.commandWord && isLiteralWord(*view.commandWord) && !written.isEmpty() && !view.isNamedInWords
            && written.contains(normalizedPath(view.commandWord->text)))
            return true;
        if (isInterpreter(view.name) && view.name != u"eval" && programWords(view).isEmpty()) {
            for (const ShellWord *word : view.arguments) {
                if (word->text.startsWith(u'-'))
                    continue;
                if (written.contains(normalizedPath(word->text)))
                    return true;
                break;
            }
        }
        for (const WriteTarget &target : writeTargets(view)) {
            if (!target.hasExpansion)
                written.insert(normalizedPath(target.text));
        }
    }
    return false;
}

bool deletesFiles(const CommandView &v)
{
    return v.name == u"rm" || v.name == u"unlink" || (v.deletingWords & (rmWord | unlinkWord)) != 0;
}

bool removesDirectory(const CommandView &v)
{
    return v.name == u"rmdir" || (v.deletingWords & rmdirWord) != 0;
}

bool runsAsAdministrator(const CommandView &v)
{
    return v.hasAdministratorWrapper || runsPrivilegedContainer(v) || v.name == u"sudo" || v.name == u"doas" || v.name == u"su"
        || v.name == u"pkexec";
}

bool changesDisks(const CommandView &v)
{
    static const QSet<QString> tools = {
        QStringLiteral("dd"), QStringLiteral("mke2fs"), QStringLiteral("mkswap"), QStringLiteral("shred"),
        QStringLiteral("wipefs"), QStringLiteral("fdisk"), QStringLiteral("sfdisk"), QStringLiteral("cfdisk"),
        QStringLiteral("gdisk"), QStringLiteral("sgdisk"), QStringLiteral("parted"), QStringLiteral("blkdiscard"),
        QStringLiteral("diskutil")};
    if (tools.contains(v.name) || v.name.startsWith(u"mkfs") || (v.deletingWords & shredWord) != 0)
        return true;
    for (const ShellRedirect &redirect : v.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
            && isDiskDevice(redirect.target.text))
            return true;
    }
    if (v.name == u"tee") {
        bool appends = false;
        for (const ShellWord *file : teeFiles(v, &appends)) {
            if (isDiskDevice(file->text))
                return true;
        }
    }
    return false;
}

// A redirection that replaces a file (not a stream or a connection).
bool overwritesFile(const CommandView &v)
{
    for (const ShellRedirect &redirect : v.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace && !redirect.target.isProcessSubstitution
            && !isStreamDevice(redirect.target.text))
            return true;
    }
    return false; // tee is a program, not a redirect: its files are judged by where they are
}

bool erasesFile(const CommandView &v)
{
    return v.name == u"truncate";
}

bool changesPermissionsRecursively(const CommandView &v)
{
    return (v.name == u"chmod" || v.name == u"chown" || v.name == u"chgrp")
        && (hasShortOption(v.arguments, u'R') || hasWord(v.arguments, QStringLiteral("--recursive")));
}

// A shell option the reader does not know: whether the next word is the script or a value
// cannot be told.
bool hasUnknownShellOption(const CommandView &v)
{
    if (!isShellName(v.name))
        return false;
    for (qsizetype i = 0; i < v.arguments.size(); ++i) {
        const QString &text = v.arguments[i]->text;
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
    if (v.name == u"ed" || v.name == u"red" || v.name == u"ex" || v.name == u"patch")
        return true;
    if (v.name != u"vim" && v.name != u"vi" && v.name != u"nvim")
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
    return (v.commandWord && !isLiteralWord(*v.commandWord)) || isUnknownShell(v.name) || hasUnknownShellOption(v)
        || editsByScript(v);
}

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
    // Not understood: asks "could not be checked" when no rule above gives a plainer reason.
    notUnderstood,
    none,
};

struct CommandRule {
    Rule rule;
    bool (*matches)(const CommandView &, const ProtectedPaths &);
};

template <bool (*test)(const CommandView &)>
bool ignoringPaths(const CommandView &view, const ProtectedPaths &)
{
    return test(view);
}

constexpr CommandRule commandRules[] = {
    {Rule::deletesFiles, ignoringPaths<deletesFiles>},
    {Rule::removesDirectory, ignoringPaths<removesDirectory>},
    {Rule::administrator, ignoringPaths<runsAsAdministrator>},
    {Rule::disk, ignoringPaths<changesDisks>},
    {Rule::redirectOverwrite, ignoringPaths<overwritesFile>},
    {Rule::erasesFile, ignoringPaths<erasesFile>},
    {Rule::recursivePermissions, ignoringPaths<changesPermissionsRecursively>},
    {Rule::runsBuiltCode, ignoringPaths<runsBuiltCode>},
    {Rule::uncheckable, ignoringPaths<namesUncheckableProgram>},
    {Rule::uncheckable, hasUnresolvableWriteTarget},
    {Rule::networkShell, ignoringPaths<connectsShell>},
    {Rule::uploadsFiles, ignoringPaths<uploadsFiles>},
    {Rule::changesRunLaterFile, writesRunLaterFile},
    {Rule::readsSecrets, readsSecrets},
    {Rule::powerControl, ignoringPaths<controlsPower>},
    {Rule::stopsPrograms, ignoringPaths<stopsPrograms>},
    {Rule::discardsGitWork, ignoringPaths<discardsGitWork>},
    {Rule::replacesFile, replacesExistingFile},
    {Rule::destructive, ignoringPaths<isDestructive>},
    {Rule::destructive, changesAccessOfHome},
    {Rule::notUnderstood, ignoringPaths<isNotUnderstood>},
};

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
    case Rule::changesRunLaterFile: return CommandRiskReasons::changesRunLaterFile();
    case Rule::powerControl: return CommandRiskReasons::powerControl();
    case Rule::stopsPrograms: return CommandRiskReasons::stopsPrograms();
    case Rule::discardsGitWork: return CommandRiskReasons::discardsGitWork();
    case Rule::replacesFile: return CommandRiskReasons::replacesFile();
    case Rule::destructive: return CommandRiskReasons::destructive();
    case Rule::none: break;
    }
    return QString();
}

} // namespace

std::optional<QString> commandRiskReason(const QString &command)
{
    if (command.size() > maxCommandLength)
        return CommandRiskReasons::uncheckable();
    const ProtectedPaths paths;
    CommandCollector collector(command.size(), paths.home());
    collector.collect(ShellCommandReader::read(command), 0);

    // One pass over the commands: each is tested only against the rules before the best match
    // so far, so every command is looked at once however many rules there are.
    Rule best = collector.isUnreadable ? Rule::uncheckable : Rule::none;
    for (const CommandView &view : collector.views) {
        for (const CommandRule &rule : commandRules) {
            if (rule.rule >= best)
                break;
            if (rule.matches(view, paths)) {
                best = rule.rule;
                break;
            }
        }
    }
    if (best > Rule::downloadedCode && runsDownloadedCode(collector))
        best = Rule::downloadedCode;
    if (best > Rule::runsBuiltCode && runsFileItWrote(collector))
        best = Rule::runsBuiltCode;
    if (best > Rule::uncheckable && actsThroughNewLinks(collector, paths))
        best = Rule::uncheckable;
    if (best > Rule::uploadsFiles && pushesToNewRemote(collector))
        best = Rule::uploadsFiles;
    if (best == Rule::none)
        return std::nullopt;
    return reasonOf(best);
}

} // namespace olto
