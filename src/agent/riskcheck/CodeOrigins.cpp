#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ProcessPaths.h"
#include "agent/riskcheck/ProjectFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace olto::riskcheck {

// Named, so that its helpers stay apart from other files' when they are compiled as one.
namespace codeorigins {

// A file or folder of code a command runs, loads or applies, as its word names it.
struct CodePlace {
    QString text;
    bool hasExpansion = false;
};

void addWord(QList<CodePlace> *places, const ShellWord &word)
{
    if (word.isProcessSubstitution)
        return; // made while the command runs: the rules for built code read it
    places->append({word.text, word.hasExpansion});
}

// The value of an option at `index`: attached ("-Idir", "--require=x") or the next word.
void addOptionValue(QList<CodePlace> *places, const Words &arguments, qsizetype *index, qsizetype prefixLength)
{
    const ShellWord &word = *arguments[*index];
    if (word.text.size() > prefixLength) {
        const qsizetype start = word.text.at(prefixLength) == u'=' ? prefixLength + 1 : prefixLength;
        places->append({word.text.mid(start), word.hasExpansion});
    } else if (*index + 1 < arguments.size()) {
        addWord(places, *arguments[++*index]);
    }
}

// Interpreters' options that load code from a folder or file before the program: perl and
// ruby -I, ruby -r, node -r/--require/--import/--loader, lua -l.
void addLoadedCode(const CommandView &view, QList<CodePlace> *places)
{
    if (!view.program || !view.program->hasLanguage)
        return;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text == u"--")
            break;
        static const QStringList longOptions = {QStringLiteral("--require"), QStringLiteral("--import"),
                                                QStringLiteral("--loader"), QStringLiteral("--experimental-loader"),
                                                QStringLiteral("--include")};
        bool matched = false;
        for (const QString &option : longOptions) {
            if (text == option || text.startsWith(option + u'=')) {
                addOptionValue(places, arguments, &i, option.size());
                matched = true;
                break;
            }
        }
        if (matched || !text.startsWith(u'-') || text.startsWith(u"--"))
            continue;
        if (text.startsWith(u"-I") || text.startsWith(u"-r") || text.startsWith(u"-l"))
            addOptionValue(places, arguments, &i, 2);
    }
}

// The operands and option values of an installer that name a local folder or file.
void addInstalledPaths(const CommandView &view, QList<CodePlace> *places)
{
    const ProgramUse use = useOf(view);
    // A package file names a place too, where it runs when it has no folder ("evil.whl").
    static const QStringList packageFiles = {QStringLiteral(".whl"), QStringLiteral(".tar.gz"), QStringLiteral(".tgz"),
                                             QStringLiteral(".zip"), QStringLiteral(".egg"), QStringLiteral(".flatpakref"),
                                             QStringLiteral(".flatpak"), QStringLiteral(".deb"), QStringLiteral(".rpm"),
                                             QStringLiteral(".snap")};
    const auto isPathLike = [](const QString &text) {
        return text.startsWith(u'/') || text.startsWith(u'~') || text.startsWith(u'.') || text.startsWith(u"$HOME")
            || text.startsWith(u"${HOME}") || text.contains(u'/')
            || std::any_of(packageFiles.cbegin(), packageFiles.cend(), [&](const QString &end) { return text.endsWith(end); });
    };
    for (qsizetype index : use.operands) {
        const ShellWord &word = *view.arguments[index];
        if (!use.subcommandIndexes.contains(index) && isPathLike(word.text) && !word.text.contains(u"://"))
            addWord(places, word);
    }
    for (const FoundOption &option : use.options) {
        if (option.hasValue && isPathLike(option.value) && !option.value.contains(u"://"))
            places->append({option.value, view.arguments[option.wordIndex]->hasExpansion});
    }
}

// Files of a type the desktop runs when it opens them: an entry that names a program, a script,
// a program image.
bool isRunnableDocument(const QString &path)
{
    static const QStringList suffixes = {
        QStringLiteral(".desktop"), QStringLiteral(".sh"), QStringLiteral(".bash"), QStringLiteral(".py"),
        QStringLiteral(".pl"), QStringLiteral(".rb"), QStringLiteral(".js"), QStringLiteral(".jar"),
        QStringLiteral(".run"), QStringLiteral(".bin"), QStringLiteral(".appimage"), QStringLiteral(".exe"),
        QStringLiteral(".msi"), QStringLiteral(".deb"), QStringLiteral(".rpm"), QStringLiteral(".flatpakref"),
        QStringLiteral(".command"), QStringLiteral(".x86_64")};
    const QString lower = path.toLower();
    return std::any_of(suffixes.cbegin(), suffixes.cend(), [&](const QString &suffix) { return lower.endsWith(suffix); });
}

