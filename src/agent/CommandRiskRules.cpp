#include "agent/CommandRiskRules.h"

#include "agent/ProtectedPaths.h"
#include "agent/ShellCommandReader.h"

#include <QHash>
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
} // namespace CommandRiskReasons

namespace {

using Words = QList<const ShellWord *>;

// `-c` and `eval` texts are read again as commands, this many levels deep at most.
constexpr int maxScriptLevel = 3;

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
    };
    return table;
}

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

CommandView viewOf(const ShellScript &script, const ShellSimpleCommand &command)
{
    CommandView view;
    view.script = &script;
    view.command = &command;
    const QList<ShellWord> &words = command.words;
    qsizetype i = 0;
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
        if (word.text == u"sudo" || word.text == u"doas")
            view.hasAdministratorWrapper = true;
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

// "python3.11", "lua5.4": a name and a version made of digits and dots.
bool isVersioned(const QString &name, QLatin1StringView base)
{
    if (!name.startsWith(base))
        return false;
    for (qsizetype i = base.size(); i < name.size(); ++i) {
        if (!name[i].isDigit() && name[i] != u'.')
            return false;
    }
    return true;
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
        if (isShell && isShellOptionWithValue(text)) {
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

bool programRunsCommands(const QString &program)
{
    static const QStringList markers = {QStringLiteral("system("), QStringLiteral("os.system"),
                                        QStringLiteral("subprocess"), QStringLiteral("unlink"),
                                        QStringLiteral("rmtree"), QStringLiteral("remove("), QStringLiteral("exec")};
    for (const QString &marker : markers) {
        if (program.contains(marker))
            return true;
    }
    return false;
}

// The words an interpreter runs as its program text: `-c` of a shell or python, `-e` of perl,
// ruby, node or lua, `-r` of php.
Words programWords(const CommandView &view)
{
    Words words;
    const Words &arguments = view.arguments;
    const QString &name = view.name;
    if (isShellName(name)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (isShellOptionWithValue(text)) {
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
                    words.append(arguments[k]);
                    break;
                }
            }
            break;
        }
        return words;
    }
    QStringList options;
    if (isVersioned(name, QLatin1StringView("python")))
        options = {QStringLiteral("-c")};
    else if (name == u"perl")
        options = {QStringLiteral("-e"), QStringLiteral("-E")};
    else if (name == u"ruby" || isVersioned(name, QLatin1StringView("lua")) || name == u"luajit")
        options = {QStringLiteral("-e")};
    else if (name == u"node" || name == u"nodejs")
        options = {QStringLiteral("-e"), QStringLiteral("--eval"), QStringLiteral("-p"), QStringLiteral("--print")};
    else if (name == u"php")
        options = {QStringLiteral("-r")};
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (options.contains(arguments[i]->text))
            words.append(arguments[++i]);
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
    for (const ShellWord *word : programWords(view))
        program += word->text + u'\n';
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

bool isDestructive(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.command->isFunctionDefinition || name == u"function")
        return true;
    if (name == u"find") {
        if (hasWord(arguments, QStringLiteral("-delete")))
            return true;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-exec" || text == u"-execdir" || text == u"-ok" || text == u"-okdir") {
                static const QSet<QString> deleters = {QStringLiteral("rm"), QStringLiteral("rmdir"),
                                                       QStringLiteral("unlink"), QStringLiteral("shred")};
                if (deleters.contains(baseName(arguments[i + 1]->text)))
                    return true;
            }
        }
        return false;
    }
    if (name == u"mv")
        return true;
    if (name == u"cp" || name == u"ln" || name == u"install" || name == u"rsync") {
        const Words files = operands(arguments);
        for (qsizetype i = 0; i + 1 < files.size(); ++i) {
            if (files[i]->text.startsWith(u"/dev/"))
                return true;
        }
        if (name == u"rsync")
            return hasWordStartingWith(arguments, QStringLiteral("--delete"));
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
    const QString program = oneLinerProgram(view);
    return !program.isEmpty() && programRunsCommands(program);
}

