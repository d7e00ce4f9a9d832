#include "agent/riskcheck/InlineProgramCheck.h"

#include "agent/riskcheck/InlineCallShapes.h"
#include "agent/riskcheck/InlineProgramTokens.h"
#include "agent/riskcheck/ProgramTable.h"

#include <QHash>
#include <QSet>

namespace olto {

namespace {

using namespace inlineprogram;
using Effect = InlineProgramCheck::Effect;
using FileUse = InlineProgramCheck::FileUse;
using Uses = InlineProgramCheck::Uses;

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

Effect InlineProgramCheck::Uses::effect() const
{
    if (buildsCode)
        return Effect::buildsCode;
    if (remoteShell)
        return Effect::remoteShell;
    return Effect::none;
}

void InlineProgramCheck::Uses::merge(const Uses &other)
{
    buildsCode = buildsCode || other.buildsCode;
    remoteShell = remoteShell || other.remoteShell;
    deletes = deletes || other.deletes;
    erases = erases || other.erases;
    stopsPrograms = stopsPrograms || other.stopsPrograms;
    sendsFiles = sendsFiles || other.sendsFiles;
    isNotPlaced = isNotPlaced || other.isNotPlaced;
    commands += other.commands;
    files += other.files;
    namedPaths += other.namedPaths;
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

// Whether a mode text asks to write, append, create or pipe: 'w', "a+", 'wb', 'r+', Perl's '>',
// '>>', '+<', '|-', Node's 'w', 'a', 'wx'.
enum class OpenMode { reads, writes, appends, pipes, unknown };

OpenMode openModeOf(QStringView mode)
{
    mode = mode.trimmed();
    if (mode.isEmpty())
        return OpenMode::reads;
    if (mode.startsWith(u'|') || mode.endsWith(u'|') || mode.startsWith(u"-|") || mode.startsWith(u"|-"))
        return OpenMode::pipes;
    if (mode.startsWith(u">>"))
        return OpenMode::appends;
    if (mode.startsWith(u'>') || mode.startsWith(u"+<") || mode.startsWith(u"+>"))
        return OpenMode::writes;
    if (mode.startsWith(u'<'))
        return OpenMode::reads;
    bool writes = false;
    bool appends = false;
    for (QChar c : mode) {
        if (c == u'a')
            appends = true;
        else if (c == u'w' || c == u'x' || c == u'+')
            writes = true;
        else if (c != u'r' && c != u'b' && c != u't' && c != u'U' && c != u's')
            return OpenMode::unknown;
    }
    return writes ? OpenMode::writes : appends ? OpenMode::appends : OpenMode::reads;
}

QString baseNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? path.size() - 2 : -1);
    return path.mid(slash + 1).remove(u'/');
}

// A word as bash reads it back unchanged.
QString quotedWord(const QString &word)
{
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
            return isIdentifierChar(c) || c == u'-' || c == u'.' || c == u'/' || c == u'=' || c == u',' || c == u':'
                || c == u'+' || c == u'@' || c == u'%';
        }))
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Modules whose functions the check reads call by call: any other use of them is not placed.
bool isActingModule(Language language, const QString &module)
{
    static const QSet<QString> python = setOf({"os", "posix", "shutil", "subprocess", "pty", "socket", "urllib",
                                               "urllib2", "urllib3", "requests", "httpx", "aiohttp", "smtplib",
                                               "ftplib", "telnetlib", "poplib", "imaplib", "xmlrpc", "paramiko",
                                               "websocket", "websockets", "ssl", "http", "commands"});
    static const QSet<QString> node = setOf({"child_process", "fs", "http", "https", "net", "tls", "dgram", "http2",
                                             "worker_threads", "cluster", "vm", "inspector", "module", "axios"});
    const QString root = module.section(u'.', 0, 0).section(u'/', 0, 0);
    switch (language) {
    case Language::python: return python.contains(root);
    case Language::node: return node.contains(root);
    default: return false;
    }
}

// The functions of `fs` that only read or look.
bool isReadingFsFunction(const QString &name)
{
    static const QSet<QString> names = setOf(
        {"readFile", "readFileSync", "readdir", "readdirSync", "stat", "statSync", "lstat", "lstatSync", "existsSync",
         "exists", "access", "accessSync", "realpath", "realpathSync", "createReadStream", "opendir", "opendirSync",
         "readlink", "readlinkSync", "constants", "promises", "watch", "watchFile", "fstat", "fstatSync", "read",
         "readSync", "close", "closeSync", "mkdtemp", "mkdtempSync", "write", "writeSync", "Dirent", "Stats"});
    return names.contains(name);
}

constexpr qsizetype maxUses = 256;

class Analyzer {
public:
    Analyzer(Language language, const QList<Token> &tokens, Uses &uses)
        : m_language(language), m_tokens(tokens), m_uses(uses)
    {
    }

    void run()
    {
        collectBindings();
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            const Token &token = m_tokens[i];
            if (token.kind == Token::Kind::command) {
                runsText(token);
            } else if (token.kind == Token::Kind::text) {
                if (token.holdsCode)
                    judgeTextAsCode(token.value);
                if (token.isPlain && isPathLike(token.value))
                    namePath(token.value);
            } else if (token.kind == Token::Kind::name && !m_skipped.contains(i)) {
                judgeName(i);
            }
            if (m_uses.buildsCode)
                return;
        }
        namePathExpressions();
        settle();
    }

