#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/InlineQuietCalls.h"
#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QFileInfo>

namespace olto::riskcheck {

// The uses of an interpreter's program (InlineProgramCheck) judged the way a command's are: a
// new file or folder is quiet, an existing file's content replaced is an overwrite, a run-later
// place or a secret store asks, and what cannot be placed is not understood.

namespace {

using FileUse = InlineProgramCheck::FileUse;

// Where a file the program names lies, read from where the command runs; empty when unknown.
QString placeOfUse(const QString &path, const CommandView &view, const ProtectedPaths &paths)
{
    const QString place = shellPathOf(path, false, view, paths);
    return place.isEmpty() ? QString() : QDir::cleanPath(place);
}

// The places a file use lands on, patterns matched against the disk; false when unknown.
bool placesOfUse(const FileUse &use, const CommandView &view, const ProtectedPaths &paths, QStringList *places)
{
    if (use.path.isEmpty())
        return false;
    return resolveWriteTarget({use.path, use.hasExpansion, use.hasPattern}, view, paths, places);
}

} // namespace

bool inlineDeletesFiles(const CommandView &view)
{
    return view.inlineUses.deletes;
}

bool inlineErasesFile(const CommandView &view)
{
    return view.inlineUses.erases;
}

bool inlineUploadsFiles(const CommandView &view)
{
    return view.inlineUses.sendsFiles;
}

bool inlineChangesRemotely(const CommandView &view)
{
    return view.inlineUses.changesRemotely;
}

bool inlineStopsPrograms(const CommandView &view)
{
    return view.inlineUses.stopsPrograms;
}

bool inlineWritesRunLaterFile(const CommandView &view, const ProtectedPaths &paths)
{
    for (const FileUse &use : view.inlineUses.files) {
        QStringList places;
        placesOfUse(use, view, paths, &places); // not placed: asks as not understood
        for (const QString &found : places) {
            const QString place = QDir::cleanPath(found);
            if (paths.classifyWrite(place) == ProtectedPaths::Kind::runsLater)
                return true;
            // What a program writes into a project's run-later file is not read as data.
            if (use.kind != FileUse::Kind::creates && use.kind != FileUse::Kind::changesMode
                && use.kind != FileUse::Kind::movesFrom && ProtectedPaths::isProjectRunLaterPath(place))
                return true;
            if ((use.kind == FileUse::Kind::copiesTo || use.kind == FileUse::Kind::movesTo) && !use.sourceName.isEmpty()
                && QFileInfo(place).isDir() && paths.classifyWrite(place + u'/' + use.sourceName) == ProtectedPaths::Kind::runsLater)
                return true;
        }
    }
    return false;
}

bool inlineReplacesFile(const CommandView &view, const ProtectedPaths &paths)
{
    for (const FileUse &use : view.inlineUses.files) {
        if (use.kind != FileUse::Kind::writes && use.kind != FileUse::Kind::copiesTo && use.kind != FileUse::Kind::movesTo)
            continue;
        const QString place = placeOfUse(use.path, view, paths);
        if (place.isEmpty())
            continue;
        const QFileInfo info(place);
        if (info.isDir()) {
            if (!use.sourceName.isEmpty() && holdsContent(place + u'/' + use.sourceName))
                return true;
            // A tree copied into a folder that already holds files may replace any of them.
            if (use.sourceName.isEmpty() && use.kind == FileUse::Kind::copiesTo
                && !QDir(place).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                return true;
        } else if (holdsContent(place)) {
            return true;
        }
    }
    return false;
}

bool inlineReadsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.inlineUses.namedPaths.isEmpty())
        return false;
    const SecretStores stores(paths.home());
    for (const QString &path : view.inlineUses.namedPaths) {
        const QString place = placeOfUse(path, view, paths);
        if (place.isEmpty())
            continue;
        if (isSecretRead(place, paths))
            return true;
        // A folder of stores (~/.ssh, a browser profile): a program can read all it holds. The
        // home folder and the folders above it are named far too often to count.
        if (place != u"/" && place != u"/home" && !isAtOrBelow(paths.home(), place) && QFileInfo(place).isDir()
            && stores.containsSecretPaths(place))
            return true;
    }
    return false;
}