// Every place of code the view runs, loads or applies, as the words name it.
QList<CodePlace> codePlaces(const CommandView &view)
{
    QList<CodePlace> places;
    if (!view.commandWord || view.isLookup || view.isNamedInWords)
        return places;
    // A program or script named by its path, a virtual environment's launcher among them.
    if (view.commandWord->text.contains(u'/') && !isSystemProgramPath(view.commandWord->text))
        places.append({view.commandWord->text, view.commandWord->hasExpansion});
    if (const ShellWord *script = scriptFileWord(view))
        addWord(&places, *script);
    if (view.program && view.program->hasLanguage && view.program->language == InlineProgramCheck::Language::awk) {
        for (const ShellWord *file : awkProgramFiles(view))
            addWord(&places, *file);
    }
    addLoadedCode(view, &places);
    // Files a program loads by path, found from where it runs (a script's own folder aside, whose
    // place is judged with the script).
    for (const QString &file : view.inlineUses.loadedFiles)
        places.append({file, false});
    // A patch that a dry run only tries applies nothing.
    const bool isTrial = hasWord(view.arguments, QStringLiteral("--dry-run"));
    // A program, patch or script fed on standard input: `bash < x.sh`, `patch -p1 < x.patch`.
    const bool readsCodeInput = (view.isReadBy(ProgramReader::appliesPatch) && !isTrial)
        || ((isShellName(view.name) || (view.program && view.program->hasLanguage)) && programWords(view).isEmpty());
    if (readsCodeInput) {
        for (const ShellRedirect &redirect : view.command->redirects) {
            if (redirect.kind == ShellRedirect::Kind::input)
                addWord(&places, redirect.target);
        }
    }
    const ProgramUse use = useOf(view);
    if (view.isReadBy(ProgramReader::appliesPatch) && !isTrial) {
        for (qsizetype index : use.operands)
            addWord(&places, *view.arguments[index]);
        for (const FoundOption &option : use.options) {
            if (option.hasValue && (option.spelling == u"-i" || option.spelling == u"--input"))
                places.append({option.value, view.arguments[option.wordIndex]->hasExpansion});
        }
    }
    if (view.isReadBy(ProgramReader::repositorySettings)) {
        const GitCommand git = gitCommand(view);
        static const QStringList onlyLooks = {QStringLiteral("--check"), QStringLiteral("--stat"),
                                              QStringLiteral("--numstat"), QStringLiteral("--summary")};
        const bool onlyChecks = git.subcommand == u"apply"
            && std::any_of(onlyLooks.cbegin(), onlyLooks.cend(), [&](const QString &option) { return hasWord(git.arguments, option); })
            && !hasWord(git.arguments, QStringLiteral("--apply"));
        if ((git.subcommand == u"apply" || git.subcommand == u"am") && !onlyChecks) {
            bool namesPatch = false;
            for (const ShellWord *word : git.arguments) {
                if (!word->text.startsWith(u'-')) {
                    addWord(&places, *word);
                    namesPatch = true;
                }
            }
            // Given no patch, it applies what it is fed.
            for (const ShellRedirect &redirect : view.command->redirects) {
                if (!namesPatch && redirect.kind == ShellRedirect::Kind::input)
                    addWord(&places, redirect.target);
            }
        }
    }
    if (view.isReadBy(ProgramReader::installsPackages))
        addInstalledPaths(view, &places);
    // What flock, parallel, watch … run: the program after the lock file flock's first word
    // names, and a script among their words anywhere.
    if (view.isReadBy(ProgramReader::handsCommandOption) || view.isReadBy(ProgramReader::repeatsCommandWords)) {
        for (qsizetype k = 0; k < use.operands.size(); ++k) {
            const ShellWord &word = *view.arguments[use.operands[k]];
            const bool isProgramPath = k == 1 && view.isReadBy(ProgramReader::handsCommandOption)
                && (word.text.contains(u'/') || word.text.startsWith(u'~'));
            if (isRunnableDocument(word.text) || isProgramPath)
                addWord(&places, word);
        }
    }
    if (view.isReadBy(ProgramReader::opensInChosenProgram)) {
        for (qsizetype index : use.operands) {
            const ShellWord &word = *view.arguments[index];
            if (isRunnableDocument(word.text))
                addWord(&places, word);
        }
    }
    // A template folder copied into what the command makes (git init --template, its hooks).
    for (qsizetype i = 0; i < view.arguments.size(); ++i) {
        const QString &text = view.arguments[i]->text;
        if (text == u"--template" || text.startsWith(u"--template="))
            addOptionValue(&places, view.arguments, &i, 10);
    }
    return places;
}

