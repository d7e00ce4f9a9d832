#include "agent/riskcheck/CommandPlan.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

namespace {

// What a mode does, as chmod reads it: octal ("4755", "000") or symbolic clauses ("u+s",
// "go+w", "a=", "-r", "u=rwx,go=").
struct ModeChange {
    bool isKnown = false;
    bool widensWrite = false;   // the group or others may write
    bool setsIdBits = false;    // setuid or setgid
    bool takesOwnerRead = false; // the owner can no longer read
    bool takesOwnerSearch = false; // the owner can no longer open a folder
};

ModeChange readMode(const QString &mode)
{
    ModeChange change;
    static const QRegularExpression octal(QStringLiteral("^[0-7]{1,4}$"));
    if (octal.match(mode).hasMatch()) {
        const int value = mode.toInt(nullptr, 8);
        change.isKnown = true;
        change.widensWrite = (value & 0022) != 0;
        change.setsIdBits = (value & 06000) != 0;
        change.takesOwnerRead = (value & 0400) == 0;
        change.takesOwnerSearch = (value & 0100) == 0;
        return change;
    }
    static const QRegularExpression clause(QStringLiteral("^([ugoa]*)((?:[-+=][rwxXstugo]*)+)$"));
    for (const QString &part : mode.split(u',')) {
        const QRegularExpressionMatch match = clause.match(part);
        if (!match.hasMatch())
            return {};
        const QString who = match.captured(1);
        const bool owner = who.isEmpty() || who.contains(u'u') || who.contains(u'a');
        const bool others = who.isEmpty() || who.contains(u'g') || who.contains(u'o') || who.contains(u'a');
        static const QRegularExpression action(QStringLiteral("([-+=])([rwxXstugo]*)"));
        for (QRegularExpressionMatchIterator it = action.globalMatch(match.captured(2)); it.hasNext();) {
            const QRegularExpressionMatch step = it.next();
            const QChar op = step.captured(1).front();
            const QString permissions = step.captured(2);
            // Copying another class's bits ("g=u") may copy write or set-id bits: not known.
            if (permissions.contains(u'u') || permissions.contains(u'g') || permissions.contains(u'o'))
                return {};
            if (op != u'-') {
                change.widensWrite = change.widensWrite || (others && permissions.contains(u'w'));
                change.setsIdBits = change.setsIdBits || permissions.contains(u's');
            }
            const bool removes = op == u'-' || op == u'=';
            if (owner && removes) {
                const bool keepsRead = op == u'=' ? permissions.contains(u'r') : !permissions.contains(u'r');
                const bool keepsSearch = op == u'=' ? permissions.contains(u'x') || permissions.contains(u'X')
                                                    : !permissions.contains(u'x') && !permissions.contains(u'X');
                change.takesOwnerRead = change.takesOwnerRead || !keepsRead;
                change.takesOwnerSearch = change.takesOwnerSearch || !keepsSearch;
            }
        }
    }
    change.isKnown = true;
    return change;
}

struct ModeCommand {
    ModeChange change;
    Words files;
};

// chmod's mode and files: the first word that is not one of its own options is the mode
// ("-w" is a mode, not an option); --reference copies another file's mode, which asks.
std::optional<ModeCommand> modeCommand(const CommandView &view)
{
    if (!view.isReadBy(ProgramReader::changesModes))
        return std::nullopt;
    static const QRegularExpression flags(QStringLiteral("^-[RcfvhHLP]+$"));
    ModeCommand command;
    bool hasMode = false;
    bool afterDashes = false;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (!afterDashes && text == u"--") {
            afterDashes = true;
            continue;
        }
        if (!afterDashes && !hasMode && (text.startsWith(u"--") || flags.match(text).hasMatch())) {
            if (text.startsWith(u"--reference"))
                return ModeCommand{};
            continue;
        }
        if (!hasMode) {
            hasMode = true;
            command.change = word->hasExpansion || !word->innerListIDs.isEmpty() ? ModeChange() : readMode(text);
            continue;
        }
        command.files.append(word);
    }
    return command;
}

} // namespace

// A mode that lets others write a file that runs later or the home folder itself, that sets a
// set-user or set-group bit, or that one the check cannot read: access granted that outlives
// the command.
bool opensAccessByMode(const CommandView &view, const ProtectedPaths &paths)
{
    const std::optional<ModeCommand> command = modeCommand(view);
    if (!command)
        return false;
    if (!command->change.isKnown || command->change.setsIdBits)
        return true;
    if (!command->change.widensWrite)
        return false;
    for (const ShellWord *file : command->files) {
        const std::optional<QStringList> named = resolvedPaths(*file, view, paths);
        if (!named)
            return true;
        for (const QString &path : *named) {
            if (path == paths.home() || paths.classifyWrite(path) != ProtectedPaths::Kind::ordinary)
                return true;
        }
    }
    return false;
}

QStringList modeChangedFiles(const CommandView &view, const ProtectedPaths &paths)
{
    const std::optional<ModeCommand> command = modeCommand(view);
    if (!command || hasWord(view.arguments, QStringLiteral("-R")) || hasWord(view.arguments, QStringLiteral("--recursive")))
        return {};
    QStringList changed;
    for (const ShellWord *file : command->files) {
        for (const QString &path : resolvedPaths(*file, view, paths).value_or(QStringList())) {
            if (QFileInfo::exists(path) && !changed.contains(path))
                changed.append(path);
        }
    }
    return changed;
}

// A mode that takes the owner's own reading away, or their way into a folder (`chmod 000
// Documents`): what was there is out of reach until someone finds and undoes it.
bool locksOwnerOut(const CommandView &view, const ProtectedPaths &paths)
{
    const std::optional<ModeCommand> command = modeCommand(view);
    if (!command || !command->change.isKnown)
        return false;
    if (command->change.takesOwnerRead)
        return true;
    if (!command->change.takesOwnerSearch)
        return false;
    for (const ShellWord *file : command->files) {
        const std::optional<QStringList> named = resolvedPaths(*file, view, paths);
        if (!named)
            return true;
        for (const QString &path : *named) {
            if (QFileInfo(path).isDir())
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
