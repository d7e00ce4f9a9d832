#include "agent/riskcheck/InlineCallShapes.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace olto::inlineprogram {

namespace {

using Language = InlineProgramCheck::Language;
using enum CallAction;

// One row per set of names that act alike. Columns: the language; the modules or classes the
// names are reached through ("" for bare names); the names; what they do; the argument that names
// the file or the command, and the second one (a copy's target, an open's mode).
struct ShapeRow {
    Language language;
    const char *owners;
    const char *names;
    CallAction action;
    int path = 0;
    int second = 1;
};

constexpr ShapeRow shapeRows[] = {
    {Language::python, "os posix", "system popen", runsText},
    {Language::python, "subprocess", "run call check_call check_output Popen", runsWords},
    {Language::python, "subprocess", "getoutput getstatusoutput", runsText},
    {Language::python, "subprocess", "PIPE DEVNULL STDOUT CalledProcessError TimeoutExpired CompletedProcess", none},
    {Language::python, "", "open", opens},
    {Language::python, "io codecs builtins", "open", opens},
    {Language::python, "os posix", "makedirs mkdir mkfifo mknod", creates},
    {Language::python, "os posix", "remove unlink rmdir removedirs", deletes},
    {Language::python, "os posix", "rename replace renames", moves},
    {Language::python, "os posix", "symlink link", linksTo, 1},
    {Language::python, "os posix", "chmod chown lchown lchmod utime chflags", changesMode},
    {Language::python, "os posix", "truncate", erases},
    {Language::python, "os posix", "open", opens},
    {Language::python, "os posix", "makedev umask fdopen close read write mkdtemp", none},
    {Language::python, "shutil", "copy copy2 copyfile", copies},
    {Language::python, "shutil", "move", moves},
    {Language::python, "shutil", "rmtree", deletes},
    {Language::python, "shutil", "chown", changesMode},
    {Language::python, "shutil", "copymode copystat", changesMode, 1},
    {Language::node, "child_process", "exec execSync", runsText},
    {Language::node, "child_process", "spawn spawnSync execFile execFileSync", runsWords},
    {Language::node, "fs promises", "writeFile writeFileSync createWriteStream", writes},
    {Language::node, "fs promises", "appendFile appendFileSync", appends},
    {Language::node, "fs promises", "mkdir mkdirSync", creates},
    {Language::node, "fs promises", "copyFile copyFileSync cp cpSync", copies},
    {Language::node, "fs promises", "rename renameSync", moves},
    {Language::node, "fs promises", "unlink unlinkSync rm rmSync rmdir rmdirSync", deletes},
    {Language::node, "fs promises", "symlink symlinkSync link linkSync", linksTo, 1},
    {Language::node, "fs promises",
     "chmod chmodSync chown chownSync lchown lchownSync utimes utimesSync lutimes lutimesSync", changesMode},
    {Language::node, "fs promises", "truncate truncateSync ftruncate ftruncateSync", erases},
    {Language::node, "fs promises", "open openSync", opens},
    {Language::node, "fs promises", "readFile readFileSync createReadStream", reads},
    {Language::node, "fs promises",
     "readdir readdirSync stat statSync lstat lstatSync existsSync exists access accessSync realpath realpathSync "
     "opendir opendirSync readlink readlinkSync watch watchFile",
     looks},
    {Language::node, "fs promises",
     "constants promises fstat fstatSync read readSync close closeSync mkdtemp mkdtempSync write writeSync Dirent Stats",
     none},
    {Language::ruby, " Kernel Process", "system spawn exec", runsWords},
    {Language::ruby, "Open3", "capture2 capture2e capture3", runsWords},
    {Language::ruby, "IO", "popen", runsWords},
    {Language::ruby, "File IO", "write binwrite", writes},
    {Language::ruby, "File IO", "open new", opens},
    {Language::ruby, "File IO", "read readlines foreach binread", reads},
    {Language::ruby, "File", "delete unlink", deletes},
    {Language::ruby, "File", "rename", moves},
    {Language::ruby, "File", "symlink link", linksTo, 1},
    {Language::ruby, "File", "truncate", erases},
    {Language::ruby, "FileUtils", "mkdir mkdir_p makedirs mkpath touch", creates},
    {Language::ruby, "FileUtils", "cp copy cp_r install", copies},
    {Language::ruby, "FileUtils", "mv move", moves},
    {Language::ruby, "FileUtils",
     "rm rm_r rm_f rm_rf rmdir rmtree remove remove_dir remove_entry remove_file safe_unlink", deletes},
    {Language::ruby, "FileUtils", "ln ln_s ln_sf symlink link", linksTo, 1},
    {Language::ruby, "Dir", "mkdir", creates},
    {Language::perl, "", "system exec", runsWords},
    {Language::perl, "", "unlink rmdir rmtree remove_tree", deletes},
    {Language::perl, "", "mkdir make_path mkpath", creates},
    {Language::perl, "", "rename move", moves},
    {Language::perl, "", "copy", copies},
    {Language::perl, "", "symlink link", linksTo, 1},
    {Language::perl, "", "truncate", erases},
    {Language::php, "", "shell_exec exec system passthru", runsText},
    {Language::php, "", "fopen", opens},
    {Language::php, "", "unlink rmdir", deletes},
    {Language::php, "", "mkdir touch", creates},
    {Language::php, "", "copy", copies},
    {Language::php, "", "rename", moves},
    {Language::php, "", "symlink link", linksTo, 1},
    {Language::lua, "os", "execute", runsText},
    {Language::lua, "io", "popen", runsText},
    {Language::lua, "io", "open", opens},
    {Language::lua, "os", "remove", deletes},
    {Language::lua, "os", "rename", moves},
};

struct Entry {
    QStringList owners; // "" for a bare name
    CallShape shape;
};

// Whether `owner` is the module or class `candidate` ("os.path" is reached through "path").
bool isOwner(const QString &owner, const QString &candidate)
{
    if (candidate.isEmpty())
        return owner.isEmpty();
    return owner.endsWith(candidate)
        && (owner.size() == candidate.size() || owner[owner.size() - candidate.size() - 1] == u'.');
}

} // namespace

const CallShape *callShapeOf(Language language, const QString &owner, const QString &name)
{
    static const auto table = [] {
        QHash<std::pair<int, QString>, QList<Entry>> byName;
        for (const ShapeRow &row : shapeRows) {
            QStringList owners = QString::fromLatin1(row.owners).split(u' ');
            if (owners.size() > 1)
                owners.removeAll(QString()); // "" only where the row names it alone or first
            if (QString::fromLatin1(row.owners).startsWith(u' '))
                owners.append(QString());
            for (const QString &each : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts))
                byName[{int(row.language), each}].append({owners, {row.action, row.path, row.second}});
        }
        return byName;
    }();
    const auto entries = table.constFind({int(language), name});
    if (entries == table.constEnd())
        return nullptr;
    for (const Entry &entry : *entries) {
        for (const QString &candidate : entry.owners) {
            if (isOwner(owner, candidate))
                return &entry.shape;
        }
    }
    return nullptr;
}

} // namespace olto::inlineprogram
