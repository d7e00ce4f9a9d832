#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/ProjectFolders.h"

#include <QSet>

namespace olto::riskcheck {

namespace {

// The uses of build and test runners that run the project's own code (its makefile, scripts,
// build files and tests), and the options that name the project's folder.
struct ProjectRunner {
    const char *names;
    const char *uses;          // subcommands that run the project's code; "" for every use
    const char *folderOptions; // options whose value is the project's folder or build file
};

constexpr ProjectRunner projectRunners[] = {
    {"make gmake", "", "-C --directory -f --file --makefile"},
    {"npm pnpm yarn bun", "run run-script test t tst start build install i ci add exec x rebuild restart stop pack publish dev",
     "--prefix -C --dir --cwd"},
    {"npx pnpx bunx", "", "--prefix"},
    {"pytest py.test tox nox", "", "--rootdir -c --confcutdir"},
    {"cargo", "build b test t run r bench check c install doc clippy", "--manifest-path"},
    {"go", "test run generate build vet install", "-C"},
    {"cmake ctest", "", "-S -B --build --test-dir"},
    {"ninja meson", "", "-C"},
    {"mvn gradle ant sbt", "", "-f --file -p --project-dir"},
    {"rake bundle just", "", "-f --gemfile --justfile -d --working-directory"},
    {"uv poetry pdm hatch", "run install sync build", "--directory --project -C"},
    {"deno", "task test run", ""},
    {"composer", "install update run-script run", "-d --working-dir"},
};

// Python modules that run a project's tests or build it.
bool isProjectModule(const QString &module)
{
    static const QSet<QString> modules = {QStringLiteral("pytest"), QStringLiteral("unittest"), QStringLiteral("tox"),
                                          QStringLiteral("nox"), QStringLiteral("build")};
    return modules.contains(module);
}

const ProjectRunner *runnerOf(const QString &name)
{
    for (const ProjectRunner &runner : projectRunners) {
        if (QString::fromLatin1(runner.names).split(u' ').contains(name))
            return &runner;
    }
    return nullptr;
}

// The folders a runner works in: where it runs, and the folders its options and path operands
// name. An empty entry is a folder the plan cannot tell.
QStringList runnerFolders(const CommandView &view, const ProjectRunner *runner, const ProtectedPaths &paths, bool *runs)
{
    QStringList folders{view.workingDirectory};
    const QStringList options = runner ? QString::fromLatin1(runner->folderOptions).split(u' ', Qt::SkipEmptyParts) : QStringList();
    const QStringList uses = runner ? QString::fromLatin1(runner->uses).split(u' ', Qt::SkipEmptyParts) : QStringList();
    *runs = runner && uses.isEmpty();
    const Words &arguments = view.arguments;
    bool sawOperand = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord &word = *arguments[i];
        const QString &text = word.text;
        QString value;
        bool hasValue = false;
        for (const QString &option : options) {
            if (text == option && i + 1 < arguments.size()) {
                value = arguments[++i]->text;
                hasValue = true;
            } else if (text.startsWith(option + u'=')) {
                value = text.mid(option.size() + 1);
                hasValue = true;
            } else if (option.size() == 2 && !option.startsWith(u"--") && text.startsWith(option) && text.size() > 2) {
                value = text.mid(2); // -Cdir
                hasValue = true;
            }
            if (hasValue)
                break;
        }
        if (hasValue) {
            folders.append(word.hasExpansion && !isHomeRelativeWord(word) ? QString() : shellPathOf(value, false, view, paths));
            continue;
        }
        if (text.startsWith(u'-'))
            continue;
        if (!sawOperand && !uses.isEmpty()) {
            *runs = *runs || uses.contains(text);
            sawOperand = true;
            continue;
        }
        sawOperand = true;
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
    if (view.name == u"git")
        return gitRunsRepositoryCode(view, paths);
    const ProjectRunner *runner = runnerOf(view.name);
    bool isPythonModule = false;
    if (!runner) {
        InlineProgramCheck::Language language;
        if (!InlineProgramCheck::languageOf(view.name, &language) || language != InlineProgramCheck::Language::python)
            return false;
        for (qsizetype i = 0; i + 1 < view.arguments.size(); ++i) {
            if (view.arguments[i]->text == u"-m" && isProjectModule(view.arguments[i + 1]->text))
                isPythonModule = true;
        }
        if (!isPythonModule)
            return false;
    }
    bool runs = isPythonModule;
    const QStringList folders = runnerFolders(view, runner, paths, &runs);
    if (!runs)
        return false;
    const ProjectFolders projects(paths.home());
    for (const QString &folder : folders) {
        if (folder.isEmpty() || projects.isUntrusted(folder))
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