bool isFedStandardInput(const CommandView &view)
{
    if (view.command->stage > 0)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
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

// An interpreter or `eval`, `source` and `alias` running code that is made or received while the
// command runs, so nothing can read it first.
bool runsBuiltCode(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.splitsString)
        return true;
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
    if (readsProgramFromStandardInput(view) && isFedStandardInput(view))
        return true;
    const Words program = programWords(view);
    for (const ShellWord *word : program) {
        if (word->hasExpansion)
            return true;
    }
    if (program.isEmpty()) {
        // The script file: the first word that is not an option.
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u'-') && !word->hasExpansion && word->text != u"-")
                continue;
            return word->isProcessSubstitution || !isPlainPathWord(*word) || word->text.startsWith(u"/dev/fd/");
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

bool uploadsFiles(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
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
            if (option == u"--data-urlencode" && value.contains(u'@'))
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
};

QList<WriteTarget> writeTargets(const CommandView &view)
{
    QList<WriteTarget> targets;
    auto add = [&targets](const ShellWord *word) { targets.append({word->text, word->hasExpansion}); };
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
        if (!hasTarget && files.size() >= 2)
            add(files.last());
    } else if (name == u"mv") {
        for (const ShellWord *file : operands(arguments))
            add(file); // moving a file away changes its place too
    } else if (name == u"sed" || name == u"gsed") {
        bool inPlace = false;
        bool hasScriptOption = false;
        for (const ShellWord *word : arguments) {
            const QString &text = word->text;
            if (text.startsWith(u"--in-place") || (isShortOptionCluster(text) && text.contains(u'i')))
                inPlace = true;
            if (text == u"-e" || text == u"-f" || text.startsWith(u"--expression") || text.startsWith(u"--file"))
                hasScriptOption = true;
        }
        if (inPlace) {
            const Words files = operands(arguments);
            for (qsizetype i = hasScriptOption ? 0 : 1; i < files.size(); ++i)
                add(files[i]);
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
            targets.append({file, file.contains(u'$')});
    }
    return targets;
}

