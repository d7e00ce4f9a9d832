#include "agent/riskcheck/InlineCallShapes.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace olto::inlineprogram {

namespace {

using Language = ProgramLanguage;
using enum CallAction;

// One row per set of names that act alike. Columns: the languages ("*" for all); the modules or
// classes the names are reached through ("" for bare names, "*" for anything, "." for any value a
// method is called on); the names ("exec*": any name that begins so, when called); what they do;
// the argument that names the file, the command or the address, and the second one (a copy's
// target, an open's mode, a request's payload). Within a name, the first row whose owner fits
// holds: a module's own call before the same name reached from anything.
struct ShapeRow {
    const char *languages;
    const char *owners;
    const char *names;
    CallAction action;
    int path = 0;
    int second = 1;
    int arguments = -1;
};

constexpr ShapeRow shapeRows[] = {
    // Code made while running, and names reached by text.
    {"*", "*",
     "eval __import__ getattr setattr delattr Function importlib import_module vm runInContext runInNewContext "
     "runInThisContext globals instance_eval class_eval module_eval instance_exec class_exec send public_send "
     "__send__ const_get binding create_function constructor pickle marshal ctypes cffi dlopen loadstring dofile "
     "loadfile __builtins__ builtins __dict__ __globals__ __subclasses__ Reflect Proxy",
     buildsCode},
    {"ruby", "*", "method public_method instance_method", buildsCode},
    {"*", "re regex", "compile", none},
    {"python", "*", "exec compile", buildsCode},
    {"ruby lua", "*", "load", buildsCode},
    {"php", "*", "include include_once require_once assert", buildsCode},
    {"*", "*", "kill killpg", stops},
    {"*", "*", "putenv unsetenv", setsEnvironment},

    {"python", "os posix", "system popen", runsText},
    {"python", "subprocess", "run call check_call check_output Popen", runsWords},
    {"python", "subprocess", "getoutput getstatusoutput", runsText},
    {"python", "subprocess", "PIPE DEVNULL STDOUT CalledProcessError TimeoutExpired CompletedProcess", none},
    {"python", "", "open", opens},
    {"python", "io codecs builtins", "open", opens},
    {"python", "os posix", "makedirs mkdir mkfifo mknod", creates},
    {"python", "os posix", "remove unlink rmdir removedirs", deletes},
    {"python", "os posix", "rename replace renames", moves},
    {"python", "os posix", "symlink link", linksTo, 1},
    {"python", "os posix", "chmod chown lchown lchmod utime chflags", changesMode},
    {"python", "os posix", "truncate", erases},
    {"python", "os posix", "open", opens},
    {"python", "os posix", "makedev umask fdopen close read write mkdtemp", none},
    {"python", "os posix", "listdir scandir walk stat lstat access", looks},
    {"python", "os posix",
     "path getcwd getcwdb environ environb getenv fspath sep altsep extsep linesep pathsep curdir pardir devnull "
     "name cpu_count getpid getppid getuid geteuid getgid getegid getgroups getlogin uname fsencode fsdecode "
     "get_terminal_size getloadavg times urandom strerror sysconf confstr isatty R_OK W_OK X_OK F_OK",
     none},
    {"python", "shutil", "copy copy2 copyfile", copies},
    {"python", "shutil", "copytree", copiesTree},
    {"python", "shutil", "move", moves},
    {"python", "shutil", "rmtree", deletes},
    {"python", "shutil", "chown", changesMode},
    {"python", "shutil", "copymode copystat", changesMode, 1},
    {"python", "shutil", "which disk_usage", none},
    {"python", "logging", "basicConfig", logsToFile},
    // pathlib: the path is the value the method is called on.
    {"python", ".", "write_text write_bytes", writes, valueCalledOn},
    {"python", ".", "open", opens, valueCalledOn, 0},
    {"python", ".", "mkdir touch", creates, valueCalledOn},
    {"python", ".", "unlink rmdir", deletes, valueCalledOn},
    {"python", ".", "rename", moves, valueCalledOn, 0},
    {"python", ".", "replace", moves, valueCalledOn, 0, 1},
    {"python", ".", "symlink_to hardlink_to", linksTo, valueCalledOn},
    {"python", ".", "chmod lchmod", changesMode, valueCalledOn},
    {"python", ".", "read_text read_bytes", reads, valueCalledOn},
    // urllib and requests: a fetch sends nothing but its address; data, json and files do.
    {"python", "*", "urlopen", fetches, 0, 1},
    {"python", "*", "urlretrieve", downloads, 0, 1},
    {"python", " request urllib2", "Request", describesRequest, 0, 1},
    {"python", "urllib", "request error parse", none},
    {"python", "request", "error", none},
    {"python", "requests httpx", "get head options", fetches, 0, noArgument},
    {"python", "requests httpx", "delete", changes, 0, noArgument},
    {"python", "requests httpx", "post put patch", changes, 0, 1},
    {"python", "requests httpx", "request", fetches, 1, 2},
    {"python", "requests httpx", "Session Client", opensSession},
    {"python", "requests httpx", "exceptions RequestException HTTPError codes Timeout ConnectionError", none},

    {"node", "child_process", "exec execSync", runsText},
    {"node", "child_process", "spawn spawnSync execFile execFileSync", runsWords},
    {"node", "fs promises", "writeFile writeFileSync createWriteStream", writes},
    {"node", "fs promises", "appendFile appendFileSync", appends},
    {"node", "fs promises", "mkdir mkdirSync", creates},
    {"node", "fs promises", "copyFile copyFileSync cp cpSync", copies},
    {"node", "fs promises", "rename renameSync", moves},
    {"node", "fs promises", "unlink unlinkSync rm rmSync rmdir rmdirSync", deletes},
    {"node", "fs promises", "symlink symlinkSync link linkSync", linksTo, 1},
    {"node", "fs promises",
     "chmod chmodSync chown chownSync lchown lchownSync utimes utimesSync lutimes lutimesSync", changesMode},
    {"node", "fs promises", "truncate truncateSync ftruncate ftruncateSync", erases},
    {"node", "fs promises", "open openSync", opens},
    {"node", "fs promises", "readFile readFileSync createReadStream", reads},
    {"node", "fs promises",
     "readdir readdirSync stat statSync lstat lstatSync existsSync exists access accessSync realpath realpathSync "
     "opendir opendirSync readlink readlinkSync watch watchFile",
     looks},
    {"node", "fs promises",
     "constants promises fstat fstatSync read readSync close closeSync mkdtemp mkdtempSync write writeSync Dirent Stats",
     none},
    {"node", "os",
     "homedir tmpdir hostname platform arch cpus freemem totalmem loadavg networkInterfaces release type uptime userInfo EOL "
     "constants endianness machine version availableParallelism devNull getPriority",
     none},
    {"node", "", "fetch", fetchesWithOptions, 0, 1},
    {"node", "https http", "get", fetches, 0, noArgument},
    {"node", "axios", "get head", fetches, 0, noArgument},
    {"node", "axios", "delete", changes, 0, noArgument},
    {"node", "axios", "post put patch", changes, 0, 1},

    {"ruby", " Kernel Process", "system spawn exec", runsWords},
    {"ruby", "Open3", "capture2 capture2e capture3", runsWords},
    {"ruby", "IO", "popen", runsWords},
    {"ruby", "File IO", "write binwrite", writes},
    {"ruby", "File IO", "open new", opens},
    {"ruby", "File IO", "read readlines foreach binread", reads},
    {"ruby", "File", "delete unlink", deletes},
    {"ruby", "File", "rename", moves},
    {"ruby", "File", "symlink link", linksTo, 1},
    {"ruby", "File", "truncate", erases},
    {"ruby", "FileUtils", "mkdir mkdir_p makedirs mkpath touch", creates},
    {"ruby", "FileUtils", "cp copy cp_r install", copies},
    {"ruby", "FileUtils", "mv move", moves},
    {"ruby", "FileUtils",
     "rm rm_r rm_f rm_rf rmdir rmtree remove remove_dir remove_entry remove_file safe_unlink", deletes},
    {"ruby", "FileUtils", "ln ln_s ln_sf symlink link", linksTo, 1},
    {"ruby", "Dir", "mkdir", creates},
    {"ruby", "Process", "pid ppid clock_gettime", none},
    {"ruby", "Dir", "home", givesHome},
    {"ruby", "Net", "HTTP", none},
    {"ruby", "HTTP", "get get_response get_print", fetches, 0, noArgument},

    // Perl's built-ins also through CORE::, File::Copy's and File::Path's through their package.
    {"perl", " CORE", "system exec", runsWords},
    {"perl", " CORE", "open", opensHandle},
    {"perl", " CORE", "unlink rmdir", deletes},
    {"perl", " Path", "rmtree remove_tree", deletes},
    {"perl", " CORE", "mkdir", creates},
    {"perl", " Path", "make_path mkpath", creates},
    {"perl", " CORE", "rename", moves},
    {"perl", " Copy", "move", moves},
    {"perl", " Copy", "copy", copies},
    {"perl", " CORE", "symlink link", linksTo, 1},
    {"perl", " CORE", "truncate", erases},

    {"php", "", "shell_exec exec system passthru", runsText},
    {"php", "", "fopen", opens},
    {"php", "", "file_put_contents", writesOrAppends, 0, 2},
    {"php", "", "unlink rmdir", deletes},
    {"php", "", "mkdir touch", creates},
    {"php", "", "copy", copies},
    {"php", "", "rename", moves},
    {"php", "", "symlink link", linksTo, 1},

    {"lua", "os", "execute", runsText},
    {"lua", "io", "popen", runsText},
    {"lua", "io", "open", opens},
    {"lua", "io", "output", writes},
    {"lua", "io", "input lines", reads},
    {"lua", "os", "remove", deletes},
    {"lua", "os", "rename", moves},
    {"lua", "os", "time clock date difftime tmpname getenv", none},

    {"awk", "", "system", runsText},

    // What a path is spelled with.
    {"*", "*", "home homedir", givesHome},
    {"*", "*", "getenv", readsEnvironment},
    {"*", "environ env ENV $ENV $_SERVER $_ENV", "get fetch", readsEnvironment},
    {"*", "*", "environ env ENV $ENV $_SERVER $_ENV", environment},
    {"*", "*", "cwd getcwd", givesWorkingFolder},
    {"python", "*", "join", joinsTexts},
    {"*", "*", "joinpath", extendsPath},
    {"*", "*",
     "expanduser Path PurePath PosixPath abspath realpath normpath expand_path absolute_path resolve str String "
     "fspath join absolute catfile catdir new expandvars",
     makesPath},

    // Reached from a value the check did not follow: what the name alone says.
    {"*", " os posix", "exec* spawn*", runs},
    {"*", "*",
     "exec system popen popen2 popen3 fork forkpty child_process subprocess Open3 pty shell_exec passthru proc_open "
     "pcntl_exec pcntl_fork qx syscall spawn spawnSync spawnl spawnlp spawnv spawnvp posix_spawn posix_spawnp dup2 "
     "execSync execFile execFileSync Process",
     runs},
    {"*", "*",
     "unlink unlinkSync remove removedirs rmdir rmdirSync rmtree remove_tree rm_rf rm_r rm_f rm rmSync rename "
     "renameSync renames move copyfile copy2 copytree copyFile copyFileSync cp cpSync chmod chmodSync lchmod fchmod "
     "chown chownSync lchown fchown truncate truncateSync ftruncate write_text write_bytes writeFile writeFileSync "
     "appendFile appendFileSync createWriteStream file_put_contents symlink symlinkSync symlink_to hardlink_to "
     "FileUtils sysopen mkfifo utime utimes setfacl tempfile_write open fopen openSync open_file compile",
     acts},
    {"*", "*",
     "socket Socket urlopen urlretrieve urllib urllib2 urllib3 requests httpx aiohttp smtplib ftplib telnetlib "
     "poplib imaplib xmlrpc paramiko websocket websockets net Net dgram tls ssl fetch XMLHttpRequest WebSocket "
     "TCPSocket UDPSocket TCPServer UNIXSocket LWP fsockopen pfsockopen stream_socket_client stream_socket_server "
     "socket_create curl_init curl_exec create_connection open_connection inet",
     connects},
};

struct ModuleRow {
    const char *languages;
    const char *modules;
    ModuleKind kind;
};

constexpr ModuleRow moduleRows[] = {
    {"python", "os posix shutil subprocess pty commands urllib urllib2 requests httpx", ModuleKind::acts},
    {"python",
     "socket ssl urllib3 aiohttp smtplib ftplib telnetlib poplib imaplib xmlrpc paramiko websocket websockets http",
     ModuleKind::connects},
    {"python", "os.path posixpath urllib.parse urllib.error requests.exceptions http.HTTPStatus", ModuleKind::reads},
    {"node", "child_process fs worker_threads cluster vm inspector module axios os", ModuleKind::acts},
    {"node", "net tls dgram http https http2", ModuleKind::connects},
    {"ruby", "FileUtils Open3 Process", ModuleKind::acts},
    {"ruby perl php lua", "Net HTTP http https", ModuleKind::connects},
    {"lua", "os", ModuleKind::acts},
};

constexpr Language allLanguages[] = {Language::python, Language::perl, Language::ruby, Language::node,
                                     Language::php,    Language::lua,  Language::awk};

struct Entry {
    QStringList owners; // "" for a bare name, "*" for anything, "." for any value
    CallShape shape;
};

struct Table {
    QHash<std::pair<int, QString>, QList<Entry>> byName;
    QList<std::pair<QString, Entry>> byBeginning[std::size(allLanguages)]; // by language
    QHash<QString, NameKind> anywhere;                  // names any language acts on from anything
    QList<std::pair<QString, NameKind>> anywhereBeginnings;
    QHash<std::pair<int, QString>, ModuleKind> modules;
};

NameKind kindOf(CallAction action)
{
    switch (action) {
    case buildsCode: return NameKind::builds;
    case runs:
    case stops: return NameKind::runs;
    case connects: return NameKind::connects;
    case acts: return NameKind::acts;
    default: return NameKind::other;
    }
}

const Table &table()
{
    static const Table built = [] {
        Table table;
        for (const ShapeRow &row : shapeRows) {
            QStringList owners = QString::fromLatin1(row.owners).split(u' ');
            if (owners.size() > 1)
                owners.removeAll(QString()); // "" only where the row names it alone or first
            if (QString::fromLatin1(row.owners).startsWith(u' '))
                owners.append(QString());
            // What a name says in every language, wherever it is reached from.
            const bool fromAnything = owners == QStringList{QStringLiteral("*")}
                && QLatin1StringView(row.languages) == QLatin1StringView("*");
            for (const Language language : languagesOf(row.languages)) {
                for (const QString &each : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                    if (each.endsWith(u'*')) {
                        const Entry entry{owners, {row.action, row.path, row.second, true, row.arguments}};
                        table.byBeginning[int(language)].append({each.chopped(1), entry});
                        if (QLatin1StringView(row.languages) == QLatin1StringView("*")
                            && !table.anywhereBeginnings.contains({each.chopped(1), kindOf(row.action)}))
                            table.anywhereBeginnings.append({each.chopped(1), kindOf(row.action)});
                        continue;
                    }
                    table.byName[{int(language), each}].append(
                        {owners, {row.action, row.path, row.second, false, row.arguments}});
                    if (fromAnything && kindOf(row.action) != NameKind::other && !table.anywhere.contains(each))
                        table.anywhere.insert(each, kindOf(row.action));
                }
            }
        }
        for (const ModuleRow &row : moduleRows) {
            for (const Language language : languagesOf(row.languages)) {
                for (const QString &each : QString::fromLatin1(row.modules).split(u' ', Qt::SkipEmptyParts))
                    table.modules.insert({int(language), each}, row.kind);
            }
        }
        return table;
    }();
    return built;
}

// Whether `owner` is the module or class `candidate` ("os.path" is reached through "path").
bool isOwner(const QString &owner, const QString &candidate)
{
    if (candidate == u"*")
        return true;
    if (candidate == u".")
        return !owner.isEmpty();
    if (candidate.isEmpty())
        return owner.isEmpty();
    return owner.endsWith(candidate)
        && (owner.size() == candidate.size() || owner[owner.size() - candidate.size() - 1] == u'.');
}

bool isPathRole(CallAction action)
{
    switch (action) {
    case givesHome:
    case readsEnvironment:
    case environment:
    case givesWorkingFolder:
    case makesPath:
    case joinsTexts:
    case extendsPath: return true;
    default: return false;
    }
}

} // namespace