// The folder a program's modules are looked for in first: its script's folder, or where it runs
// for a one-liner; empty when the plan cannot tell.
QString moduleFolderOf(const CommandView &view, const ProtectedPaths &paths)
{
    if (const ShellWord *script = scriptFileWord(view)) {
        if (!isPlainPathWord(*script))
            return QString();
        const QString path = shellPathOf(script->text, script->hasExpansion, view, paths);
        return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    }
    return view.workingDirectory;
}

// Whether a project's own installed packages hold the module: a virtual environment of the
// folder (.venv, venv) or its node_modules.
bool isInstalledInProject(InlineProgramCheck::Language language, const QString &folder, const QString &module)
{
    if (folder.isEmpty())
        return false;
    if (language == InlineProgramCheck::Language::node)
        return QFileInfo(folder + QStringLiteral("/node_modules/") + module).isDir();
    if (language != InlineProgramCheck::Language::python)
        return false;
    for (const QString &environment : {QStringLiteral("/.venv/lib"), QStringLiteral("/venv/lib")}) {
        const QDir lib(folder + environment);
        const QStringList versions = lib.entryList({QStringLiteral("python3*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &version : versions.mid(0, 4)) {
            const QString packages = lib.filePath(version) + QStringLiteral("/site-packages/") + module;
            if (QFileInfo(packages).isDir() || QFileInfo(packages + QStringLiteral(".py")).isFile())
                return true;
        }
    }
    return false;
}

// A module that the program loads by name and that is not the language's own or the project's
// installed one, or that a file beside it shadows (a json.py next to the script): the code that
// runs was not read.
bool inlineLoadsUnknownModule(const CommandView &view, const ProtectedPaths &paths)
{
    InlineProgramCheck::Language language;
    if ((view.inlineUses.modules.isEmpty() && view.inlineUses.loadedFiles.isEmpty())
        || !InlineProgramCheck::languageOf(view.name, &language))
        return false;
    const QString folder = moduleFolderOf(view, paths);
    // A file loaded by its path is the program's own only beside it, in its folder or below;
    // anywhere else it is code the check did not read (where it comes from is judged apart).
    for (const QString &file : view.inlineUses.loadedFiles) {
        const bool isAnchored = file.startsWith(u'/') || file.startsWith(u'~');
        const QString place = isAnchored ? shellPathOf(file, false, view, paths)
                                         : (folder.isEmpty() ? QString() : folder + u'/' + file);
        if (folder.isEmpty() || place.isEmpty() || !isAtOrBelow(QDir::cleanPath(place), QDir::cleanPath(folder)))
            return true;
    }
    for (const QString &module : view.inlineUses.modules) {
        const bool isKnown = inlineprogram::isKnownModule(language, module);
        if (language == InlineProgramCheck::Language::python) {
            const QString top = module.section(u'.', 0, 0);
            const bool isBeside = !folder.isEmpty()
                && (QFileInfo(folder + u'/' + top + QStringLiteral(".py")).isFile() || QFileInfo(folder + u'/' + top).isDir());
            if (isBeside && isKnown)
                return true; // shadows the module the program means
            if (isBeside || isKnown || isInstalledInProject(language, folder, top))
                continue;
            return true;
        }
        if (isKnown)
            continue;
        if (language == InlineProgramCheck::Language::node) {
            const QString package = module.startsWith(u'@') ? module.section(u'/', 0, 1) : module.section(u'/', 0, 0);
            if (isInstalledInProject(language, folder, package))
                continue;
        }
        return true;
    }
    return false;
}

bool inlineIsNotPlaced(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.inlineUses.isNotPlaced || view.inlineUses.hasUnknownCall || inlineLoadsUnknownModule(view, paths))
        return true;
    for (const FileUse &use : view.inlineUses.files) {
        QStringList places;
        if (!placesOfUse(use, view, paths, &places))
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
