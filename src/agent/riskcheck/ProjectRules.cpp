#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ProjectFolders.h"

#include <QSet>

namespace olto::riskcheck {

namespace {

// The subcommands of the package managers and build tools whose row names them as running a
// project's scripts (`runsProjectScripts`) that build, test, run or install it.
bool runsProjectThrough(const QString &subcommand)
{
    static const QSet<QString> subcommands = {
        QStringLiteral("run"), QStringLiteral("run-script"), QStringLiteral("r"), QStringLiteral("test"),
        QStringLiteral("t"), QStringLiteral("tst"), QStringLiteral("start"), QStringLiteral("stop"),
        QStringLiteral("restart"), QStringLiteral("dev"), QStringLiteral("build"), QStringLiteral("b"),
        QStringLiteral("rebuild"), QStringLiteral("install"), QStringLiteral("i"), QStringLiteral("ci"),
        QStringLiteral("add"), QStringLiteral("sync"), QStringLiteral("exec"), QStringLiteral("x"),
        QStringLiteral("pack"), QStringLiteral("publish"), QStringLiteral("bench"), QStringLiteral("check"),
        QStringLiteral("c"), QStringLiteral("doc"), QStringLiteral("clippy"), QStringLiteral("generate"),
        QStringLiteral("vet"), QStringLiteral("task")};
    return subcommands.contains(subcommand.section(u'/', 0, 0));
}

// Options whose value is the project's folder or its build file, as the runners spell them
// (make -C, npm --prefix, cargo --manifest-path, cmake -S …): read as values through each
// program's own row, so an option means this only where the program takes it with a value.
bool namesProjectFolder(const QString &option)
{
    static const QSet<QString> options = {
        QStringLiteral("-C"), QStringLiteral("--directory"), QStringLiteral("-f"), QStringLiteral("--file"),
        QStringLiteral("--makefile"), QStringLiteral("--prefix"), QStringLiteral("--dir"), QStringLiteral("--cwd"),
        QStringLiteral("--rootdir"), QStringLiteral("-c"), QStringLiteral("--confcutdir"),
        QStringLiteral("--manifest-path"), QStringLiteral("-S"), QStringLiteral("-B"), QStringLiteral("--build"),
        QStringLiteral("--test-dir"), QStringLiteral("--project-dir"), QStringLiteral("--project"),
        QStringLiteral("--working-directory"), QStringLiteral("--working-dir")};
    return options.contains(option);
}

// Python modules that run a project's tests or build it.
bool isProjectModule(const QString &module)
{
    static const QSet<QString> modules = {QStringLiteral("pytest"), QStringLiteral("unittest"), QStringLiteral("tox"),
                                          QStringLiteral("nox"), QStringLiteral("build")};
    return modules.contains(module);
}

// The folders a runner works in: where it runs, and the folders its options and path operands
// name. An empty entry is a folder the plan cannot tell.
QStringList runnerFolders(const CommandView &view, const ProtectedPaths &paths)
{
    QStringList folders{view.workingDirectory};
    const Words &arguments = view.arguments;
    const ProgramUse use = useOf(view);
    for (const FoundOption &option : use.options) {
        if (!option.hasValue || !namesProjectFolder(option.spelling))
            continue;
        // The value's own word: the next one unless the value is attached ("-Cdir", "--dir=x").
        qsizetype index = option.wordIndex;
        if (index + 1 < arguments.size() && arguments[index + 1]->text == option.value
            && !arguments[index]->text.endsWith(option.value))
            ++index;
        const ShellWord &word = *arguments[index];
        if (word.isProcessSubstitution)
            continue; // a file made while the command runs, in no folder: read by the code rules
        folders.append(word.hasExpansion && !isHomeRelativeWord(word) ? QString()
                                                                       : shellPathOf(option.value, false, view, paths));
    }
    for (qsizetype index : use.operands) {
        if (use.subcommandIndexes.contains(index))
            continue;
        const ShellWord &word = *arguments[index];
        const QString &text = word.text;
        if (text.contains(u'/') || text.startsWith(u'~') || text == u".")
            folders.append(isPlainPathWord(word) ? shellPathOf(text, word.hasExpansion, view, paths) : QString());
    }
    return folders;
}

// The folder git starts from (its -C options applied in turn) and the git folder it is given.
bool gitFolders(const CommandView &view, const ProtectedPaths &paths, QString *folder, QString *gitDir)
{
    *folder = view.workingDirectory;
    for (const ShellWord &word : view.command->words) {
        if (&word == view.commandWord)
            break;
        if (isAssignment(word) && word.text.startsWith(u"GIT_DIR=")) {
            if (!isPlainPathWord(word))
                return false;
            *gitDir = shellPathOf(word.text.mid(8), false, view, paths);
        }
    }
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size() && arguments[i]->text.startsWith(u'-'); ++i) {
        const QString &text = arguments[i]->text;
        QString value;
        if ((text == u"-C" || text == u"--git-dir") && i + 1 < arguments.size()) {
            const ShellWord &word = *arguments[++i];
            if (!isPlainPathWord(word))
                return false;
            value = word.text;
        } else if (text.startsWith(u"--git-dir=")) {
            value = text.mid(10);
        } else {
            if (text == u"-c" || text == u"--work-tree" || text == u"--namespace")
                ++i;
            continue;
        }
        const bool isAnchored = value.startsWith(u'/') || value.startsWith(u'~');
        if (!isAnchored && folder->isEmpty())
            return false;
        const QString place = paths.shellTargetPath(isAnchored ? value : *folder + u'/' + value, false);
        if (text == u"-C")
            *folder = place;
        else
            *gitDir = place;
    }
    return !folder->isEmpty() || !gitDir->isEmpty();
}

// git's subcommands that only look: they run no hooks.
bool runsNoHooks(const QString &subcommand)
{
    static const QSet<QString> lookers = {
        QStringLiteral("status"), QStringLiteral("log"), QStringLiteral("diff"), QStringLiteral("show"),
        QStringLiteral("ls-files"), QStringLiteral("rev-parse"), QStringLiteral("blame"), QStringLiteral("grep"),
        QStringLiteral("describe"), QStringLiteral("shortlog"), QStringLiteral("ls-tree"), QStringLiteral("cat-file"),
        QStringLiteral("rev-list"), QStringLiteral("config"), QStringLiteral("remote")};
    return lookers.contains(subcommand);
}

bool gitRunsRepositoryCode(const CommandView &view, const ProtectedPaths &paths)
{
    const QString subcommand = gitCommand(view).subcommand;
    if (subcommand.isEmpty() || subcommand == u"clone" || subcommand == u"version" || subcommand == u"help")
        return false;
    QString folder;
    QString gitDir;
    if (!gitFolders(view, paths, &folder, &gitDir))
        return true; // which repository it reads cannot be told
    const ProjectFolders projects(paths.home());
    for (const QString &setting : projects.codeRunningSettings(folder, gitDir)) {
        if (!setting.startsWith(u"core.hookspath=") || !runsNoHooks(subcommand))
            return true;
    }
    // Hooks come with a repository only when its folder was copied whole: from a download.
    return !runsNoHooks(subcommand) && projects.isUntrusted(folder.isEmpty() ? gitDir : folder)
        && projects.hasHooks(folder, gitDir);
}

} // namespace

bool runsRepositoryCode(const CommandView &view, const ProtectedPaths &paths)
{
    if (!view.commandWord || view.isLookup)
        return false;
    if (view.isReadBy(ProgramReader::repositorySettings))
        return gitRunsRepositoryCode(view, paths);
    bool runs = view.isReadBy(ProgramReader::runsProjectFiles)
        || (view.isReadBy(ProgramReader::runsProjectScripts) && runsProjectThrough(useOf(view).subcommand));
    InlineProgramCheck::Language language;
    if (!runs && InlineProgramCheck::languageOf(view.name, &language) && language == InlineProgramCheck::Language::python) {
        for (qsizetype i = 0; i + 1 < view.arguments.size(); ++i) {
            if (view.arguments[i]->text == u"-m" && isProjectModule(view.arguments[i + 1]->text))
                runs = true;
        }
    }
    if (!runs)
        return false;
    const QStringList folders = runnerFolders(view, paths);
    const ProjectFolders projects(paths.home());
    for (const QString &folder : folders) {
        if (folder.isEmpty() || projects.isUntrusted(folder))
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