private:
    // --- bindings ---------------------------------------------------------------------------

    const Token *at(qsizetype i) const { return i >= 0 && i < m_tokens.size() ? &m_tokens[i] : nullptr; }

    bool isSymbolAt(qsizetype i, QStringView value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::symbol && token->value == value;
    }

    bool isSymbolAt(qsizetype i, QChar value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::symbol && token->value.size() == 1 && token->value[0] == value;
    }

    bool isNameAt(qsizetype i, QStringView value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::name && token->value == value;
    }

    QString dottedNameFrom(qsizetype *i) const
    {
        QString name;
        while (const Token *token = at(*i)) {
            if (token->kind != Token::Kind::name)
                break;
            name += token->value;
            ++*i;
            if (!isSymbolAt(*i, u'.'))
                break;
            name += u'.';
            ++*i;
        }
        return name;
    }

    static QString moduleName(QString text)
    {
        if (text.startsWith(u"node:"))
            text = text.mid(5);
        if (text == u"fs/promises")
            return QStringLiteral("fs");
        return text;
    }

    void bind(const QString &name, const QString &target)
    {
        if (!name.isEmpty())
            m_aliases.insert(name, target);
    }

    // import a.b as c; from m import x as y; x = require('m'); {a, b: c} = require('m');
    // import x from 'm'; import * as x from 'm'; import {a as b} from 'm'.
    void collectBindings()
    {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (m_language == Language::python && (isNameAt(i, u"import") || isNameAt(i, u"from"))
                && (i == 0 || isSymbolAt(i - 1, u';') || isSymbolAt(i - 1, u':') || m_tokens[i - 1].kind != Token::Kind::symbol
                    || true)) {
                readPythonImport(&i);
            } else if (m_language == Language::node && (isNameAt(i, u"require") || isNameAt(i, u"import"))
                       && isSymbolAt(i + 1, u'(') && at(i + 2) && at(i + 2)->kind == Token::Kind::text && isSymbolAt(i + 3, u')')) {
                readRequire(i);
            } else if (m_language == Language::node && isNameAt(i, u"import") && !isSymbolAt(i + 1, u'(')) {
                readNodeImport(i);
            }
        }
    }

    void readPythonImport(qsizetype *index)
    {
        qsizetype i = *index;
        const qsizetype start = i;
        QString from;
        if (isNameAt(i, u"from")) {
            ++i;
            while (isSymbolAt(i, u'.'))
                ++i;
            from = dottedNameFrom(&i);
            if (!isNameAt(i, u"import"))
                return;
        }
        ++i; // import
        if (isSymbolAt(i, u'('))
            ++i;
        while (at(i)) {
            if (isSymbolAt(i, u'*')) {
                if (isActingModule(m_language, from))
                    m_uses.isNotPlaced = true; // every name of the module, unseen
                ++i;
                break;
            }
            QString name = dottedNameFrom(&i);
            if (name.isEmpty())
                break;
            QString local = name.section(u'.', 0, 0);
            QString target = from.isEmpty() ? name.section(u'.', 0, 0) : from + u'.' + name;
            if (isNameAt(i, u"as") && at(i + 1)) {
                local = m_tokens[i + 1].value;
                target = from.isEmpty() ? name : from + u'.' + name;
                i += 2;
            }
            if (local != target)
                bind(local, target);
            if (!isSymbolAt(i, u','))
                break;
            ++i;
        }
        if (isSymbolAt(i, u')'))
            ++i;
        for (qsizetype k = start; k < i; ++k)
            m_skipped.insert(k);
        *index = i - 1;
    }

    void readRequire(qsizetype i)
    {
        const QString module = moduleName(m_tokens[i + 2].value);
        m_requires.insert(i + 2, module);
        if (!isSymbolAt(i - 1, u'='))
            return;
        if (at(i - 2) && m_tokens[i - 2].kind == Token::Kind::name) {
            bind(m_tokens[i - 2].value, module);
            m_skipped.insert(i - 2);
            return;
        }
        if (!isSymbolAt(i - 2, u'}'))
            return;
        // { a, b: c } = require('m')
        qsizetype open = i - 2;
        while (open >= 0 && open > i - maxExpressionTokens && !isSymbolAt(open, u'{'))
            --open;
        if (open < 0 || !isSymbolAt(open, u'{'))
            return;
        for (qsizetype k = open + 1; k < i - 2; ++k) {
            m_skipped.insert(k);
            if (m_tokens[k].kind != Token::Kind::name)
                continue;
            if (isSymbolAt(k + 1, u':') && at(k + 2) && m_tokens[k + 2].kind == Token::Kind::name) {
                bind(m_tokens[k + 2].value, module + u'.' + m_tokens[k].value);
                m_skipped.insert(k + 2);
                k += 2;
            } else {
                bind(m_tokens[k].value, module + u'.' + m_tokens[k].value);
            }
        }
    }

    void readNodeImport(qsizetype i)
    {
        qsizetype from = i + 1;
        while (at(from) && from < i + maxExpressionTokens && !isNameAt(from, u"from") && !isSymbolAt(from, u';'))
            ++from;
        if (!isNameAt(from, u"from") || !at(from + 1) || m_tokens[from + 1].kind != Token::Kind::text)
            return;
        const QString module = moduleName(m_tokens[from + 1].value);
        m_requires.insert(from + 1, module);
        for (qsizetype k = i + 1; k < from; ++k) {
            m_skipped.insert(k);
            if (m_tokens[k].kind != Token::Kind::name || m_tokens[k].value == u"as")
                continue;
            const bool inBraces = [&] {
                for (qsizetype b = k; b > i; --b) {
                    if (isSymbolAt(b, u'}'))
                        return false;
                    if (isSymbolAt(b, u'{'))
                        return true;
                }
                return false;
            }();
            QString local = m_tokens[k].value;
            const QString imported = local;
            if (isNameAt(k + 1, u"as") && at(k + 2)) {
                local = m_tokens[k + 2].value;
                k += 2;
            }
            bind(local, inBraces ? module + u'.' + imported : module);
        }
    }

    // --- names ------------------------------------------------------------------------------

    // The module or value a name is reached through: "os" for os.system, the module a require()
    // loads, "()" for another value, "" for a bare name.
    QString ownerOf(qsizetype i) const
    {
        if (!(isSymbolAt(i - 1, u'.') || isSymbolAt(i - 1, u"::") || isSymbolAt(i - 1, u"->")))
            return QString();
        const Token *previous = at(i - 2);
        if (!previous)
            return QStringLiteral("()");
        if (previous->kind == Token::Kind::name) {
            // a.b.c: the owner of c is a.b, named by its last part once its root is resolved.
            QString chain = previous->value;
            qsizetype k = i - 2;
            while (isSymbolAt(k - 1, u'.') && at(k - 2) && m_tokens[k - 2].kind == Token::Kind::name
                   && k > i - maxExpressionTokens) {
                chain = m_tokens[k - 2].value + u'.' + chain;
                k -= 2;
            }
            const QString root = chain.section(u'.', 0, 0);
            const auto alias = m_aliases.constFind(root);
            if (alias != m_aliases.constEnd())
                chain = *alias + chain.mid(root.size());
            return chain;
        }
        if (isSymbolAt(i - 2, u')')) {
            qsizetype depth = 0;
            for (qsizetype k = i - 2; k >= 0 && k > i - maxExpressionTokens; --k) {
                if (isSymbolAt(k, u')'))
                    ++depth;
                else if (isSymbolAt(k, u'(') && --depth == 0) {
                    const auto module = m_requires.constFind(k + 1);
                    if (module != m_requires.constEnd())
                        return *module;
                    if (isNameAt(k - 1, u"Session") || isNameAt(k - 1, u"Client"))
                        return ownerOf(k - 1);
                    break;
                }
            }
        }
        return QStringLiteral("()");
    }

    static bool ownedBy(const QString &owner, QStringView module)
    {
        return owner.endsWith(module)
            && (owner.size() == module.size() || owner[owner.size() - module.size() - 1] == u'.');
    }

    struct Call {
        QList<Range> arguments;
        QList<Range> positional;
        bool isCall = false;
    };

    // The arguments of the call named at `i`: in parentheses, or, in Perl and Ruby, up to the
    // statement's end.
    Call callAt(qsizetype i) const
    {
        Call call;
        if (isSymbolAt(i + 1, u'(')) {
            const qsizetype close = closingBracket(m_tokens, i + 1);
            if (close < 0)
                return call;
            call.arguments = splitArguments(m_tokens, {i + 2, close - 1});
            call.isCall = true;
        } else if (m_language == Language::perl || m_language == Language::ruby) {
            qsizetype end = i + 1;
            int depth = 0;
            while (end < m_tokens.size() && end < i + maxExpressionTokens) {
                const Token &token = m_tokens[end];
                if (token.kind == Token::Kind::symbol && (token.value == u"(" || token.value == u"[" || token.value == u"{"))
                    ++depth;
                else if (token.kind == Token::Kind::symbol && (token.value == u")" || token.value == u"]" || token.value == u"}")) {
                    if (--depth < 0)
                        break;
                } else if (depth == 0 && token.kind == Token::Kind::symbol && token.value == u";")
                    break;
                else if (depth == 0 && token.kind == Token::Kind::name
                         && (token.value == u"or" || token.value == u"and" || token.value == u"if" || token.value == u"unless"))
                    break;
                ++end;
            }
            if (end == i + 1 || (at(i + 1) && m_tokens[i + 1].kind == Token::Kind::symbol && m_tokens[i + 1].value != u"["))
                return call;
            call.arguments = splitArguments(m_tokens, {i + 1, end});
            call.isCall = true;
        }
        call.positional = positionalArguments(m_tokens, call.arguments);
        return call;
    }

    // A call's arguments, read only when an explainer needs them: most names are not calls it
    // reads, and reading a Perl or Ruby call without parentheses runs to the statement's end.
    class LazyCall {
    public:
        LazyCall(const Analyzer &analyzer, qsizetype at) : m_analyzer(analyzer), m_at(at) {}
        operator const Call &() const { return get(); }
        const Call *operator->() const { return &get(); }

    private:
        const Call &get() const
        {
            if (!m_call)
                m_call = m_analyzer.callAt(m_at);
            return *m_call;
        }
        const Analyzer &m_analyzer;
        qsizetype m_at;
        mutable std::optional<Call> m_call;
    };

    std::optional<QString> pathAt(const Range &range) const { return pathOf(m_language, m_tokens, range); }

    std::optional<QString> textAt(const Range &range) const
    {
        if (range.end - range.begin == 1 && m_tokens[range.begin].kind == Token::Kind::text && m_tokens[range.begin].isPlain)
            return m_tokens[range.begin].value;
        return std::nullopt;
    }

    // Texts, numbers, lists and tables of them, and the constants: nothing read from elsewhere.
    bool isLiteral(const Range &range) const
    {
        for (qsizetype k = range.begin; k < range.end; ++k) {
            const Token &token = m_tokens[k];
            if (token.kind == Token::Kind::text && token.isPlain)
                continue;
            if (token.kind == Token::Kind::number)
                continue;
            if (token.kind == Token::Kind::symbol
                && (token.value == u"{" || token.value == u"}" || token.value == u"[" || token.value == u"]"
                    || token.value == u"," || token.value == u":" || token.value == u"=>" || token.value == u"-"))
                continue;
            if (token.kind == Token::Kind::name
                && (token.value == u"True" || token.value == u"False" || token.value == u"None" || token.value == u"true"
                    || token.value == u"false" || token.value == u"null" || token.value == u"nil"))
                continue;
            // A table's keys: {a: 1}
            if (token.kind == Token::Kind::name && isSymbolAt(k + 1, u':'))
                continue;
            return false;
        }
        return true;
    }

    // Each file and path once, and a bounded number of them: a program that names more than a
    // person would read through is not placed, and the look at the disk stays short.
    void addUse(const FileUse &use)
    {
        if (m_uses.files.size() >= maxUses) {
            m_uses.isNotPlaced = true;
            return;
        }
        const QString key = QString::number(int(use.kind)) + u':' + use.path + u':' + use.sourceName;
        if (!m_seenUses.contains(key)) {
            m_seenUses.insert(key);
            m_uses.files.append(use);
        }
    }

    void namePath(const QString &path)
    {
        if (m_seenPaths.contains(path))
            return;
        if (m_uses.namedPaths.size() >= maxUses) {
            m_uses.isNotPlaced = true;
            return;
        }
        m_seenPaths.insert(path);
        m_uses.namedPaths.append(path);
    }

    void addFile(FileUse::Kind kind, const std::optional<Range> &range, const QString &sourceName = QString())
    {
        const std::optional<QString> path = range ? pathAt(*range) : std::nullopt;
        if (!path || path->isEmpty()) {
            m_uses.isNotPlaced = true;
            return;
        }
        addUse({kind, *path, sourceName, false, false});
        namePath(*path);
    }

    void addRead(const std::optional<Range> &range)
    {
        m_readsFiles = true;
        if (!range)
            return;
        if (const std::optional<QString> path = pathAt(*range))
            namePath(*path);
    }

    std::optional<Range> argument(const Call &call, qsizetype index, QLatin1StringView keyword = {}) const
    {
        if (index < call.positional.size())
            return call.positional[index];
        if (!keyword.isEmpty())
            return keywordArgument(m_tokens, call.arguments, keyword);
        return std::nullopt;
    }

    void copies(const Call &call, bool moves)
    {
        const std::optional<Range> source = argument(call, 0, QLatin1StringView("src"));
        const std::optional<QString> sourcePath = source ? pathAt(*source) : std::nullopt;
        if (moves)
            addFile(FileUse::Kind::movesFrom, source);
        else
            addRead(source);
        addFile(moves ? FileUse::Kind::movesTo : FileUse::Kind::copiesTo, argument(call, 1, QLatin1StringView("dst")),
                sourcePath ? baseNameOf(*sourcePath) : QString());
    }

    void opens(const std::optional<Range> &path, const std::optional<Range> &mode, bool defaultWrites = false)
    {
        OpenMode kind = defaultWrites ? OpenMode::writes : OpenMode::reads;
        if (mode) {
            const std::optional<QString> text = textAt(*mode);
            if (text) {
                kind = openModeOf(*text);
            } else {
                bool writes = false; // os.open flags, fs.constants
                for (qsizetype k = mode->begin; k < mode->end; ++k) {
                    const QString &value = m_tokens[k].value;
                    writes = writes || value.contains(u"WRONLY") || value.contains(u"RDWR") || value.contains(u"CREAT")
                        || value.contains(u"TRUNC") || value.contains(u"APPEND");
                }
                kind = writes ? OpenMode::writes : isLiteral(*mode) ? OpenMode::reads : OpenMode::unknown;
            }
        }
        switch (kind) {
        case OpenMode::reads: addRead(path); break;
        case OpenMode::writes: addFile(FileUse::Kind::writes, path); break;
        case OpenMode::appends: addFile(FileUse::Kind::appends, path); break;
        case OpenMode::pipes:
        case OpenMode::unknown: m_uses.isNotPlaced = true; break;
        }
    }

    // Perl's open(FH, MODE, PATH) and open(FH, "MODEPATH").
    void perlOpens(const Call &call)
    {
        if (call.positional.size() >= 3) {
            opens(call.positional[2], call.positional[1]);
            return;
        }
        const std::optional<QString> spec = call.positional.size() == 2 ? textAt(call.positional[1]) : std::nullopt;
        if (!spec) {
            m_uses.isNotPlaced = true;
            return;
        }
        QString rest = spec->trimmed();
        qsizetype modeLength = 0;
        while (modeLength < rest.size() && (rest[modeLength] == u'>' || rest[modeLength] == u'<' || rest[modeLength] == u'+'
                                            || rest[modeLength] == u'|' || rest[modeLength] == u'-'))
            ++modeLength;
        const OpenMode mode = openModeOf(rest.left(modeLength).isEmpty() ? QStringView(u"<") : QStringView(rest).left(modeLength));
        const QString path = rest.mid(modeLength).trimmed();
        if (mode == OpenMode::pipes || rest.endsWith(u'|') || path.isEmpty()) {
            m_uses.isNotPlaced = true;
            return;
        }
        if (mode == OpenMode::reads) {
            m_readsFiles = true;
            namePath(path);
            return;
        }
        addUse({mode == OpenMode::appends ? FileUse::Kind::appends : FileUse::Kind::writes, path, QString(), false, false});
        namePath(path);
    }

    // --- commands ---------------------------------------------------------------------------

    void runsText(const Token &token)
    {
        m_runs = true;
        if (token.isPlain)
            m_uses.commands.append(token.value);
        else
            m_uses.isNotPlaced = true;
    }

    // The command a call runs: a text for the shell, or words (a list, or several texts).
    void runsCommand(const Call &call, bool takesWords, const std::optional<Range> &options = std::nullopt)
    {
        m_runs = true;
        if (call.positional.isEmpty()) {
            m_uses.isNotPlaced = true;
            return;
        }
        QStringList words;
        bool isShellText = false;
        const Range first = call.positional.first();
        const Token &opening = m_tokens[first.begin];
        if (opening.kind == Token::Kind::symbol && (opening.value == u"[" || opening.value == u"%") ) {
            if (!listWords(first, &words))
                return;
        } else if (const std::optional<QString> text = textAt(first)) {
            words.append(*text);
            isShellText = !takesWords || call.positional.size() == 1;
            // spawn('git', ['status']), system('git', 'status')
            for (qsizetype k = 1; k < call.positional.size(); ++k) {
                const Range &more = call.positional[k];
                if (m_tokens[more.begin].kind == Token::Kind::symbol && m_tokens[more.begin].value == u"[") {
                    if (!listWords(more, &words))
                        return;
                    isShellText = false;
                } else if (const std::optional<QString> word = textAt(more)) {
                    words.append(*word);
                    isShellText = false;
                } else if (m_tokens[more.begin].kind == Token::Kind::symbol && m_tokens[more.begin].value == u"{") {
                    continue; // an options table, read below
                } else {
                    m_uses.isNotPlaced = true;
                    return;
                }
            }
        } else {
            m_uses.isNotPlaced = true;
            return;
        }
        QString prefix;
        if (!readRunOptions(call, options, &prefix))
            return;
        QString command;
        if (isShellText) {
            command = words.first();
        } else {
            QStringList quoted;
            for (const QString &word : words)
                quoted.append(quotedWord(word));
            command = quoted.join(u' ');
        }
        m_uses.commands.append(prefix + command);
    }

    bool listWords(const Range &list, QStringList *words)
    {
        const qsizetype close = closingBracket(m_tokens, list.begin);
        if (close != list.end) {
            m_uses.isNotPlaced = true;
            return false;
        }
        for (const Range &item : splitArguments(m_tokens, {list.begin + 1, list.end - 1})) {
            const std::optional<QString> word = textAt(item);
            if (!word) {
                m_uses.isNotPlaced = true;
                return false;
            }
            words->append(*word);
        }
        return true;
    }

    // cwd= moves the command; env=, executable= and the like change what runs: not placed.
    bool readRunOptions(const Call &call, const std::optional<Range> &options, QString *prefix)
    {
        QList<Range> arguments = call.arguments;
        if (options)
            arguments = splitArguments(m_tokens, {options->begin + 1, options->end - 1});
        for (const Range &argument : call.positional) {
            if (m_tokens[argument.begin].kind == Token::Kind::symbol && m_tokens[argument.begin].value == u"{"
                && m_language == Language::node)
                arguments = splitArguments(m_tokens, {argument.begin + 1, argument.end - 1});
        }
        for (const char *name : {"env", "executable", "preexec_fn", "shell", "argv0", "uid", "gid", "user", "group"}) {
            const std::optional<Range> value = keywordArgument(m_tokens, arguments, QLatin1StringView(name));
            if (!value)
                continue;
            const QString text = value->end - value->begin == 1 ? m_tokens[value->begin].value : QString();
            if (QLatin1StringView(name) == QLatin1StringView("shell") && (text == u"True" || text == u"true" || text == u"False" || text == u"false"))
                continue;
            m_uses.isNotPlaced = true;
            return false;
        }
        if (const std::optional<Range> cwd = keywordArgument(m_tokens, arguments, QLatin1StringView("cwd"))) {
            const std::optional<QString> path = pathAt(*cwd);
            if (!path) {
                m_uses.isNotPlaced = true;
                return false;
            }
            *prefix = QStringLiteral("cd ") + quotedWord(*path) + QStringLiteral(" && ");
        }
        return true;
    }

    // --- the network ------------------------------------------------------------------------

    // A request that may carry `payload`: only a literal one is known to send nothing local.
    void sends(const std::optional<Range> &payload)
    {
        if (!payload || isLiteral(*payload))
            return;
        m_sendsUnknown = true;
    }

    void fetches(const std::optional<Range> &url)
    {
        if (!url || !textAt(*url))
            m_sendsUnknown = true; // the address is made while running: it can carry anything
    }

    // --- judging ----------------------------------------------------------------------------

    void judgeName(qsizetype i)
    {
        QString name = m_tokens[i].value;
        QString owner = ownerOf(i);
        if (owner.isEmpty()) {
            const auto alias = m_aliases.constFind(name);
            if (alias != m_aliases.constEnd()) {
                owner = alias->section(u'.', 0, -2);
                name = alias->section(u'.', -1);
                if (owner.isEmpty()) { // an alias of a module itself
                    judgeModuleUse(i, *alias);
                    return;
                }
            }
        }
        if (codeBuildingNames().contains(name)) {
            m_uses.buildsCode = true;
            return;
        }
        if (isActingModule(m_language, name) && owner.isEmpty()) {
            judgeModuleUse(i, name);
            return;
        }
        if (explains(i, name, owner))
            return;
        if (!isActing(i, name, owner))
            return;
        // What no call shape explains: a connection whose payload is unknown, a program run or a
        // file changed somewhere the check cannot place.
        if (networkNames().contains(name) || isNetworkModule(owner))
            m_rawConnection = true;
        else
            m_uses.isNotPlaced = true;
        if (runningNames().contains(name) || name.startsWith(u"exec") || name.startsWith(u"spawn"))
            m_runs = true;
    }

    static bool isNetworkModule(const QString &owner)
    {
        static const QSet<QString> modules = setOf({"socket", "ssl", "net", "tls", "dgram", "http", "https", "http2",
                                                    "smtplib", "ftplib", "telnetlib", "poplib", "imaplib", "paramiko",
                                                    "urllib3", "aiohttp", "websocket", "websockets", "xmlrpc"});
        return modules.contains(owner.section(u'.', 0, 0));
    }

    // Parts of the acting modules that only make or read values.
    static bool isReadingSubmodule(const QString &owner)
    {
        return owner == u"os.path" || owner == u"posixpath" || owner == u"urllib.parse" || owner == u"urllib.error"
            || owner == u"requests.exceptions" || owner == u"http.HTTPStatus";
    }

    // A module named in code: reached through one of its attributes, which is judged on its own;
    // any other use (handed on, called) is not placed.
    void judgeModuleUse(qsizetype i, const QString &module)
    {
        if (isSymbolAt(i + 1, u'.') && at(i + 2) && m_tokens[i + 2].kind == Token::Kind::name)
            return;
        if (m_language == Language::python && isActingModule(m_language, module))
            m_uses.isNotPlaced = true;
        else if (m_language == Language::node && isActingModule(m_language, module))
            m_uses.isNotPlaced = true;
    }

    bool isActing(qsizetype i, const QString &name, const QString &owner) const
    {
        if (name == u"exec"
            || ((name.startsWith(u"exec") || name.startsWith(u"spawn")) && isSymbolAt(i + 1, u'(')
                && (owner.isEmpty() || ownedBy(owner, u"os") || ownedBy(owner, u"posix"))))
            return true;
        if (runningNames().contains(name) || fileChangingNames().contains(name) || networkNames().contains(name))
            return true;
        if ((name == u"http" || name == u"https" || name == u"HTTP") && (isSymbolAt(i + 1, u"::") || isSymbolAt(i + 1, u'.')))
            return true;
        if (name == u"open" || name == u"fopen" || name == u"openSync" || name == u"open_file" || name == u"popen")
            return true;
        if (ownedBy(owner, u"os") || ownedBy(owner, u"posix") || ownedBy(owner, u"shutil"))
            return !readingModuleAttributes().contains(name);
        if (ownedBy(owner, u"fs"))
            return !isReadingFsFunction(name);
        if (!owner.isEmpty() && isActingModule(m_language, owner) && !isReadingSubmodule(owner))
            return true; // a module's function the check does not read
        const QString ownerName = owner.isEmpty() ? QString() : owner.section(u'.', -1);
        if ((name == u"write" || name == u"binwrite" || name == u"delete") && (ownerName == u"File" || ownerName == u"IO"))
            return true;
        if (name == u"load" && (m_language == Language::ruby || m_language == Language::lua))
            return true;
        if ((name == u"include" || name == u"include_once" || name == u"require_once" || name == u"assert")
            && m_language == Language::php)
            return true;
        if (name == u"compile" && owner != u"re" && owner != u"regex")
            return true;
        return false;
    }

    bool explains(qsizetype i, const QString &name, const QString &owner)
    {
        if (name == u"compile" && (owner == u"re" || owner == u"regex"))
            return true;
        if ((name == u"exec" || name == u"compile") && m_language == Language::python) {
            m_uses.buildsCode = true;
            return true;
        }
        if ((name == u"load" && (m_language == Language::ruby || m_language == Language::lua))
            || ((name == u"include" || name == u"include_once" || name == u"require_once" || name == u"assert")
                && m_language == Language::php)) {
            m_uses.buildsCode = true;
            return true;
        }
        if (name == u"kill" || name == u"killpg") {
            m_uses.stopsPrograms = true;
            return true;
        }
        if (const CallShape *shape = callShapeOf(m_language, owner, name)) {
            apply(i, *shape);
            return true;
        }
        switch (m_language) {
        case Language::python: return explainsPython(i, name, owner);
        case Language::node: return explainsNode(i, name, owner);
        case Language::ruby: return explainsRuby(i, name, owner);
        case Language::perl: return explainsPerl(i, name, owner);
        case Language::php: return explainsPhp(i, name, owner);
        case Language::lua:
        case Language::awk: return false;
        }
        return false;
    }

    // The path value a method is called on: Path('x') in Path('x').write_text(…).
    std::optional<Range> receiverOf(qsizetype i) const
    {
        if (!isSymbolAt(i - 1, u'.'))
            return std::nullopt;
        qsizetype begin = i - 1;
        int depth = 0;
        while (begin > 0 && begin > i - maxExpressionTokens) {
            const Token &token = m_tokens[begin - 1];
            if (token.kind == Token::Kind::symbol && (token.value == u")" || token.value == u"]")) {
                ++depth;
            } else if (token.kind == Token::Kind::symbol && (token.value == u"(" || token.value == u"[")) {
                if (depth == 0)
                    break;
                --depth;
            } else if (depth == 0 && token.kind == Token::Kind::symbol && token.value != u"." && token.value != u"/"
                       && token.value != u"+") {
                break;
            } else if (depth == 0 && token.kind == Token::Kind::name
                       && (token.value == u"with" || token.value == u"print" || token.value == u"return"
                           || token.value == u"in" || token.value == u"for" || token.value == u"not"
                           || token.value == u"and" || token.value == u"or" || token.value == u"if")) {
                break;
            }
            --begin;
        }
        return Range{begin, i - 1};
    }

    void apply(qsizetype i, const CallShape &shape)
    {
        const LazyCall call(*this, i);
        const auto at = [&](int index, QLatin1StringView keyword = {}) { return argument(call, index, keyword); };
        switch (shape.action) {
        case CallAction::none: break;
        case CallAction::creates: addFile(FileUse::Kind::creates, at(shape.path, QLatin1StringView("path"))); break;
        case CallAction::writes: addFile(FileUse::Kind::writes, at(shape.path)); break;
        case CallAction::appends: addFile(FileUse::Kind::appends, at(shape.path)); break;
        case CallAction::deletes: m_uses.deletes = true; break;
        case CallAction::erases: m_uses.erases = true; break;
        case CallAction::copies: copies(call, false); break;
        case CallAction::moves: copies(call, true); break;
        case CallAction::linksTo: addFile(FileUse::Kind::linksTo, at(shape.path, QLatin1StringView("dst"))); break;
        case CallAction::changesMode: addFile(FileUse::Kind::changesMode, at(shape.path, QLatin1StringView("path"))); break;
        case CallAction::reads: addRead(at(shape.path)); break;
        case CallAction::looks:
            if (const std::optional<Range> path = at(shape.path); path && pathAt(*path))
                namePath(*pathAt(*path));
            break;
        case CallAction::opens: {
            std::optional<Range> mode = at(shape.second, QLatin1StringView("mode"));
            if (!mode)
                mode = at(shape.second, QLatin1StringView("flags"));
            opens(at(shape.path, QLatin1StringView("file")), mode);
            break;
        }
        case CallAction::runsText: runsCommand(call, false); break;
        case CallAction::runsWords: runsCommand(call, true); break;
        }
    }

    bool explainsPython(qsizetype i, const QString &name, const QString &owner)
    {
        const LazyCall call(*this, i);
        if (ownedBy(owner, u"shutil") && name == u"copytree") {
            addRead(argument(call, 0, QLatin1StringView("src")));
            const bool merges = keywordArgument(m_tokens, call->arguments, QLatin1StringView("dirs_exist_ok")).has_value();
            addFile(merges ? FileUse::Kind::copiesTo : FileUse::Kind::creates, argument(call, 1, QLatin1StringView("dst")));
            return true;
        }
        // pathlib: the receiver is the path.
        static const QSet<QString> pathMethods = setOf({"write_text", "write_bytes", "open", "mkdir", "touch", "unlink",
                                                        "rmdir", "rename", "replace", "symlink_to", "hardlink_to", "chmod",
                                                        "lchmod", "read_text", "read_bytes"});
        if (pathMethods.contains(name) && !owner.isEmpty()) {
            const std::optional<Range> receiver = receiverOf(i);
            if (name == u"write_text" || name == u"write_bytes")
                addFile(FileUse::Kind::writes, receiver);
            else if (name == u"open")
                opens(receiver, argument(call, 0, QLatin1StringView("mode")));
            else if (name == u"mkdir" || name == u"touch")
                addFile(FileUse::Kind::creates, receiver);
            else if (name == u"unlink" || name == u"rmdir")
                m_uses.deletes = true;
            else if (name == u"rename" || name == u"replace") {
                addFile(FileUse::Kind::movesFrom, receiver);
                const std::optional<QString> from = receiver ? pathAt(*receiver) : std::nullopt;
                addFile(FileUse::Kind::movesTo, argument(call, 0, QLatin1StringView("target")), from ? baseNameOf(*from) : QString());
            } else if (name == u"symlink_to" || name == u"hardlink_to")
                addFile(FileUse::Kind::linksTo, receiver);
            else if (name == u"chmod" || name == u"lchmod")
                addFile(FileUse::Kind::changesMode, receiver);
            else
                addRead(receiver);
            return true;
        }
        // urllib and requests: a fetch sends nothing but its address; data, json and files do.
        if (name == u"urlopen" || name == u"urlretrieve") {
            std::optional<Range> url = argument(call, 0, QLatin1StringView("url"));
            if (url && isNameAt(url->begin, u"Request")) {
                const Call request = callAt(url->begin);
                sends(argument(request, 1, QLatin1StringView("data")));
                url = argument(request, 0, QLatin1StringView("url"));
            }
            fetches(url);
            if (name == u"urlopen")
                sends(argument(call, 1, QLatin1StringView("data")));
            else if (argument(call, 1, QLatin1StringView("filename")))
                addFile(FileUse::Kind::writes, argument(call, 1, QLatin1StringView("filename")));
            return true;
        }
        if (name == u"Request" && (owner.isEmpty() || ownedBy(owner, u"request") || ownedBy(owner, u"urllib2")))
            return true; // judged where it is opened
        if ((name == u"request" || name == u"error" || name == u"parse") && ownedBy(owner, u"urllib"))
            return true; // parts of the module
        if (name == u"error" && ownedBy(owner, u"request"))
            return true;
        if (ownedBy(owner, u"requests") || ownedBy(owner, u"httpx")) {
            static const QSet<QString> methods = setOf({"get", "head", "options", "post", "put", "patch", "delete", "request"});
            if (methods.contains(name)) {
                const qsizetype urlIndex = name == u"request" ? 1 : 0;
                fetches(argument(call, urlIndex, QLatin1StringView("url")));
                for (const char *payload : {"data", "json", "files", "content"})
                    sends(keywordArgument(m_tokens, call->arguments, QLatin1StringView(payload)));
                if (name != u"get" && name != u"head" && name != u"options" && name != u"delete")
                    sends(argument(call, urlIndex + 1));
                return true;
            }
            static const QSet<QString> values = setOf({"exceptions", "RequestException", "HTTPError", "codes", "Timeout",
                                                       "ConnectionError"});
            return values.contains(name);
        }
        return false;
    }

    bool explainsNode(qsizetype i, const QString &name, const QString &owner)
    {
        const LazyCall call(*this, i);
        if (name == u"fetch" && owner.isEmpty()) {
            fetches(argument(call, 0));
            if (const std::optional<Range> options = argument(call, 1)) {
                if (isSymbolAt(options->begin, u'{')) {
                    const QList<Range> keys = splitArguments(m_tokens, {options->begin + 1, options->end - 1});
                    sends(keywordArgument(m_tokens, keys, QLatin1StringView("body")));
                    for (const Range &key : keys) {
                        if (key.end - key.begin == 1 && isNameAt(key.begin, u"body"))
                            m_sendsUnknown = true; // { body } shorthand
                    }
                } else {
                    m_sendsUnknown = true;
                }
            }
            return true;
        }
        if ((ownedBy(owner, u"https") || ownedBy(owner, u"http")) && name == u"get") {
            fetches(argument(call, 0));
            return true;
        }
        if (ownedBy(owner, u"axios")) {
            if (name == u"get" || name == u"head") {
                fetches(argument(call, 0));
                return true;
            }
            if (name == u"post" || name == u"put" || name == u"patch") {
                fetches(argument(call, 0));
                sends(argument(call, 1));
                return true;
            }
        }
        return false;
    }

    bool explainsRuby(qsizetype i, const QString &name, const QString &owner)
    {
        if (owner.section(u'.', -1) == u"HTTP" && (name == u"get" || name == u"get_response" || name == u"get_print")) {
            const LazyCall call(*this, i);
            fetches(isNameAt(i + 2, u"URI") || isNameAt(i + 1, u"URI") ? std::nullopt : argument(call, 0));
            return true;
        }
        if (name == u"FileUtils" || name == u"Open3")
            return isSymbolAt(i + 1, u'.');
        if (name == u"HTTP" || name == u"Net")
            return isSymbolAt(i + 1, u"::");
        return false;
    }

    bool explainsPerl(qsizetype i, const QString &name, const QString &owner)
    {
        if (owner.isEmpty() && name == u"open") {
            perlOpens(LazyCall(*this, i));
            return true;
        }
        return false;
    }

    bool explainsPhp(qsizetype i, const QString &name, const QString &owner)
    {
        if (!owner.isEmpty() || name != u"file_put_contents")
            return false;
        const LazyCall call(*this, i);
        bool appends = false;
        for (const Range &argument : call->arguments) {
            for (qsizetype k = argument.begin; k < argument.end; ++k)
                appends = appends || isNameAt(k, u"FILE_APPEND");
        }
        addFile(appends ? FileUse::Kind::appends : FileUse::Kind::writes, argument(call, 0));
        return true;
    }

    // Identifiers in a text that reads like code ("import os; os.system(…)" handed on as data):
    // the text may be run by something the check does not follow.
    void judgeTextAsCode(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!isIdentifierStart(text[i]))
                continue;
            qsizetype end = i;
            while (end < text.size() && isIdentifierChar(text[end]))
                ++end;
            const QString name = text.mid(i, end - i);
            if (codeBuildingNames().contains(name) || runningNames().contains(name) || name == u"exec")
                m_uses.isNotPlaced = true;
            i = end - 1;
        }
    }

    static bool isPathLike(const QString &text)
    {
        return !text.isEmpty() && text.size() < 4096 && !text.contains(u'\n') && !text.contains(u"://");
    }

    // Paths spelled by expressions that join the home folder and texts (Path.home() / '.ssh',
    // os.homedir() + '/.ssh/id_rsa', os.path.join(os.path.expanduser('~'), '.ssh')).
    void namePathExpressions()
    {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            const Token &token = m_tokens[i];
            const bool endsCall = isSymbolAt(i, u')');
            if (token.kind != Token::Kind::text && !endsCall)
                continue;
            // Only where an expression ends: each is read once, however long.
            if (isSymbolAt(i + 1, u'+') || isSymbolAt(i + 1, u'/') || isSymbolAt(i + 1, u'.') || isSymbolAt(i + 1, u"->")
                || isSymbolAt(i + 1, u'(') || isSymbolAt(i + 1, u'['))
                continue;
            // The longest expression that ends here: back over joins, names and brackets.
            qsizetype begin = i;
            int depth = 0;
            while (begin > 0 && begin > i - maxExpressionTokens) {
                const Token &before = m_tokens[begin - 1];
                const bool opens = before.kind == Token::Kind::symbol && (before.value == u"(" || before.value == u"[");
                const bool closes = before.kind == Token::Kind::symbol && (before.value == u")" || before.value == u"]");
                if (depth == 0 && opens)
                    break;
                if (closes)
                    ++depth;
                else if (opens)
                    --depth;
                else if (depth == 0 && before.kind == Token::Kind::symbol && before.value != u"." && before.value != u"+"
                         && before.value != u"/" && before.value != u"->")
                    break;
                else if (depth == 0 && before.kind == Token::Kind::name && (before.value == u"return" || before.value == u"print"))
                    break;
                --begin;
            }
            if (const std::optional<QString> path = pathAt({begin, i + 1}); path && isPathLike(*path))
                namePath(*path);
        }
    }

    void settle()
    {
        if (m_runs && m_rawConnection)
            m_uses.remoteShell = true;
        if (m_sendsUnknown || m_rawConnection) {
            if (m_readsFiles)
                m_uses.sendsFiles = true;
            else
                m_uses.isNotPlaced = true;
        }
    }

    Language m_language;
    const QList<Token> &m_tokens;
    Uses &m_uses;
    QHash<QString, QString> m_aliases;  // a local name → the module or module.function it stands for
    QHash<qsizetype, QString> m_requires; // the text token of require('m') → m
    QSet<qsizetype> m_skipped;          // tokens of import statements
    QSet<QString> m_seenUses;
    QSet<QString> m_seenPaths;
    bool m_runs = false;
    bool m_rawConnection = false;
    bool m_readsFiles = false;
    bool m_sendsUnknown = false;
};

