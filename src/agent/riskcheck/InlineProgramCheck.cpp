#include "agent/riskcheck/InlineProgramCheck.h"

#include "agent/riskcheck/ProgramTable.h"

#include <QRegularExpression>
#include <QSet>

namespace olto {

namespace {

using Language = InlineProgramCheck::Language;
using Effect = InlineProgramCheck::Effect;

bool isIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isIdentifierChar(QChar c)
{
    return isIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

bool InlineProgramCheck::isVersionOf(const QString &name, QLatin1StringView base)
{
    if (!name.startsWith(base))
        return false;
    for (qsizetype i = base.size(); i < name.size(); ++i) {
        if (!name[i].isDigit() && name[i] != u'.')
            return false;
    }
    return true;
}

namespace {

QSet<QString> setOf(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Identifiers that run or signal programs, in any of the languages.
const QSet<QString> &runningNames()
{
    static const QSet<QString> names = setOf(
        {"system", "popen", "popen2", "popen3", "fork", "forkpty", "kill", "killpg", "child_process", "subprocess",
         "Open3", "pty", "shell_exec", "passthru", "proc_open", "pcntl_exec", "pcntl_fork", "qx", "syscall",
         "spawn", "spawnSync", "spawnl", "spawnlp", "spawnv", "spawnvp", "posix_spawn", "posix_spawnp", "dup2",
         "execSync", "execFile", "execFileSync", "Process"});
    return names;
}

// Identifiers that write, move, delete, truncate or change the permissions of files.
const QSet<QString> &fileChangingNames()
{
    static const QSet<QString> names = setOf(
        {"unlink", "unlinkSync", "remove", "removedirs", "rmdir", "rmdirSync", "rmtree", "remove_tree", "rm_rf",
         "rm_r", "rm_f", "rm", "rmSync", "rename", "renameSync", "renames", "move", "copyfile", "copy2", "copytree",
         "copyFile", "copyFileSync", "cp", "cpSync", "chmod", "chmodSync", "lchmod", "fchmod", "chown",
         "chownSync", "lchown", "fchown", "truncate", "truncateSync", "ftruncate", "write_text", "write_bytes",
         "writeFile", "writeFileSync", "appendFile", "appendFileSync", "createWriteStream", "file_put_contents",
         "symlink", "symlinkSync", "symlink_to", "hardlink_to", "FileUtils", "sysopen", "mkfifo", "utime",
         "utimes", "setfacl", "tempfile_write"});
    return names;
}

const QSet<QString> &networkNames()
{
    static const QSet<QString> names = setOf(
        {"socket", "Socket", "urlopen", "urlretrieve", "urllib", "urllib2", "urllib3", "requests", "httpx",
         "aiohttp", "smtplib", "ftplib", "telnetlib", "poplib", "imaplib", "xmlrpc", "paramiko", "websocket",
         "websockets", "net", "Net", "dgram", "tls", "ssl", "fetch", "XMLHttpRequest", "WebSocket", "TCPSocket",
         "UDPSocket", "TCPServer", "UNIXSocket", "LWP", "fsockopen", "pfsockopen", "stream_socket_client",
         "stream_socket_server", "socket_create", "curl_init", "curl_exec", "create_connection",
         "open_connection", "inet"});
    return names;
}

// Identifiers that run code made while the program runs, or reach names built at run time.
const QSet<QString> &codeBuildingNames()
{
    static const QSet<QString> names = setOf(
        {"eval", "__import__", "getattr", "setattr", "delattr", "Function", "importlib",
         "import_module", "vm", "runInContext", "runInNewContext", "runInThisContext", "globals", "instance_eval",
         "class_eval", "module_eval", "instance_exec", "class_exec", "send", "public_send", "__send__",
         "const_get", "binding", "create_function", "constructor", "pickle", "marshal", "ctypes", "cffi",
         "dlopen", "loadstring", "dofile", "loadfile", "__builtins__", "builtins", "__dict__", "__globals__",
         "__subclasses__", "Reflect", "Proxy"});
    return names;
}

// Attributes of `os`, `posix`, `shutil` (Python) and `os` (Lua) that only read.
const QSet<QString> &readingModuleAttributes()
{
    static const QSet<QString> names = setOf(
        {"path", "getcwd", "getcwdb", "environ", "environb", "getenv", "sep", "altsep", "extsep", "linesep",
         "pathsep", "curdir", "pardir", "devnull", "name", "cpu_count", "getpid", "getppid", "getuid", "geteuid",
         "getgid", "getegid", "getgroups", "getlogin", "uname", "listdir", "scandir", "stat", "lstat", "walk",
         "fspath", "fsencode", "fsdecode", "get_terminal_size", "access", "getloadavg", "times", "urandom",
         "strerror", "sysconf", "confstr", "isatty", "which", "disk_usage", "time", "clock", "date",
         "difftime", "tmpname", "R_OK", "W_OK", "X_OK", "F_OK"});
    return names;
}

QChar nextNonBlank(QStringView text, qsizetype from)
{
    while (from < text.size() && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    return from < text.size() ? text[from] : QChar();
}

// The identifier just before `start`, across one '.' or '::' ("File" in File.write).
QStringView previousIdentifier(QStringView text, qsizetype start)
{
    qsizetype end = start;
    if (end >= 1 && text[end - 1] == u'.')
        end -= 1;
    else if (end >= 2 && text[end - 1] == u':' && text[end - 2] == u':')
        end -= 2;
    else
        return {};
    qsizetype begin = end;
    while (begin > 0 && isIdentifierChar(text[begin - 1]))
        --begin;
    return text.mid(begin, end - begin);
}

// The identifier just after `end`, across one '.' ("system" in os.system).
QStringView nextAttribute(QStringView text, qsizetype end)
{
    if (end >= text.size() || text[end] != u'.')
        return {};
    qsizetype begin = end + 1;
    qsizetype stop = begin;
    while (stop < text.size() && isIdentifierChar(text[stop]))
        ++stop;
    return text.mid(begin, stop - begin);
}

// Whether a quoted text in the arguments of an `open` asks to write, append, create or pipe:
// a mode such as 'w', "a+", 'wb' or Perl's '>', '>>file', '+<', '|-', "cmd |".
bool isWritingOpenMode(QStringView quoted)
{
    const QStringView mode = quoted.trimmed();
    if (mode.isEmpty())
        return false;
    if (mode.startsWith(u'>') || mode.startsWith(u"+<") || mode.startsWith(u'|') || mode.endsWith(u'|'))
        return true;
    bool writes = false;
    for (QChar c : mode) {
        if (c == u'w' || c == u'a' || c == u'x' || c == u'+')
            writes = true;
        else if (c != u'r' && c != u'b' && c != u't' && c != u'U')
            return false;
    }
    return writes;
}

// The arguments of a call that starts at `from`: the balanced parentheses after it, or the rest
// of the statement when it is called without them (Perl's `open F, ">x"`). Bounded, so a text of
// many `open`s is still read in linear time.
bool openWrites(QStringView text, qsizetype from)
{
    constexpr qsizetype maxArgumentsLength = 512;
    qsizetype i = from;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const bool hasParens = i < text.size() && text[i] == u'(';
    int depth = 0;
    const qsizetype stop = qMin(text.size(), i + maxArgumentsLength);
    for (; i < stop; ++i) {
        const QChar c = text[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth <= 0 && hasParens)
                return false;
        } else if (!hasParens && (c == u';' || c == u'\n')) {
            return false;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype close = text.indexOf(c, i + 1);
            if (close < 0 || close >= stop)
                return true; // cannot tell: counts as writing
            if (isWritingOpenMode(text.mid(i + 1, close - i - 1)))
                return true;
            i = close;
        }
    }
    return i >= stop && stop < text.size(); // arguments longer than the bound count as writing
}

// A member named by text put together while running (f['unli' + 'nkSync'], obj[`${a}b`],
// $obj->{"a"."b"}): which function it calls cannot be read. Each character is looked at once.
bool hasComputedMember(QStringView program)
{
    for (qsizetype i = 0; i < program.size(); ++i) {
        if (program[i] != u'[' && program[i] != u'{')
            continue;
        qsizetype before = i - 1;
        while (before >= 0 && program[before].isSpace())
            --before;
        if (before < 0)
            continue;
        // obj[…], f(…)[…], a[…][…]; in Perl only ->{…}, since a brace also opens a block.
        const bool isMember = program[i] == u'['
            ? (program[before].isLetterOrNumber() || program[before] == u'_' || program[before] == u')'
               || program[before] == u']')
            : (program[before] == u'>' && before > 0 && program[before - 1] == u'-');
        if (!isMember)
            continue;
        const QChar close = program[i] == u'[' ? u']' : u'}';
        bool quoted = false;
        qsizetype k = i + 1;
        for (; k < program.size() && program[k] != close && program[k] != u'[' && program[k] != u'{'; ++k) {
            const QChar c = program[k];
            if (c == u'\'' || c == u'"' || c == u'`')
                quoted = true;
            else if (quoted && (c == u'+' || c == u'.' || (c == u'$' && k + 1 < program.size() && program[k + 1] == u'{')))
                return true;
        }
        i = k - 1; // the scan resumes where this one stopped
    }
    return false;
}

struct Findings {
    bool runs = false;
    bool changes = false;
    bool network = false;
    bool builds = false;

    Effect effect() const
    {
        if (builds)
            return Effect::buildsCode;
        if (runs && network)
            return Effect::remoteShell;
        if (runs || changes)
            return Effect::changesThings;
        if (network)
            return Effect::network;
        return Effect::none;
    }
};

void judgeIdentifier(Language language, QStringView text, qsizetype start, qsizetype end, Findings &found)
{
    const QString name = text.mid(start, end - start).toString();
    const QChar after = nextNonBlank(text, end);
    if (codeBuildingNames().contains(name)) {
        found.builds = true;
        return;
    }
    if (name == u"exec") {
        // Python's exec runs a text; elsewhere exec replaces the process with a program.
        (language == Language::python ? found.builds : found.runs) = true;
        return;
    }
    if (name.startsWith(u"exec") && after == u'(') {
        found.runs = true; // execv, execve, execlp, execSync …
        return;
    }
    if (runningNames().contains(name)) {
        found.runs = true;
        return;
    }
    if (fileChangingNames().contains(name)) {
        found.changes = true;
        return;
    }
    if (networkNames().contains(name)) {
        found.network = true;
        return;
    }
    if (name == u"http" || name == u"https" || name == u"HTTP") {
        // A module (http.client, require('https'), HTTP::Tiny, net/http), not a URL in a text.
        const QChar next = end < text.size() ? text[end] : QChar();
        const bool isPerlModule = next == u':' && end + 1 < text.size() && text[end + 1] == u':';
        if (isPerlModule || next == u'.' || next == u'\'' || next == u'"' || next == u'/')
            found.network = true;
        return;
    }
    if (name == u"compile") {
        const QStringView owner = previousIdentifier(text, start);
        if (owner != u"re" && owner != u"regex")
            found.builds = true;
        return;
    }
    if (name == u"open" || name == u"fopen" || name == u"openSync" || name == u"open_file") {
        if (openWrites(text, end))
            found.changes = true;
        return;
    }
    if (name == u"os" || name == u"posix" || name == u"shutil") {
        const QStringView attribute = nextAttribute(text, end);
        if (!attribute.isEmpty() && !readingModuleAttributes().contains(attribute.toString()))
            found.changes = true;
        return;
    }
    const QStringView owner = previousIdentifier(text, start);
    if ((name == u"write" || name == u"binwrite" || name == u"delete") && (owner == u"File" || owner == u"IO"))
        found.changes = true;
    else if (name == u"load" && (language == Language::ruby || language == Language::lua))
        found.builds = true;
    else if ((name == u"copy" || name == u"link" || name == u"touch") && (language == Language::perl || language == Language::php))
        found.changes = true;
    else if ((name == u"include" || name == u"include_once" || name == u"require_once" || name == u"assert")
             && language == Language::php)
        found.builds = true;
    else if (name == u"x" && start > 0 && text[start - 1] == u'%' && language == Language::ruby)
        found.runs = true; // %x( … )
}

// Awk: `system`, a pipe to or from a command, output redirected to a file, and /inet/ paths.
// Strings and regular expressions are skipped, so `/a|b/` and "x > y" are data.
void judgeAwk(QStringView text, Findings &found)
{
    if (text.contains(u"/inet/") || text.contains(u"/inet4/") || text.contains(u"/inet6/"))
        found.network = true;
    if (text.contains(u"@load"))
        found.builds = true;
    bool inPrint = false; // between print/printf and the end of its statement
    int parens = 0;
    QChar previous = u';'; // the last significant character: decides whether '/' opens a regex
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t')
            continue;
        if (c == u'"') {
            ++i;
            while (i < text.size() && text[i] != u'"') {
                if (text[i] == u'\\')
                    ++i;
                ++i;
            }
            previous = u'"';
            continue;
        }
        if (c == u'/' && !isIdentifierChar(previous) && previous != u')' && previous != u']' && previous != u'"'
            && previous != u'$') {
            ++i;
            while (i < text.size() && text[i] != u'/' && text[i] != u'\n') {
                if (text[i] == u'\\')
                    ++i;
                ++i;
            }
            previous = u'/';
            continue;
        }
        if (isIdentifierStart(c)) {
            qsizetype end = i;
            while (end < text.size() && isIdentifierChar(text[end]))
                ++end;
            const QStringView name = text.mid(i, end - i);
            if (name == u"system")
                found.runs = true;
            else if (name == u"print" || name == u"printf")
                inPrint = true;
            i = end - 1;
            previous = u'a';
            continue;
        }
        if (c == u'|') {
            if (i + 1 < text.size() && text[i + 1] == u'|') {
                ++i;
            } else {
                found.runs = true; // print | "cmd", "cmd" | getline
            }
        } else if (c == u'>' && inPrint && parens == 0) {
            if (i + 1 >= text.size() || text[i + 1] != u'=')
                found.changes = true;
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            parens = qMax(0, parens - 1);
        } else if (c == u';' || c == u'}' || c == u'{' || c == u'\n') {
            inPrint = false;
            parens = 0;
        }
        previous = c;
    }
}

} // namespace

bool InlineProgramCheck::languageOf(const QString &programName, Language *language)
{
    // The program table says which interpreters there are, so the reader, this check and the
    // watched-program scan know the same ones.
    const KnownProgram *program = ProgramTable::find(programName);
    if (!program || !program->hasLanguage)
        return false;
    *language = program->language;
    return true;
}

InlineProgramCheck::Effect InlineProgramCheck::effectOf(Language language, QStringView program)
{
    Findings found;
    if (language == Language::awk) {
        judgeAwk(program, found);
        return found.effect();
    }
    // Backticks and %x run commands in Perl, Ruby and PHP; in JavaScript they quote a template.
    if ((language == Language::perl || language == Language::ruby || language == Language::php)
        && program.contains(u'`'))
        found.runs = true;
    // A member named by text put together while running (f['unli' + 'nkSync'], obj[`${a}b`],
    // $obj->{"a"."b"}): which function it calls cannot be read.
    if (hasComputedMember(program))
        found.builds = true;
    for (qsizetype i = 0; i < program.size(); ++i) {
        if (!isIdentifierStart(program[i]))
            continue;
        qsizetype end = i;
        while (end < program.size() && isIdentifierChar(program[end]))
            ++end;
        // A letter right after a digit belongs to a number (0x1f, 1e5), not to a name.
        if (i == 0 || !program[i - 1].isDigit())
            judgeIdentifier(language, program, i, end, found);
        if (found.builds)
            break;
        i = end - 1;
    }
    return found.effect();
}

} // namespace olto
