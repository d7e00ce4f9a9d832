#include "agent/riskcheck/CommandPlan.h"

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

bool inlineIsNotPlaced(const CommandView &view, const ProtectedPaths &paths)
{
    if (view.inlineUses.isNotPlaced)
        return true;
    for (const FileUse &use : view.inlineUses.files) {
        QStringList places;
        if (!placesOfUse(use, view, paths, &places))
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