struct Findings {
    bool runs = false;
    bool changes = false;
    bool network = false;
    bool builds = false;
};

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


// A text that cannot be read token by token (it ends inside a quote): every identifier that
// acts counts, wherever it stands.
void judgeUnreadable(QStringView program, Uses &uses)
{
    bool runs = false;
    bool network = false;
    for (qsizetype i = 0; i < program.size(); ++i) {
        if (!isIdentifierStart(program[i]))
            continue;
        qsizetype end = i;
        while (end < program.size() && isIdentifierChar(program[end]))
            ++end;
        const QString name = program.mid(i, end - i).toString();
        if (codeBuildingNames().contains(name))
            uses.buildsCode = true;
        else if (runningNames().contains(name) || name.startsWith(u"exec"))
            runs = true;
        else if (networkNames().contains(name))
            network = true;
        else if (fileChangingNames().contains(name) || name == u"open" || name == u"os" || name == u"shutil")
            uses.isNotPlaced = true;
        i = end - 1;
    }
    uses.remoteShell = runs && network;
    uses.isNotPlaced = uses.isNotPlaced || runs || network;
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

InlineProgramCheck::Uses InlineProgramCheck::usesOf(Language language, QStringView program)
{
    Uses uses;
    if (language == Language::awk) {
        Findings found;
        judgeAwk(program, found);
        uses.buildsCode = found.builds;
        uses.remoteShell = found.runs && found.network;
        uses.isNotPlaced = found.runs || found.changes || found.network;
        return uses;
    }
    // A member named by text put together while running (f['unli' + 'nkSync'], obj[`${a}b`],
    // $obj->{"a"."b"}): which function it calls cannot be read.
    if (hasComputedMember(program)) {
        uses.buildsCode = true;
        return uses;
    }
    const Tokens tokens = tokenize(language, program);
    if (!tokens.isComplete) {
        judgeUnreadable(program, uses);
        return uses;
    }
    Analyzer(language, tokens.list, uses).run();
    return uses;
}

} // namespace olto
