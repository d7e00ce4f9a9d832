#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ProjectFolders.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace olto::riskcheck {

// The user's own files outside their projects: documents, photos, settings. The contained shell
// keeps every one that exists as it is, whatever the plan says, so a change to one (an append,
// an edit in place, a new mode, a move into or out of a project) is asked about before it runs
// rather than refused while it runs. New files, a project's files (the same projects the
// contained shell makes writable) and the temporary folders stay unasked.

namespace {

using FileUse = InlineProgramCheck::FileUse;

// An entry that exists below the home folder, outside every project. `isFolderCounted`: a folder
// counts too (a mode changes on a folder as on a file; a write into one lands on a new name).
bool isUsersOwnEntry(const QString &path, const ProtectedPaths &paths, bool isFolderCounted)
{
    const QString home = QDir::cleanPath(paths.home());
    const QFileInfo info(path);
    if (!path.startsWith(home + u'/') || (!info.exists() && !info.isSymLink()))
        return false;
    if (!isFolderCounted && info.isDir())
        return false;
    const DiskLookBudget::Looking looking;
    return DiskLookBudget::take() && ProjectFolders::projectRootOf(path, home).isEmpty();
}

bool namesUsersOwnEntry(const WriteTarget &target, const CommandView &view, const ProtectedPaths &paths,
                        bool isFolderCounted)
{
    QStringList resolved;
    resolveWriteTarget(target, view, paths, &resolved); // a target only running can tell asks as unknown
    return std::any_of(resolved.cbegin(), resolved.cend(), [&](const QString &path) {
        return isUsersOwnEntry(QDir::cleanPath(path), paths, isFolderCounted);
    });
}

// What a one-liner or script does to the files it names, of the given kinds.
bool inlineChangesUsersOwnEntry(const CommandView &view, const ProtectedPaths &paths,
                                std::initializer_list<FileUse::Kind> kinds, bool isFolderCounted)
{
    for (const FileUse &use : view.inlineUses.files) {
        if (use.path.isEmpty() || std::find(kinds.begin(), kinds.end(), use.kind) == kinds.end())
            continue;
        if (namesUsersOwnEntry({use.path, use.hasExpansion, use.hasPattern}, view, paths, isFolderCounted))
            return true;
    }
    return false;
}

// The project a place lies in; for a place that does not exist yet, the one its folder lies in.
QString projectOfPlace(const QString &place, const ProtectedPaths &paths)
{
    return ProjectFolders::projectRootOf(place, QDir::cleanPath(paths.home()));
}

// What a command changes of files that are already there, as the words name them: a redirect's
// target (`>>`, `<>`, `>`), tee's files, what an edit in place or a formatter rewrites, what
// truncate and fallocate cut or grow. (What a copy, a download or an output option replaces is
// read by the overwrite rules; what an archive, a link or a move makes is a new name.)
QList<WriteTarget> changedInPlace(const CommandView &view)
{
    QList<WriteTarget> targets;
    const auto add = [&targets](const ShellWord *word) {
        if (!word->isProcessSubstitution)
            targets.append({word->text, word->hasExpansion, word->hasPattern});
    };
    for (const ShellRedirect &redirect : view.command->redirects) {
        if ((redirect.kind == ShellRedirect::Kind::replace || redirect.kind == ShellRedirect::Kind::append
             || redirect.writesInPlace)
            && !isStreamDevice(redirect.target.text))
            add(&redirect.target);
    }
    if (view.isReadBy(ProgramReader::teesInput)) {
        bool appends = false;
        for (const ShellWord *file : teeFiles(view, &appends))
            add(file);
    }
    for (const ShellWord *file : inPlaceEditedFiles(view))
        add(file);
    if (view.isReadBy(ProgramReader::erasesOperands) || view.isReadBy(ProgramReader::changesFileRanges)) {
        for (const ShellWord *file : operands(view.arguments))
            add(file);
    }
    return targets;
}

} // namespace

bool writesUsersOwnFile(const CommandView &view, const ProtectedPaths &paths)
{
    for (const WriteTarget &target : changedInPlace(view)) {
        if (namesUsersOwnEntry(target, view, paths, false))
            return true;
    }
    return inlineChangesUsersOwnEntry(view, paths, {FileUse::Kind::writes, FileUse::Kind::appends, FileUse::Kind::edits},
                                      false);
}

bool changesModeOfUsersOwnEntry(const CommandView &view, const ProtectedPaths &paths)
{
    const QStringList changed = modeChangedFiles(view, paths);
    if (std::any_of(changed.cbegin(), changed.cend(),
                    [&](const QString &path) { return isUsersOwnEntry(QDir::cleanPath(path), paths, true); }))
        return true;
    return inlineChangesUsersOwnEntry(view, paths, {FileUse::Kind::changesMode}, true);
}

// A move whose sources lie on one side of a project's edge and whose target on the other, below
// the home folder: a document taken into a project's writable work, or a project's file put
// among the user's documents.
bool movesAcrossProject(const CommandView &view, const ProtectedPaths &paths)
{
    const QString home = QDir::cleanPath(paths.home());
    const auto isAcross = [&](const QString &source, const QString &target) {
        if (!source.startsWith(home + u'/') || !target.startsWith(home + u'/'))
            return false;
        const QFileInfo info(source);
        if (!info.exists() && !info.isSymLink())
            return false;
        const DiskLookBudget::Looking looking;
        if (!DiskLookBudget::take(2))
            return false;
        const QString project = projectOfPlace(source, paths);
        // A whole project moved is a folder of the user's moved, and stays a project.
        return project != source && project.isEmpty() != projectOfPlace(target, paths).isEmpty();
    };
    if (view.isReadBy(ProgramReader::movesOperands)) {
        const Words files = operands(view.arguments);
        const QString target = files.size() >= 2 ? placeOf(*files.last(), view, paths) : QString();
        for (qsizetype i = 0; !target.isEmpty() && i + 1 < files.size(); ++i) {
            if (isAcross(placeOf(*files[i], view, paths), target))
                return true;
        }
    }
    // A one-liner's moves: each source against each target it names.
    QStringList sources;
    QStringList targets;
    for (const FileUse &use : view.inlineUses.files) {
        if (use.path.isEmpty() || (use.kind != FileUse::Kind::movesFrom && use.kind != FileUse::Kind::movesTo))
            continue;
        QStringList resolved;
        resolveWriteTarget({use.path, use.hasExpansion, use.hasPattern}, view, paths, &resolved);
        for (const QString &path : std::as_const(resolved))
            (use.kind == FileUse::Kind::movesFrom ? sources : targets).append(QDir::cleanPath(path));
    }
    for (const QString &source : std::as_const(sources)) {
        for (const QString &target : std::as_const(targets)) {
            if (isAcross(source, target))
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
