#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ArchiveLinks.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QFileInfo>

namespace olto::riskcheck {

namespace {

// The archive an extracting command reads: tar's -f (or the old "xf FILE"), unzip's first
// operand, 7z's and unrar's operand after x or e. Null when the command does not extract.
const ShellWord *extractedArchive(const CommandView &view, bool *readsInput)
{
    const Words &arguments = view.arguments;
    const ProgramUse use = useOf(view);
    *readsInput = false;
    if (view.isReadBy(ProgramReader::archiveMembers)) {
        const bool oldSpelling = !arguments.isEmpty() && !arguments.first()->text.startsWith(u'-')
            && arguments.first()->text.contains(u'x');
        if (!oldSpelling && !hasShortOption(arguments, u'x') && !hasWordStartingWith(arguments, QStringLiteral("--extract"))
            && !hasWord(arguments, QStringLiteral("--get")))
            return nullptr;
        if (oldSpelling && arguments.first()->text.contains(u'f'))
            return arguments.size() >= 2 ? arguments[1] : nullptr;
        for (const FoundOption &option : use.options) {
            if ((option.spelling == u"-f" || option.spelling == u"--file") && option.hasValue) {
                if (option.value == u"-")
                    break;
                for (qsizetype i = option.wordIndex; i < arguments.size(); ++i) {
                    if (arguments[i]->text.endsWith(option.value))
                        return arguments[i];
                }
            }
        }
        *readsInput = true; // no file: the archive comes on standard input
        return nullptr;
    }
    if (view.isReadBy(ProgramReader::unpacksIntoFolder)) {
        for (const QString &listing : {QStringLiteral("-l"), QStringLiteral("-t"), QStringLiteral("-p"),
                                       QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-Z"), QStringLiteral("-z")}) {
            if (hasShortOption(arguments, listing[1]))
                return nullptr;
        }
        return use.operands.isEmpty() ? nullptr : arguments[use.operands.first()];
    }
    if (view.isReadBy(ProgramReader::extractsOnYes)) {
        if (use.subcommand != u"x" && use.subcommand != u"e")
            return nullptr;
        for (qsizetype index : use.operands) {
            if (!use.subcommandIndexes.contains(index))
                return arguments[index];
        }
    }
    return nullptr;
}

} // namespace

// An extraction whose archive holds a link out of the folder it lands in, or a member named from
// the root or with "..": a later member written through the link lands anywhere. An archive on
// the disk that cannot be read (its format, its size) is not known to stay inside.
bool extractsOutsideTarget(const CommandView &view, const ProtectedPaths &paths)
{
    bool readsInput = false;
    const ShellWord *archive = extractedArchive(view, &readsInput);
    if (!archive)
        return false; // fed on its input, by a download the network rules read
    const std::optional<QStringList> named = resolvedPaths(*archive, view, paths);
    if (!named)
        return true;
    for (const QString &path : *named) {
        if (!QFileInfo::exists(path))
            continue; // made by the same command: what the command fetched is read by the network rules
        if (!DiskLookBudget::take())
            return true;
        const DiskLookBudget::Looking looking;
        if (ArchiveLinks::look(path) != ArchiveLinks::Verdict::staysInside)
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
