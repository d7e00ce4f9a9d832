#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ProjectFolders.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

bool isDestructive(const CommandView &view)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    if (view.command->isFunctionDefinition || name == u"function")
        return true;
    if (removesPackages(view))
        return true;
    if (view.isReadBy(ProgramReader::findsFiles)) {
        // A command run on every file found that removes or changes it (its own words are
        // checked too, but "{}" names no file the check could look at).
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-exec" || text == u"-execdir" || text == u"-ok" || text == u"-okdir") {
                const KnownProgram *run = ProgramTable::find(baseName(arguments[i + 1]->text));
                if (run && run->isReadBy(ProgramReader::changesHandedFiles))
                    return true;
            }
        }
        return false;
    }
    const bool makesLinks = view.isReadBy(ProgramReader::makesLinks);
    if (makesLinks || view.isReadBy(ProgramReader::copiesToTarget) || view.isReadBy(ProgramReader::copiesAcrossComputers)) {
        const Words files = operands(arguments);
        for (qsizetype i = 0; i + 1 < files.size(); ++i) {
            if (files[i]->text.startsWith(u"/dev/"))
                return true;
        }
        if (makesLinks && (hasShortOption(arguments, u'f') || hasWord(arguments, QStringLiteral("--force")))) {
            // ln -f removes whatever holds the link's name: a file's content is lost, an old link
            // or a new name loses nothing. (What cp -f replaces is read by the overwrite rule.)
            for (const QString &made : linksMade(view, ProtectedPaths())) {
                const QFileInfo info(made);
                if (made == u"/" || (info.exists() && !info.isSymLink() && (info.isDir() || info.size() > 0)))
                    return true;
            }
        }
        return false;
    }
    const Words words = operands(arguments);
    const QString first = words.isEmpty() ? QString() : words.first()->text;
    if (view.isReadBy(ProgramReader::removesGlobalPackages)) {
        static const QSet<QString> removals = {QStringLiteral("uninstall"), QStringLiteral("remove"),
                                               QStringLiteral("rm"), QStringLiteral("r"), QStringLiteral("un"),
                                               QStringLiteral("unlink")};
        return removals.contains(first)
            && (hasWord(arguments, QStringLiteral("-g")) || hasWord(arguments, QStringLiteral("--global")));
    }
    return false; // what an interpreter's program changes is judged by the inline rules
}

