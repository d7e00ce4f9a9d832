#include "agent/CommandRiskRules.h"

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
} // namespace CommandRiskReasons

namespace {

using Words = QList<const ShellWord *>;

// `-c` and `eval` texts are read again as commands, this many levels deep at most.
constexpr int maxScriptLevel = 3;

// A simple command as it runs: past assignments, reserved words and wrappers.
struct CommandView {
    const ShellScript *script = nullptr;
    const ShellSimpleCommand *command = nullptr;
    const ShellWord *commandWord = nullptr; // null when the command has none
    QString name;                           // the command word without its directory
    Words arguments;                        // the words after the command word
    bool hasAdministratorWrapper = false;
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
        if (word.isFirstCharQuoted || word.hasExpansion)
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
        if (!view.commandWord->isOnlyExpansion)
            view.name = baseName(view.commandWord->text);
        for (qsizetype k = i + 1; k < words.size(); ++k)
            view.arguments.append(&words[k]);
    }
    return view;
}

bool isShortCluster(const QString &text)
{
    return text.size() >= 2 && text[0] == u'-' && text[1] != u'-';
}

bool hasShortOption(const Words &arguments, QChar letter)
{
    for (const ShellWord *word : arguments) {
        if (isShortCluster(word->text) && word->text.contains(letter))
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

bool isProgramInterpreter(const QString &name)
{
    static const QSet<QString> names = {QStringLiteral("python"), QStringLiteral("python2"),
                                        QStringLiteral("python3"), QStringLiteral("perl"), QStringLiteral("ruby"),
                                        QStringLiteral("node"), QStringLiteral("nodejs"), QStringLiteral("php")};
    if (isShellName(name) || names.contains(name))
        return true;
    // python3.N
    if (!name.startsWith(u"python3.") || name.size() == 8)
        return false;
    for (qsizetype i = 8; i < name.size(); ++i) {
        if (!name[i].isDigit())
            return false;
    }
    return true;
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

// Whether an interpreter takes its program from standard input (and so runs what is piped in).
bool readsProgramFromStandardInput(const CommandView &view)
{
    if (view.name == u"eval")
        return false;
    if (view.name == u"source" || view.name == u".")
        return !view.arguments.isEmpty() && isStandardInputPath(view.arguments.first()->text);
    const bool isShell = isShellName(view.name);
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (isStandardInputPath(text))
            return true;
        if (text == u"--")
            return false; // the next word is the script
        if (!text.startsWith(u'-'))
            return false; // a script file
        if (isShell && isShortCluster(text)) {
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
        } else if (!isAfterDashes && isShortCluster(text)) {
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
        if (text == outputLong || (isShortCluster(text) && text.endsWith(outputLetter))) {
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
                              || (isShortCluster(text) && text.contains(u'O')))) {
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
    QString programOption;
    if (isProgramInterpreter(name) && name.startsWith(u"python"))
        programOption = QStringLiteral("c");
    else if (name == u"perl")
        programOption = QStringLiteral("eE");
    else if (name == u"ruby" || name == u"node" || name == u"nodejs")
        programOption = QStringLiteral("e");
    else
        return QString();
    QString program;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        const bool isOption = (isShortCluster(text) && text.size() == 2 && programOption.contains(text[1]))
            || ((name == u"node" || name == u"nodejs") && text == u"--eval");
        if (isOption && i + 1 < arguments.size())
            program += arguments[i + 1]->text + u'\n';
    }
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
    if (name == u"git") {
        const GitCommand git = gitCommand(view);
        if (git.subcommand == u"clean")
            return hasShortOption(git.arguments, u'f') || hasWord(git.arguments, QStringLiteral("--force"));
        if (git.subcommand == u"reset")
            return hasWord(git.arguments, QStringLiteral("--hard"));
        if (git.subcommand == u"push") {
            if (hasShortOption(git.arguments, u'f') || hasWordStartingWith(git.arguments, QStringLiteral("--force")))
                return true;
            for (const ShellWord *word : operands(git.arguments)) {
                if (word->text.startsWith(u'+'))
                    return true;
            }
            return false;
        }
        if (git.subcommand == u"branch")
            return hasShortOption(git.arguments, u'D');
        return false;
    }
    if (name == u"mv" || name == u"killall" || name == u"pkill")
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
    if (name == u"kill") {
        bool isSignalRead = false;
        bool isAfterDashes = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (!isAfterDashes && text == u"--") {
                isAfterDashes = true;
                continue;
            }
            const bool looksNegative = text.size() >= 2 && text[0] == u'-' && text[1].isDigit();
            if (!isAfterDashes && !isSignalRead && text.startsWith(u'-')) {
                isSignalRead = true; // the first option names the signal
                if (text == u"-s" || text == u"-n")
                    ++i;
                continue;
            }
            if (looksNegative)
                return true;
        }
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
    if (name == u"systemctl") {
        static const QSet<QString> stops = {QStringLiteral("stop"), QStringLiteral("disable"), QStringLiteral("mask"),
                                            QStringLiteral("kill")};
        return stops.contains(first);
    }
    if (name == u"iptables" || name == u"ip6tables")
        return hasWord(arguments, QStringLiteral("-F")) || hasWord(arguments, QStringLiteral("--flush"));
    if (name == u"nft")
        return first == u"flush";
    const QString program = oneLinerProgram(view);
    return !program.isEmpty() && programRunsCommands(program);
}

// Every simple command of the text, with the texts handed to `<shell> -c` and `eval` and the
// commands of `find -exec` read as commands too.
class CommandCollector {
public:
    std::deque<ShellScript> scripts; // stable addresses for the views
    QList<CommandView> views;
    bool isUnreadable = false;

    void collect(ShellScript script, int level)
    {
        scripts.push_back(std::move(script));
        const ShellScript &added = scripts.back();
        if (added.isUnreadable)
            isUnreadable = true;
        views.reserve(views.size() + added.commands.size());
        for (const ShellSimpleCommand &command : added.commands) {
            CommandView view = viewOf(added, command);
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
            for (qsizetype i = 0; i < arguments.size(); ++i) {
                const QString &text = arguments[i]->text;
                if (!isShortCluster(text) || !text.contains(u'c'))
                    continue;
                // The script is the first word that is not an option.
                for (qsizetype k = i + 1; k < arguments.size(); ++k) {
                    if (arguments[k]->text.startsWith(u'-'))
                        continue;
                    if (arguments[k]->innerListIDs.isEmpty())
                        collect(ShellCommandReader::read(arguments[k]->text), level + 1);
                    break;
                }
                break;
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
QList<bool> listsRunningDownloader(const ShellScript &script, const QList<CommandView> &views)
{
    QList<bool> marked(script.lists.size(), false);
    for (const CommandView &view : views) {
        if (view.script != &script || !isDownloader(view))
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
    for (const ShellScript &script : collector.scripts) {
        const QList<bool> marked = listsRunningDownloader(script, collector.views);
        QHash<int, int> firstDownloaderStage; // pipeline → stage
        QSet<QString> downloaded;
        for (const CommandView &view : collector.views) {
            if (view.script != &script)
                continue;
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

bool startsWithWord(const QString &text, QLatin1StringView word)
{
    return text.startsWith(word);
}

} // namespace

std::optional<QString> commandRiskReason(const QString &command)
{
    const QString lower = command.toLower();
    // A leading blank no longer hides the start of the command.
    qsizetype start = 0;
    while (start < lower.size() && (lower[start] == u' ' || lower[start] == u'\t' || lower[start] == u'\n'))
        ++start;
    const QString lowerStart = lower.mid(start);

    CommandCollector collector;
    collector.collect(ShellCommandReader::read(command), 0);
    const QList<CommandView> &views = collector.views;
    auto any = [&views](auto &&test) {
        for (const CommandView &view : views) {
            if (test(view))
                return true;
        }
        return false;
    };

    // 1. delete
    if (lower.contains(QLatin1String("rm ")) || lower.contains(QLatin1String("rm\t"))
        || any([](const CommandView &v) { return v.name == u"rm"; }))
        return CommandRiskReasons::deletesFiles();
    // 2. directory
    if (lower.contains(QLatin1String("rmdir ")) || any([](const CommandView &v) { return v.name == u"rmdir"; }))
        return CommandRiskReasons::removesDirectory();
    // 3. administrator
    if (startsWithWord(lowerStart, QLatin1StringView("sudo ")) || lower.contains(QLatin1String("; sudo "))
        || lower.contains(QLatin1String("&& sudo ")) || any([](const CommandView &v) {
               return v.hasAdministratorWrapper || v.name == u"sudo" || v.name == u"doas" || v.name == u"su"
                   || v.name == u"pkexec";
           }))
        return CommandRiskReasons::administrator();
    // 4. disk
    if (lower.contains(QLatin1String("diskutil")) || startsWithWord(lowerStart, QLatin1StringView("dd "))
        || startsWithWord(lowerStart, QLatin1StringView("mkfs")) || lower.contains(QLatin1String("shred "))
        || any([](const CommandView &v) {
               static const QSet<QString> tools = {
                   QStringLiteral("dd"), QStringLiteral("mkfs"), QStringLiteral("mke2fs"), QStringLiteral("mkswap"),
                   QStringLiteral("shred"), QStringLiteral("wipefs"), QStringLiteral("fdisk"), QStringLiteral("sfdisk"),
                   QStringLiteral("cfdisk"), QStringLiteral("gdisk"), QStringLiteral("sgdisk"),
                   QStringLiteral("parted"), QStringLiteral("blkdiscard"), QStringLiteral("diskutil")};
               if (tools.contains(v.name) || v.name.startsWith(u"mkfs."))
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
           }))
        return CommandRiskReasons::disk();
    // 5. redirect
    if ((command.contains(QLatin1String(" > ")) && !command.contains(QLatin1String(" >> "))
         && !command.contains(QLatin1String("/dev/null")))
        || any([](const CommandView &v) {
               for (const ShellRedirect &redirect : v.command->redirects) {
                   if (redirect.kind == ShellRedirect::Kind::replace && !redirect.target.isProcessSubstitution
                       && redirect.target.text != u"/dev/null")
                       return true;
               }
               if (v.name == u"tee") {
                   bool appends = false;
                   const Words files = teeFiles(v, &appends);
                   if (!appends) {
                       for (const ShellWord *file : files) {
                           if (file->text != u"/dev/null" && !file->isProcessSubstitution)
                               return true;
                       }
                   }
               }
               return false;
           }))
        return CommandRiskReasons::redirectOverwrite();
    // 6. erase
    if (startsWithWord(lowerStart, QLatin1StringView("truncate "))
        || any([](const CommandView &v) { return v.name == u"truncate"; }))
        return CommandRiskReasons::erasesFile();
    // 7. recursive
    if (((startsWithWord(lowerStart, QLatin1StringView("chmod "))
          || startsWithWord(lowerStart, QLatin1StringView("chown ")))
         && lower.contains(QLatin1String("-r")))
        || any([](const CommandView &v) {
               return (v.name == u"chmod" || v.name == u"chown" || v.name == u"chgrp")
                   && (hasShortOption(v.arguments, u'R') || hasWord(v.arguments, QStringLiteral("--recursive")));
           }))
        return CommandRiskReasons::recursivePermissions();
    // 8. downloaded code
    if (runsDownloadedCode(collector))
        return CommandRiskReasons::downloadedCode();
    // 9. unreadable
    if (collector.isUnreadable
        || any([](const CommandView &v) { return v.commandWord && v.commandWord->isOnlyExpansion; }))
        return CommandRiskReasons::uncheckable();
    // 10. destructive
    if (any([](const CommandView &v) { return isDestructive(v); }))
        return CommandRiskReasons::destructive();
    return std::nullopt;
}

} // namespace olto