QList<Language> languagesOf(const char *text)
{
    static const QHash<QString, Language> byName = {
        {QStringLiteral("python"), Language::python}, {QStringLiteral("perl"), Language::perl},
        {QStringLiteral("ruby"), Language::ruby},     {QStringLiteral("node"), Language::node},
        {QStringLiteral("php"), Language::php},       {QStringLiteral("lua"), Language::lua},
        {QStringLiteral("awk"), Language::awk}};
    if (QLatin1StringView(text) == QLatin1StringView("*"))
        return QList<Language>(std::begin(allLanguages), std::end(allLanguages));
    QList<Language> languages;
    for (const QString &name : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts))
        languages.append(byName.value(name));
    return languages;
}

const CallShape *callShapeOf(Language language, const QString &owner, const QString &name)
{
    const Table &shapes = table();
    const auto entries = shapes.byName.constFind({int(language), name});
    if (entries != shapes.byName.constEnd()) {
        for (const Entry &entry : *entries) {
            // A name that makes a path wherever it stands (join, resolve, new) says nothing of
            // what a module's member of that name does.
            if (isPathRole(entry.shape.action) && entry.owners == QStringList{QStringLiteral("*")})
                continue;
            for (const QString &candidate : entry.owners) {
                if (isOwner(owner, candidate))
                    return &entry.shape;
            }
        }
    }
    for (const auto &[beginning, entry] : shapes.byBeginning[int(language)]) {
        if (!name.startsWith(beginning))
            continue;
        for (const QString &candidate : entry.owners) {
            if (isOwner(owner, candidate))
                return &entry.shape;
        }
    }
    return nullptr;
}