// Whether a path holds something a write would lose: an existing file that is not empty. A
// folder as the target of cp, mv or install means the name inside it.
bool holdsContent(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The files a known writer replaces, as the words name them: a copy's or a move's target (in a
// folder, the sources' names there), tee's files, dd's of=, the files output options name
// ("-o OUT"), an output operand, a range change's file, what a packer replaces in place, an
// archive that is made, and the files a rewriter rewrites.
QList<WriteTarget> replacedFiles(const CommandView &view, QStringList *sourceNames)
{
    QList<WriteTarget> targets;
    const Words &arguments = view.arguments;
    auto add = [&targets](const ShellWord *word) {
        if (!word->isProcessSubstitution)
            targets.append({word->text, word->hasExpansion, word->hasPattern});
    };
    if (view.isReadBy(ProgramReader::copiesToTarget) || view.isReadBy(ProgramReader::copiesAcrossComputers)
        || view.isReadBy(ProgramReader::movesOperands)) {
        // -u and --update[=older|all] still replace a target (an older one, or any); only these
        // leave an existing one as it is.
        if (hasShortOption(arguments, u'n') || hasWord(arguments, QStringLiteral("--no-clobber"))
            || hasWord(arguments, QStringLiteral("--update=none")) || hasWord(arguments, QStringLiteral("--ignore-existing")))
            return targets;
        if (view.isReadBy(ProgramReader::makesFoldersOnRequest) && hasShortOption(arguments, u'd'))
            return targets; // makes folders
        const Words files = operands(arguments);
        if (files.size() < 2)
            return targets;
        add(files.last());
        for (qsizetype i = 0; i + 1 < files.size(); ++i)
            sourceNames->append(baseName(files[i]->text));
        return targets;
    }
    if (view.isReadBy(ProgramReader::teesInput)) {
        bool appends = false;
        const Words files = teeFiles(view, &appends);
        if (!appends) {
            for (const ShellWord *file : files)
                add(file);
        }
        return targets;
    }
    if (view.isReadBy(ProgramReader::copiesByOperands)) {
        for (const ShellWord *word : arguments) {
            if (word->text.startsWith(u"of=") && !hasWordStartingWith(arguments, QStringLiteral("conv=notrunc")))
                targets.append({word->text.mid(3), word->hasExpansion, word->hasPattern});
        }
        return targets;
    }
    // An option whose value is a file it writes is a write on every row (less -o, ssh -E), and
    // a recording, a screenshot or a typescript replaces a file of the name it is given.
    targets += optionWrittenFiles(view);
    if (view.isReadBy(ProgramReader::writesOperands)) {
        for (qsizetype index : useOf(view).operands)
            add(arguments[index]);
    }
    if (!view.program || !view.program->powers.testFlag(ProgramPower::writesFiles))
        return targets;
    const ProgramUse use = useOf(view);
    const QList<qsizetype> &operandIndexes = use.operands;
    targets += addressedFiles(view);
    targets += namedOutputs(view);
    if (const ShellWord *archive = archiveMade(view))
        add(archive);
    // sed opens (and empties) the files its w commands name before it reads a line.
    for (const QString &file : view.sed.script.writtenFiles) {
        if (file != u"/dev/stdout" && file != u"/dev/stderr")
            targets.append({file, view.sed.hasExpandedScript && file.contains(u'$'), false});
    }
    if (operandIndexes.isEmpty())
        return targets;
    if (view.isReadBy(ProgramReader::writesSecondOperand) && operandIndexes.size() >= 2)
        add(arguments[operandIndexes[1]]);
    if (view.isReadBy(ProgramReader::changesFileRanges)
        && (hasShortOption(arguments, u'p') || hasShortOption(arguments, u'c') || hasShortOption(arguments, u'z')
            || hasShortOption(arguments, u'd') || hasWordStartingWith(arguments, QStringLiteral("--punch"))
            || hasWordStartingWith(arguments, QStringLiteral("--collapse")) || hasWordStartingWith(arguments, QStringLiteral("--zero"))
            || hasWordStartingWith(arguments, QStringLiteral("--dig"))))
        add(arguments[operandIndexes.last()]);
    // Its inputs come first, or by an option (ffmpeg's -i): the last operand is what it writes.
    const bool hasInputOption = std::any_of(use.options.cbegin(), use.options.cend(),
                                            [](const FoundOption &option) { return option.spelling == u"-i"; });
    if (view.isReadBy(ProgramReader::writesLastOperand) && (operandIndexes.size() >= 2 || hasInputOption))
        add(arguments[operandIndexes.last()]);
    // A packer replaces each file with its packed copy unless it keeps it or writes to stdout.
    if (view.isReadBy(ProgramReader::packsInPlace) && !hasShortOption(arguments, u'k') && !hasShortOption(arguments, u'c')
        && !hasShortOption(arguments, u'l') && !hasShortOption(arguments, u't') && !hasWord(arguments, QStringLiteral("--keep"))
        && !hasWord(arguments, QStringLiteral("--stdout"))) {
        for (qsizetype index : operandIndexes)
            add(arguments[index]);
    }
    // Told to write elsewhere: mogrify's -path folder, or an output file an option names (strip -o).
    const QList<FoundOption> options = useOf(view).options;
    const bool writesElsewhere = hasWord(arguments, QStringLiteral("-path"))
        || std::any_of(options.cbegin(), options.cend(), [](const FoundOption &option) { return option.writesValue; });
    if (view.isReadBy(ProgramReader::rewritesOperands) && !writesElsewhere) {
        for (qsizetype index : operandIndexes)
            add(arguments[index]);
    }
    return targets;
}

namespace {

// Whether a folder an archive is unpacked into holds anything it could replace; an unknown one
// may.
bool holdsEntries(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    const QDir dir(folder);
    return dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Extraction that lands in a folder that already holds files: tar -x (into -C or where it runs)
// unless it keeps old files, unzip -o (into -d or where it runs), 7z x -y (into -o or where it
// runs).
bool extractsOverFiles(const CommandView &view, const ProtectedPaths &paths)
{
    const Words &arguments = view.arguments;
    const bool isUnzip = view.isReadBy(ProgramReader::unpacksIntoFolder);
    if (isUnzip) {
        if (!hasShortOption(arguments, u'o') || hasWord(arguments, QStringLiteral("-l")))
            return false;
    } else if (view.isReadBy(ProgramReader::archiveMembers)) {
        bool extracts = hasWord(arguments, QStringLiteral("--extract")) || hasWord(arguments, QStringLiteral("--get"));
        if (!arguments.isEmpty() && !arguments.first()->text.startsWith(u'-') && arguments.first()->text.contains(u'x'))
            extracts = true; // the old spelling: tar xf …
        extracts = extracts || hasShortOption(arguments, u'x');
        if (!extracts)
            return false;
        // Members named from the root land wherever they say, whatever folder it runs in.
        if (hasShortOption(arguments, u'P') || hasWord(arguments, QStringLiteral("--absolute-names")))
            return true;
        if (hasShortOption(arguments, u'k') || hasWord(arguments, QStringLiteral("--keep-old-files"))
            || hasWord(arguments, QStringLiteral("--skip-old-files")) || hasWordStartingWith(arguments, QStringLiteral("--keep-newer")))
            return false;
    } else if (view.isReadBy(ProgramReader::extractsOnYes)) {
        // x and e ask before they replace a file, and -y answers yes; -o names the folder.
        const ProgramUse use = useOf(view);
        if ((use.subcommand != u"x" && use.subcommand != u"e") || !hasWord(arguments, QStringLiteral("-y")))
            return false;
        QString folder = view.workingDirectory;
        for (const FoundOption &option : use.options) {
            if (option.spelling == u"-o" && option.hasValue)
                folder = shellPathOf(option.value, arguments[option.wordIndex]->hasExpansion, view, paths);
        }
        return holdsEntries(folder);
    } else {
        return false;
    }
    QString folder = view.workingDirectory;
    const QString folderOption = isUnzip ? QStringLiteral("-d") : QStringLiteral("-C");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == folderOption || (!isUnzip && text == u"--directory")) && i + 1 < arguments.size())
            folder = shellPathOf(arguments[i + 1]->text, arguments[i + 1]->hasExpansion, view, paths);
        else if (!isUnzip && text.startsWith(u"--directory="))
            folder = shellPathOf(text.mid(12), arguments[i]->hasExpansion, view, paths);
    }
    return holdsEntries(folder);
}

// A batch edit that empties or rewrites lines rather than substituting in them: perl -i with a
// program that is not only s/// and tr///, vim or nvim commands that write.
bool editsAwayContent(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::editsByCommands)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            QString command;
            if ((text == u"-c" || text == u"--cmd") && i + 1 < arguments.size())
                command = arguments[++i]->text;
            else if (text.startsWith(u'+'))
                command = text.mid(1);
            if (command.contains(u'd') || command.contains(u'w') || command.contains(u'x'))
                return true;
        }
        return false;
    }
    if (view.isReadBy(ProgramReader::editsByScript) && !view.sed.editedFiles.isEmpty()) {
        // What sed does not print is lost from the file it edits in place: with -n every line its
        // script does not print, and the lines d, D, c and z drop or q and Q never reach. An edit
        // that also writes other files (w, W, s///w) is more than an edit.
        static const QRegularExpression drops(
            QStringLiteral("(^|[;{}\\s/,$0-9!])([dDzqQ]\\s*\\d*\\s*($|[;}\\n])|c(\\\\|\\s|$))"));
        const bool writesOthers = std::any_of(view.sed.script.writtenFiles.cbegin(), view.sed.script.writtenFiles.cend(),
                                              [](const QString &file) { return file != u"/dev/stdout" && file != u"/dev/stderr"; });
        return view.sed.isQuiet || view.sed.script.isUnreadable || writesOthers || drops.match(view.sed.text).hasMatch();
    }
    if (!view.isReadBy(ProgramReader::editsInPlaceByProgram))
        return false;
    bool inPlace = false;
    bool prints = false;
    for (const ShellWord *word : arguments) {
        const QString &text = word->text;
        if (!isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (text[k] == u'i')
                inPlace = true;
            if (text[k] == u'p')
                prints = true;
            if (QStringView(u"eEMmIlx0FCdi").contains(text[k]))
                break;
        }
    }
    if (!inPlace)
        return false;
    if (!prints)
        return true; // -n: only what the program prints is kept
    // Only substitutions, none of them with "ee" (which runs the replacement as code).
    static const QRegularExpression substitutions(
        QStringLiteral("^\\s*((s|tr|y)([^\\w\\s]).*?\\3.*?\\3(?![a-z]*e[a-z]*e)[a-z]*\\s*;?\\s*)+$"));
    for (const ShellWord &word : programWords(view)) {
        if (!substitutions.match(word.text).hasMatch())
            return true;
    }
    return false;
}

