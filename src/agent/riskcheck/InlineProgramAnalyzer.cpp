#include "agent/riskcheck/InlineProgramAnalyzer.h"

namespace olto::inlineprogram {

bool isIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isIdentifierChar(QChar c)
{
    return isIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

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

// Whether a mode text asks to write, append, create or pipe: 'w', "a+", 'wb', 'r+', Perl's '>',
// '>>', '+<', '|-', Node's 'w', 'a', 'wx'.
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

void Analyzer::run()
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

QString Analyzer::dottedNameFrom(qsizetype *i) const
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

void Analyzer::collectBindings()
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

void Analyzer::readPythonImport(qsizetype *index)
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

void Analyzer::readRequire(qsizetype i)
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

void Analyzer::readNodeImport(qsizetype i)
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

QString Analyzer::ownerOf(qsizetype i) const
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

Analyzer::Call Analyzer::callAt(qsizetype i) const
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

void Analyzer::judgeName(qsizetype i)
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

bool Analyzer::isActing(qsizetype i, const QString &name, const QString &owner) const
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

bool Analyzer::explains(qsizetype i, const QString &name, const QString &owner)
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

std::optional<Range> Analyzer::receiverOf(qsizetype i) const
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

void Analyzer::judgeTextAsCode(const QString &text)
{
    forEachIdentifier(text, [this](const QString &name) {
        if (codeBuildingNames().contains(name) || runningNames().contains(name) || name == u"exec")
            m_uses.isNotPlaced = true;
    });
}

void Analyzer::namePathExpressions()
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

void Analyzer::settle()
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

} // namespace olto::inlineprogram