// Whether the interpreter finds the modules of its program in the folder it runs in: python's
// -m and -c (the folder comes first on its path), a program text that imports or requires.
bool loadsFromWorkingFolder(const CommandView &view)
{
    if (!view.program || !view.program->hasLanguage || view.program->language == InlineProgramCheck::Language::awk)
        return false;
    if (view.program->language == InlineProgramCheck::Language::python) {
        for (const ShellWord *word : view.arguments) {
            if (word->text == u"-m" || (isShortOptionCluster(word->text) && word->text.contains(u'm')))
                return true;
        }
    }
    const QString program = oneLinerProgram(view) + hereDocumentInput(view).value_or(QString());
    static const QStringList loaders = {QStringLiteral("import"), QStringLiteral("require"), QStringLiteral("use "),
                                        QStringLiteral("do "), QStringLiteral("load")};
    return std::any_of(loaders.cbegin(), loaders.cend(), [&](const QString &loader) { return program.contains(loader); });
}

// A build runner's NAME=VALUE operands that name the program it runs (make CC=…, SHELL=…).
QStringList assignedPrograms(const CommandView &view)
{
    QStringList programs;
    if (!view.isReadBy(ProgramReader::takesVariableOperands))
        return programs;
    for (const ShellWord *word : view.arguments) {
        const qsizetype equals = word->text.indexOf(u'=');
        if (equals <= 0 || word->text.startsWith(u'-'))
            continue;
        const QString value = word->text.mid(equals + 1).trimmed().section(u' ', 0, 0);
        if (!value.isEmpty())
            programs.append(value);
    }
    return programs;
}

} // namespace codeorigins


CodeOrigin codeOriginOf(const QString &path, const ProtectedPaths &paths)
{
    if (path.isEmpty())
        return CodeOrigin::user;
    const ProjectFolders projects(paths.home());
    if (!projects.isUntrusted(path))
        return CodeOrigin::user;
    return projects.isTemporary(path) ? CodeOrigin::temporary : CodeOrigin::downloaded;
}

// The code a command runs, loads or applies lies where code that is not the user's arrives: in
// the download folder or a temporary one. Reading its text could only add a reason; what it does
// there is not the user's to have checked.
CodeOrigin untrustedCodeOf(const CommandView &view, const ProtectedPaths &paths)
{
    CodeOrigin found = CodeOrigin::user;
    const auto judge = [&](const QString &text, bool hasExpansion) {
        const QString path = shellPathOf(text, hasExpansion, view, paths);
        const CodeOrigin origin = codeOriginOf(path, paths);
        if (origin == CodeOrigin::downloaded || found == CodeOrigin::user)
            found = qMax(found, origin);
    };
    for (const codeorigins::CodePlace &place : codeorigins::codePlaces(view))
        judge(place.text, place.hasExpansion);
    for (const QString &program : codeorigins::assignedPrograms(view))
        judge(program, false);
    if (codeorigins::loadsFromWorkingFolder(view))
        judge(QStringLiteral("."), false);
    return found;
}

// A program the user's project builds (an executable file below a folder holding its build
// files) or installs for itself (node_modules/.bin): the project's code, judged like its build
// runners, which run it unasked where the project is the user's.
namespace {

// Whether a command before this one in the same text builds the project (make, cargo build,
// go build …): the program it then runs from the project's folders is what that build made.
bool buildsBefore(const CommandView &view)
{
    if (!view.script)
        return false;
    for (const ShellSimpleCommand &earlier : view.script->commands) {
        if (&earlier == view.command)
            return false;
        if (!earlier.words.isEmpty() && isLiteralWord(earlier.words.first())
            && isReadBy(baseName(earlier.words.first().text), ProgramReader::buildsProject))
            return true;
    }
    return false;
}

} // namespace

// `source .venv/bin/activate`: a Python virtual environment's own activation script (beside its
// pyvenv.cfg) in the user's folders puts the environment's bin first on PATH and names it; what
// it runs is the environment's own Python. Writes to it are run-later writes, which ask.
bool activatesVirtualEnvironment(const ShellWord &script, const CommandView &view, const ProtectedPaths &paths)
{
    if (!isPlainPathWord(script))
        return false;
    const QString path = QDir::cleanPath(shellPathOf(script.text, script.hasExpansion, view, paths));
    const QFileInfo info(path);
    if (path.isEmpty() || info.fileName() != u"activate" || !info.isFile() || info.isSymLink()
        || !isAtOrBelow(path, paths.home()) || codeOriginOf(path, paths) != CodeOrigin::user)
        return false;
    const QDir bin = info.dir();
    return bin.dirName() == u"bin" && QFileInfo(bin.absoluteFilePath(QStringLiteral("../pyvenv.cfg"))).isFile();
}