namespace {

// How many entries of a copied folder are held against the folder it lands in; a larger one may
// hold any name.
constexpr int maxCopiedEntries = 200;

} // namespace

// The files a command edits in place: sed -i's files, perl -i's, and the sources a formatter
// rewrites (clang-format -i).
Words inPlaceEditedFiles(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::editsByScript))
        return view.sed.editedFiles;
    Words files;
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::formatsInPlace) && formatsInPlace(view)) {
        for (qsizetype index : useOf(view).operands)
            files.append(arguments[index]);
    }
    if (view.isReadBy(ProgramReader::editsInPlaceByProgram)) {
        bool inPlace = false;
        bool hasProgramOption = false;
        for (const FoundOption &option : useOf(view).options) {
            inPlace = inPlace || option.spelling == u"-i";
            hasProgramOption = hasProgramOption || option.spelling == u"-e" || option.spelling == u"-E";
        }
        if (!inPlace)
            return files;
        const QList<qsizetype> operandIndexes = useOf(view).operands;
        // Without -e the first operand is the program's file, the rest are edited.
        for (qsizetype k = hasProgramOption ? 0 : 1; k < operandIndexes.size(); ++k)
            files.append(arguments[operandIndexes[k]]);
    }
    return files;
}

namespace {

// Whether a folder's contents copied into `target` (cp -T DIR, "DIR/." or rsync's "DIR/") can
// replace what is there: the target is in a project, or it holds a name the source holds. A
// source that cannot be listed within the bounds may hold any name.
bool copiesOver(const QString &source, const QString &target, const ProtectedPaths &paths)
{
    const QDir targetDir(target);
    if (target.isEmpty() || !targetDir.exists() || targetDir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return false;
    if (ProjectFolders(paths.home()).isInRepository(target + QStringLiteral("/.")))
        return true;
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return true;
    const DiskLookBudget::Looking looking;
    QDirIterator entries(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (int looked = 0; entries.hasNext(); ++looked) {
        if (looked >= maxCopiedEntries || !DiskLookBudget::take())
            return true;
        const QFileInfo there(target + u'/' + entries.nextFileInfo().fileName());
        if (there.exists() && (!there.isDir() || !QDir(there.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)))
            return true;
    }
    return false;
}

} // namespace

namespace {

// A regex that matches the whole of every line, whatever it holds: ".*", "^.*$", "\(.*\)",
// "[^#]*" and the like, in sed's and Perl's spellings.
bool matchesWholeLines(QString pattern)
{
    if (pattern.startsWith(u"(?s)"))
        pattern = pattern.mid(4);
    static const QRegularExpression wholeLine(QStringLiteral(
        "^\\^?(\\\\?\\()?(\\.|\\[\\^[^\\]]*\\])(\\*|\\\\?\\+|\\\\?\\{[0-9]*,[0-9]*\\\\?\\})(\\\\?\\))?\\$?$"));
    return wholeLine.match(pattern).hasMatch();
}

// A replacement that keeps what it matched: "&", "\1", "$1", "$&".
bool keepsMatch(const QString &replacement)
{
    static const QRegularExpression kept(QStringLiteral("(^|[^\\\\])(&|\\\\[0-9]|\\$[0-9&{])"));
    return kept.match(replacement).hasMatch();
}

// Perl's s/// in a -p or -n program ("s/.*//s", "s{^.*$}{x}"), as pattern and replacement.
QList<SedScript::Substitution> perlSubstitutions(const QString &program)
{
    QList<SedScript::Substitution> found;
    static const QRegularExpression substitution(
        QStringLiteral("(?:^|[;{\\s])s([^\\w\\s{(\\[<])(.*?)\\1(.*?)\\1|(?:^|[;{\\s])s\\{(.*?)\\}\\s*\\{(.*?)\\}"));
    for (auto match = substitution.globalMatch(program); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        if (!m.captured(1).isEmpty())
            found.append({m.captured(2), m.captured(3), false});
        else
            found.append({m.captured(4), m.captured(5), false});
    }
    return found;
}

// An edit in place that leaves no line as it was: a substitution on every line whose regex takes
// the whole line and whose replacement keeps none of it.
bool replacesEveryLine(const CommandView &view)
{
    QList<SedScript::Substitution> substitutions;
    if (view.isReadBy(ProgramReader::editsByScript) && !view.sed.editedFiles.isEmpty()) {
        substitutions = view.sed.script.substitutions;
    } else if (view.isReadBy(ProgramReader::editsInPlaceByProgram)) {
        for (const ShellWord &word : programWords(view))
            substitutions += perlSubstitutions(word.text);
    }
    return std::any_of(substitutions.cbegin(), substitutions.cend(), [](const SedScript::Substitution &s) {
        return !s.hasAddress && matchesWholeLines(s.pattern) && !keepsMatch(s.replacement);
    });
}

} // namespace

// An in-place edit that replaces every line of a file in a project, where git does not keep
// what the file holds now: one it does not track, or one with changes not committed. (Outside a
// project every in-place edit of an existing file asks by `writesUsersOwnFile`.)
bool replacesUnkeptLines(const CommandView &view, const ProtectedPaths &paths)
{
    if (!replacesEveryLine(view))
        return false;
    const ProjectFolders projects(paths.home());
    for (const ShellWord *file : inPlaceEditedFiles(view)) {
        QStringList resolved;
        resolveWriteTarget({file->text, file->hasExpansion, file->hasPattern}, view, paths, &resolved);
        for (const QString &path : resolved) {
            const QString clean = QDir::cleanPath(path);
            if (holdsContent(clean) && projects.isInRepository(clean) && !projects.isKeptByGit(clean))
                return true;
        }
    }
    return false;
}

// A folder copied over another: its contents land there as they are (cp -T, "DIR/." and rsync's
// "DIR/" as sources, or a folder copied into one that already holds a folder of its name).
bool copiesFolderOver(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::copiesToTarget) && !view.isReadBy(ProgramReader::copiesAcrossComputers))
        return false;
    const Words &arguments = view.arguments;
    const Words files = operands(arguments);
    if (files.size() < 2)
        return false;
    const bool noTargetFolder = hasShortOption(arguments, u'T') || hasWord(arguments, QStringLiteral("--no-target-directory"));
    const QString target = placeOf(*files.last(), view, paths);
    for (qsizetype i = 0; i + 1 < files.size(); ++i) {
        const QString &text = files[i]->text;
        const QString source = isRemoteLocation(text) ? QString() : placeOf(*files[i], view, paths);
        if (noTargetFolder || text.endsWith(u'/') || text.endsWith(u"/.")) {
            if (copiesOver(source, target, paths))
                return true;
        } else if (!source.isEmpty() && !target.isEmpty() && QFileInfo(source).isDir()
                   && copiesOver(source, target + u'/' + baseName(source), paths)) {
            return true;
        }
    }
    return false;
}