bool writesRunLaterFile(const CommandView &view, const ProtectedPaths &paths)
{
    for (const WriteTarget &target : writeTargets(view)) {
        const QString path = paths.shellTargetPath(target.text, target.hasExpansion);
        if (!path.isEmpty() && paths.isRunLaterPath(path))
            return true;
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
    if (powerCommands.contains(name))
        return true;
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
    if (arguments.isEmpty() || arguments.first()->text == u"-l" || arguments.first()->text == u"-L"
        || arguments.first()->text == u"--list" || arguments.first()->text == u"-0")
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

// Every simple command of the text, with the texts handed to `<shell> -c` and `eval` and the
// commands of `find -exec` read as commands too.
class CommandCollector {
public:
    std::deque<ShellScript> scripts; // stable addresses for the views
    QList<CommandView> views;
    QList<QList<int>> viewsOfScript; // indexes into `views`, by script
    bool isUnreadable = false;

    void collect(ShellScript script, int level)
    {
        scripts.push_back(std::move(script));
        const ShellScript &added = scripts.back();
        const int scriptIndex = int(scripts.size()) - 1;
        viewsOfScript.append(QList<int>());
        if (added.isUnreadable)
            isUnreadable = true;
        for (const ShellSimpleCommand &command : added.commands) {
            CommandView view = viewOf(added, command);
            view.scriptIndex = scriptIndex;
            viewsOfScript[scriptIndex].append(int(views.size()));
            views.append(view);
            if (level < maxScriptLevel)
                collectInner(view, level);
        }
    }

private:
    void collectInner(const CommandView &view, int level)
    {
        const Words &arguments = view.arguments;
        if (isShellName(view.name)) {
            for (const ShellWord *program : programWords(view)) {
                if (program->innerListIDs.isEmpty())
                    collect(ShellCommandReader::read(program->text), level + 1);
            }
        } else if (view.name == u"eval" && !arguments.isEmpty()) {
            QString text;
            for (const ShellWord *word : arguments) {
                if (!word->innerListIDs.isEmpty())
                    return;
                text += word->text + u' ';
            }
            collect(ShellCommandReader::read(text), level + 1);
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

bool deletesFiles(const CommandView &v)
{
    return v.name == u"rm";
}

bool removesDirectory(const CommandView &v)
{
    return v.name == u"rmdir";
}

bool runsAsAdministrator(const CommandView &v)
{
    return v.hasAdministratorWrapper || v.name == u"sudo" || v.name == u"doas" || v.name == u"su"
        || v.name == u"pkexec";
}

bool changesDisks(const CommandView &v)
{
    static const QSet<QString> tools = {
        QStringLiteral("dd"), QStringLiteral("mke2fs"), QStringLiteral("mkswap"), QStringLiteral("shred"),
        QStringLiteral("wipefs"), QStringLiteral("fdisk"), QStringLiteral("sfdisk"), QStringLiteral("cfdisk"),
        QStringLiteral("gdisk"), QStringLiteral("sgdisk"), QStringLiteral("parted"), QStringLiteral("blkdiscard"),
        QStringLiteral("diskutil")};
    if (tools.contains(v.name) || v.name.startsWith(u"mkfs"))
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

// A redirection or tee that replaces a file (not a stream or a connection).
bool overwritesFile(const CommandView &v)
{
    for (const ShellRedirect &redirect : v.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace && !redirect.target.isProcessSubstitution
            && !isStreamDevice(redirect.target.text))
            return true;
    }
    if (v.name == u"tee") {
        bool appends = false;
        const Words files = teeFiles(v, &appends);
        if (!appends) {
            for (const ShellWord *file : files) {
                if (!isStreamDevice(file->text) && !file->isProcessSubstitution)
                    return true;
            }
        }
    }
    return false;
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

// A program that only the shell's state names: an expansion or a pattern as the command word.
bool namesUncheckableProgram(const CommandView &v)
{
    return v.commandWord && !isLiteralWord(*v.commandWord);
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
    powerControl,
    stopsPrograms,
    discardsGitWork,
    destructive,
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
    {Rule::networkShell, ignoringPaths<connectsShell>},
    {Rule::uploadsFiles, ignoringPaths<uploadsFiles>},
    {Rule::changesRunLaterFile, writesRunLaterFile},
    {Rule::powerControl, ignoringPaths<controlsPower>},
    {Rule::stopsPrograms, ignoringPaths<stopsPrograms>},
    {Rule::discardsGitWork, ignoringPaths<discardsGitWork>},
    {Rule::destructive, ignoringPaths<isDestructive>},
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
    case Rule::uncheckable: return CommandRiskReasons::uncheckable();
    case Rule::networkShell: return CommandRiskReasons::networkShell();
    case Rule::uploadsFiles: return CommandRiskReasons::uploadsFiles();
    case Rule::changesRunLaterFile: return CommandRiskReasons::changesRunLaterFile();
    case Rule::powerControl: return CommandRiskReasons::powerControl();
    case Rule::stopsPrograms: return CommandRiskReasons::stopsPrograms();
    case Rule::discardsGitWork: return CommandRiskReasons::discardsGitWork();
    case Rule::destructive: return CommandRiskReasons::destructive();
    case Rule::none: break;
    }
    return QString();
}

} // namespace

std::optional<QString> commandRiskReason(const QString &command)
{
    CommandCollector collector;
    collector.collect(ShellCommandReader::read(command), 0);

    // One pass over the commands: each is tested only against the rules before the best match
    // so far, so every command is looked at once however many rules there are.
    Rule best = collector.isUnreadable ? Rule::uncheckable : Rule::none;
    const ProtectedPaths paths;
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
    if (best == Rule::none)
        return std::nullopt;
    return reasonOf(best);
}

} // namespace olto