bool mayHaveAction(Language language, const QString &name, CallAction action)
{
    const Table &shapes = table();
    const auto entries = shapes.byName.constFind({int(language), name});
    if (entries == shapes.byName.constEnd())
        return false;
    return std::any_of(entries->begin(), entries->end(), [&](const Entry &entry) { return entry.shape.action == action; });
}

CallAction pathRoleOf(Language language, const QString &owner, const QString &name, bool namedOwner)
{
    const Table &shapes = table();
    const auto entries = shapes.byName.constFind({int(language), name});
    if (entries == shapes.byName.constEnd())
        return none;
    for (const Entry &entry : *entries) {
        if (!isPathRole(entry.shape.action))
            continue;
        for (const QString &candidate : entry.owners) {
            if (namedOwner && (candidate == u"*" || candidate == u"."))
                continue;
            if (isOwner(owner, candidate))
                return entry.shape.action;
        }
    }
    return none;
}

NameKind kindOfNameAnywhere(const QString &name, bool byBeginning)
{
    const Table &shapes = table();
    if (const auto found = shapes.anywhere.constFind(name); found != shapes.anywhere.constEnd())
        return *found;
    if (byBeginning) {
        for (const auto &[beginning, kind] : shapes.anywhereBeginnings) {
            if (name.startsWith(beginning))
                return kind;
        }
    }
    return NameKind::other;
}

ModuleKind moduleKindOf(Language language, const QString &owner)
{
    const Table &shapes = table();
    QString module = owner.section(u'/', 0, 0);
    while (!module.isEmpty()) {
        if (const auto found = shapes.modules.constFind({int(language), module}); found != shapes.modules.constEnd())
            return *found;
        const qsizetype dot = module.lastIndexOf(u'.');
        if (dot < 0)
            break;
        module.truncate(dot);
    }
    return ModuleKind::none;
}

} // namespace olto::inlineprogram