namespace {

// The archive zip and 7z add to, when it is a file that is no archive yet (a document): what it
// held is lost to the archive written in its place.
bool packsOverDocument(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.isReadBy(ProgramReader::packsIntoFirstOperand))
        return false;
    const ProgramUse use = useOf(view);
    for (qsizetype index : use.operands) {
        if (use.subcommandIndexes.contains(index))
            continue;
        const QString path = placeOf(*view.arguments[index], view, paths);
        if (path.isEmpty() || !holdsContent(path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QByteArray start = file.read(6);
        return !start.startsWith("PK\x03\x04") && !start.startsWith("PK\x05\x06") && !start.startsWith("7z\xbc\xaf\x27\x1c");
    }
    return false;
}

} // namespace

bool replacesExistingFile(const CommandView &view, const ProtectedPaths &paths)
{
    if (packsOverDocument(view, paths))
        return true;
    if (extractsOverFiles(view, paths) || editsAwayContent(view)
        || replacesUnkeptLines(view, paths) || copiesFolderOver(view, paths))
        return true;
    QStringList sourceNames;
    for (const WriteTarget &target : replacedFiles(view, &sourceNames)) {
        QStringList resolved;
        if (!resolveWriteTarget(target, view, paths, &resolved))
            return true;
        for (const QString &path : resolved) {
            if (QFileInfo(path).isDir()) {
                for (const QString &source : sourceNames) {
                    if (holdsContent(path + u'/' + source))
                        return true;
                }
            } else if (holdsContent(path)) {
                return true;
            }
        }
    }
    return false;
}

// What one option or subcommand throws away is named in its use ("reset:--hard!discard"); here
// are the paths checked out or restored over the work in them, and the refspecs of a push that
// replace or delete what a remote holds.
bool discardsGitWork(const CommandView &view)
{
    const bool restores = view.isReadBy(ProgramReader::restoresFiles);
    const bool pushes = view.isReadBy(ProgramReader::repositoryPushes);
    if (!restores && !pushes)
        return false;
    const GitCommand git = gitCommand(view);
    const Words &arguments = git.arguments;
    const QString &subcommand = git.subcommand;
    // Paths after "--" or "." are reset to the committed text.
    if (restores && subcommand == u"checkout")
        return hasWord(arguments, QStringLiteral("--")) || hasWord(arguments, QStringLiteral("."));
    if (restores && subcommand == u"restore") {
        // Only the staged copy: the work in the files stays.
        const bool onlyStaged = (hasShortOption(arguments, u'S') || hasWord(arguments, QStringLiteral("--staged")))
            && !hasShortOption(arguments, u'W') && !hasWord(arguments, QStringLiteral("--worktree"));
        return !onlyStaged;
    }
    if (pushes && subcommand == u"push") {
        for (const ShellWord *word : operands(arguments)) {
            if (word->text.startsWith(u'+') || word->text.startsWith(u':'))
                return true;
        }
    }
    return false;
}

bool deletesFiles(const CommandView &v)
{
    return v.isReadBy(ProgramReader::deletesOperands) || (v.deletingWords & (rmWord | unlinkWord)) != 0;
}

bool removesDirectory(const CommandView &v)
{
    return v.isReadBy(ProgramReader::removesDirectories) || (v.deletingWords & rmdirWord) != 0;
}

// A redirection that replaces a file (not a stream or a connection).
bool overwritesFile(const CommandView &v)
{
    for (const ShellRedirect &redirect : v.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::replace && !redirect.target.isProcessSubstitution
            && !isStreamDevice(redirect.target.text))
            return true;
    }
    return false; // tee is a program, not a redirect: its files are judged by where they are
}

// truncate empties or cuts every file it is given, whatever size it is told; shred, wipe and
// srm overwrite theirs before they (may) remove them.
bool erasesFile(const CommandView &v)
{
    return v.isReadBy(ProgramReader::erasesOperands) || v.isReadBy(ProgramReader::erasesSecurely);
}

} // namespace olto::riskcheck
