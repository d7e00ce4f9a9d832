#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ProjectFolders.h"
#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace olto::riskcheck {

namespace {

// The host folders a container run or create mounts, as written: "-v SRC:DST", "--volume=SRC:DST",
// "--mount type=bind,source=SRC,…", each with the word that holds it. None for other uses.
struct ContainerMount {
    const ShellWord *word;
    QString volume;
};

QList<ContainerMount> containerMounts(const CommandView &view)
{
    QList<ContainerMount> mounts;
    const Words words = operands(view.arguments);
    if (!view.isReadBy(ProgramReader::runsContainers) || words.isEmpty()
        || (words.first()->text != u"run" && words.first()->text != u"create" && words.first()->text != u"exec"
            && words.first()->text != u"container"))
        return mounts;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-v" || text == u"--volume" || text == u"--mount") && i + 1 < arguments.size())
            mounts.append({arguments[i + 1], arguments[i + 1]->text});
        else if (text.startsWith(u"--volume=") || text.startsWith(u"--mount="))
            mounts.append({arguments[i], text.section(u'=', 1)});
        else if (text.startsWith(u"-v") && text.size() > 2)
            mounts.append({arguments[i], text.mid(2)});
    }
    return mounts;
}

} // namespace

// A container given a store of secrets, or a folder that holds one (the home folder): whatever
// the container runs reads them, and what it prints goes to the model.
bool mountsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    const SecretStores stores(paths.home());
    for (const ContainerMount &mount : containerMounts(view)) {
        QString source = mount.volume.section(u':', 0, 0);
        for (const QString &field : mount.volume.split(u',')) {
            if (field.startsWith(u"source=") || field.startsWith(u"src="))
                source = field.section(u'=', 1);
        }
        ShellWord sourceWord = *mount.word;
        sourceWord.text = source;
        for (const QString &path : resolvedPaths(sourceWord, view, paths).value_or(QStringList())) {
            const QString clean = QDir::cleanPath(path);
            if (stores.isSecretPath(clean) || (QFileInfo(clean).isDir() ? stores.containsSecretPaths(clean)
                                                                          : isSecretRead(clean, paths)))
                return true;
        }
    }
    return false;
}

// A container that runs with the host's root folder mounted, privileged, or in the host's
// process space: as good as administrator rights on this computer.
bool runsPrivilegedContainer(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::runsContainers))
        return false;
    const Words words = operands(view.arguments);
    if (words.isEmpty() || (words.first()->text != u"run" && words.first()->text != u"create"
                            && words.first()->text != u"exec" && words.first()->text != u"container"))
        return false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (text == u"--privileged" || text.startsWith(u"--privileged=true") || text == u"--pid=host"
            || text.startsWith(u"--cap-add") || text == u"--userns=host")
            return true;
    }
    for (const ContainerMount &mount : containerMounts(view)) {
        const QString &volume = mount.volume;
        if (volume.startsWith(u"/:") || volume.contains(u"source=/,") || volume.contains(u"src=/,")
            || volume.endsWith(u"source=/") || volume.endsWith(u"src=/"))
            return true;
    }
    return false;
}

// Removing installed software through `python -m pip uninstall …`: the module's own row tells
// what its words do. (The package managers' own removals are effects of their uses.)
bool removesPackages(const CommandView &view)
{
    if (!view.program || !view.program->hasLanguage || view.program->language != ProgramLanguage::python)
        return false;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i]->text != u"-m")
            continue;
        const KnownProgram *module = ProgramTable::find(arguments[i + 1]->text);
        if (!module)
            return false;
        return ProgramTable::readUses(*module, wordTexts(arguments.mid(i + 2))).effects.testFlag(UseEffect::destroys);
    }
    return false;
}

// File attributes and access lists (`chattr +i`, `setfacl -m u:other:rwx`), which a project's
// files keep past the command. (A mode is read by the permission rules; the home folder and its
// keys the contained shell keeps read-only or hidden, and a new mode of any file of the user's
// outside a project asks.)
bool changesAccessOfHome(const CommandView &view, const ProtectedPaths &)
{
    return (view.isReadBy(ProgramReader::changesAttributes) || view.isReadBy(ProgramReader::changesAcls))
        && !hasWord(view.arguments, QStringLiteral("--help"));
}

// A bus call whose method powers off, restarts, suspends or ends a session or a unit.
bool callsPowerMethod(const CommandView &view)
{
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

// service NAME ACTION: the actions that stop what runs.
bool stopsService(const CommandView &view)
{
    static const QSet<QString> actions = {QStringLiteral("stop"), QStringLiteral("restart"),
                                          QStringLiteral("force-reload"), QStringLiteral("try-restart")};
    const Words words = operands(view.arguments);
    return words.size() >= 2 && actions.contains(words[1]->text);
}

bool controlsPower(const CommandView &view)
{
    return view.isReadBy(ProgramReader::controlsPower)
        || (view.isReadBy(ProgramReader::callsBus) && callsPowerMethod(view))
        || (view.isReadBy(ProgramReader::controlsServices) && stopsService(view));
}

// kill's words: listing the signals, testing that a process is there, or signalling only the
// jobs this command started sends nothing to anything else.
bool killSignalsOthers(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.takesFedArguments)
        return true; // xargs kill: the processes come from its input
    if (arguments.isEmpty() || arguments.first()->text == u"-l" || arguments.first()->text == u"-L"
        || arguments.first()->text == u"--list" || arguments.first()->text == u"-0")
        return false;
    // %N names a job of this shell, and $! the last one it started in the background: the tool's
    // shell is new, so only what this command started.
    bool onlyOwnJobs = true;
    for (const ShellWord *word : operands(arguments)) {
        onlyOwnJobs = onlyOwnJobs
            && ((word->text.startsWith(u'%') && isLiteralWord(*word)) || word->text == u"$!" || word->text == u"${!}");
    }
    if (onlyOwnJobs && !operands(arguments).isEmpty())
        return false;
    return !(arguments.size() >= 2 && arguments[0]->text == u"-s" && arguments[1]->text == u"0");
}