bool isProjectProgram(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.commandWord || !isPlainPathWord(*view.commandWord))
        return false;
    const QString path = QDir::cleanPath(shellPathOf(view.commandWord->text, view.commandWord->hasExpansion, view, paths));
    const QString home = QDir::cleanPath(paths.home());
    if (path.isEmpty() || !isAtOrBelow(path, home) || path == home || codeOriginOf(path, paths) != CodeOrigin::user)
        return false;
    if (path.contains(QStringLiteral("/node_modules/.bin/")))
        return true;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArrayLiteral("\x7f" "ELF"))
            return false;
    } else if (!buildsBefore(view)) {
        return false; // a program that is not there, and that nothing before it builds
    }
    // The one definition of a project: its marks (a repository, the file its build starts from),
    // never in a dot folder.
    return !ProjectFolders::projectRootOf(QFileInfo(path).absolutePath(), home).isEmpty();
}

// A patch applied from a descriptor the command was handed ("git apply < /dev/fd/3"): its text
// came from whatever opened the descriptor, which nothing read first.
bool appliesHandedDescriptor(const CommandView &view)
{
    const GitCommand git = view.isReadBy(ProgramReader::repositorySettings) ? gitCommand(view) : GitCommand();
    if (!view.isReadBy(ProgramReader::appliesPatch) && git.subcommand != u"apply" && git.subcommand != u"am")
        return false;
    for (const codeorigins::CodePlace &place : codeorigins::codePlaces(view)) {
        if (place.text.startsWith(u'/') && isProcessPath(place.text) && standardStreamOf(place.text) < 0)
            return true;
    }
    const QList<ShellRedirect> &redirects = view.command->redirects;
    return std::any_of(redirects.cbegin(), redirects.cend(), [](const ShellRedirect &redirect) {
        return redirect.readsInput && isHandedDescriptorInput(redirect);
    });
}

bool runsDownloadedFolderCode(const CommandView &view, const ProtectedPaths &paths)
{
    return untrustedCodeOf(view, paths) == CodeOrigin::downloaded;
}

bool runsTemporaryFolderCode(const CommandView &view, const ProtectedPaths &paths)
{
    return untrustedCodeOf(view, paths) == CodeOrigin::temporary;
}

// A command that clones, extracts or downloads into a folder and then runs, loads or builds code
// from there: what arrived was never looked at, whatever its text says.
bool runsFetchedFolderCode(const CommandCollector &collector, const ProtectedPaths &paths)
{
    QStringList fetched;
    const auto isFetched = [&](const QString &path) {
        return !path.isEmpty()
            && std::any_of(fetched.cbegin(), fetched.cend(), [&](const QString &place) { return isAtOrBelow(path, place); });
    };
    for (const CommandView &view : collector.views) {
        if (!fetched.isEmpty()) {
            for (const codeorigins::CodePlace &place : codeorigins::codePlaces(view)) {
                if (isFetched(shellPathOf(place.text, place.hasExpansion, view, paths)))
                    return true;
            }
            const bool runsFolder = view.isReadBy(ProgramReader::runsProjectFiles)
                || view.isReadBy(ProgramReader::runsProjectScripts) || codeorigins::loadsFromWorkingFolder(view);
            if (runsFolder && (view.workingDirectory.isEmpty() || isFetched(view.workingDirectory)))
                return true;
        }
        const auto addPlace = [&](const QString &text, bool hasExpansion) {
            const QString path = shellPathOf(text, hasExpansion, view, paths);
            fetched.append(path.isEmpty() ? QStringLiteral("/") : path); // a place the plan cannot tell
        };
        if (isDownloader(view)) {
            for (const QString &file : downloadedFiles(view))
                addPlace(file, file.contains(u'$'));
        }
        for (const ShellWord *folder : extractionFolders(view))
            addPlace(folder->text, folder->hasExpansion);
        // unzip without -d, 7z x without -o: the members land where it runs.
        if ((view.isReadBy(ProgramReader::unpacksIntoFolder) || view.isReadBy(ProgramReader::extractsOnYes))
            && extractionFolders(view).isEmpty())
            addPlace(view.workingDirectory.isEmpty() ? QStringLiteral("/") : view.workingDirectory, false);
        if (view.isReadBy(ProgramReader::repositorySettings) && gitCommand(view).subcommand == u"clone") {
            if (const std::optional<WriteTarget> cloned = gitMadeFolder(view))
                addPlace(cloned->text.isEmpty() ? QStringLiteral("/") : cloned->text, cloned->hasExpansion);
        }
    }
    return false;
}

} // namespace olto::riskcheck