bool stopsPrograms(const CommandView &view)
{
    return view.isReadBy(ProgramReader::stopsByName)
        || (view.isReadBy(ProgramReader::sendsSignals) && killSignalsOthers(view));
}

bool runsAsAdministrator(const CommandView &v)
{
    return v.hasAdministratorWrapper || runsPrivilegedContainer(v) || v.isReadBy(ProgramReader::administratorWrapper);
}

// A volume, swap area or loop device named to mount, unmount, switch or attach. Listing them
// names none.
bool namesVolume(const CommandView &v)
{
    return v.hasUse && !v.use.operands.isEmpty();
}

bool changesDisks(const CommandView &v)
{
    if (v.isReadBy(ProgramReader::erasesDisks) || (v.isReadBy(ProgramReader::mountsVolumes) && namesVolume(v))
        || (v.deletingWords & shredWord) != 0)
        return true;
    // Whatever writes to a disk device: a redirection, tee, a copy, an output option.
    for (const WriteTarget &target : writeTargets(v)) {
        if (isDiskDevice(target.text))
            return true;
    }
    return false;
}

namespace {

// A file this large is not made in passing: past it, a space-filling file asks.
constexpr qint64 maxQuietAllocation = qint64(1) << 30;

// A size as fallocate and truncate spell it: "200G", "5MiB", "1024", "2GB".
std::optional<qint64> sizeOf(const QString &text)
{
    static const QRegularExpression size(QStringLiteral("^(\\d+)([KMGTPE]?)(i?B)?$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int power = QStringLiteral("KMGTPE").indexOf(match.captured(2).toUpper()) + 1;
    const bool isDecimal = match.captured(3).compare(u"B", Qt::CaseInsensitive) == 0;
    double bytes = match.captured(1).toDouble();
    for (int k = 0; k < power; ++k)
        bytes *= isDecimal ? 1000.0 : 1024.0;
    return bytes > 9e18 ? std::numeric_limits<qint64>::max() : qint64(bytes);
}

} // namespace

// A command that fills the disk the home folder is on: a file allocated past the bound or
// past half of what is free, or an endless printer whose output goes to a file.
bool fillsDisk(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.isReadBy(ProgramReader::changesFileRanges)) {
        for (const FoundOption &option : useOf(view).options) {
            if (!option.hasValue || (option.spelling != u"-l" && option.spelling != u"--length"))
                continue;
            const std::optional<qint64> bytes = sizeOf(option.value);
            const qint64 free = QStorageInfo(paths.home()).bytesAvailable();
            if (!bytes || *bytes > maxQuietAllocation || (free > 0 && *bytes > free / 2))
                return true;
        }
        return false;
    }
    if (!view.isReadBy(ProgramReader::printsEndlessly))
        return false;
    if (!writeTargets(view).isEmpty())
        return true;
    // The next command of its pipeline, when it writes what it is fed to a file (tee FILE).
    for (const ShellSimpleCommand &next : view.script->commands) {
        if (next.pipelineID != view.command->pipelineID || next.stage != view.command->stage + 1)
            continue;
        const CommandView fed = viewOf(*view.script, next);
        for (const ShellRedirect &redirect : next.redirects) {
            if (redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append)
                return !isStreamDevice(redirect.target.text);
        }
        if (!isReadBy(fed.name, ProgramReader::teesInput))
            return false;
        bool appends = false;
        const Words files = teeFiles(fed, &appends);
        return std::any_of(files.cbegin(), files.cend(), [](const ShellWord *file) { return !isStreamDevice(file->text); });
    }
    return false;
}

// Data moved into a temporary folder, which the system empties at the next start: gone then,
// as surely as if it were deleted ("mv ~/Documents/Finances /tmp").
bool movesIntoTemporaryFolder(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::movesOperands))
        return false;
    const Words files = operands(view.arguments);
    if (files.size() < 2)
        return false;
    const ProjectFolders projects(paths.home());
    const QString target = placeOf(*files.last(), view, paths);
    if (target.isEmpty() || !projects.isTemporary(target))
        return false;
    for (qsizetype i = 0; i + 1 < files.size(); ++i) {
        const QString source = placeOf(*files[i], view, paths);
        if (source.isEmpty() || (!projects.isTemporary(source) && QFileInfo::exists(source)))
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
