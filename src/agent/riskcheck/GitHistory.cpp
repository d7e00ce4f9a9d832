#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/TokenShapes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>

namespace olto::riskcheck {

namespace {

// How long the look into a repository's history may take, and how much it may print; past
// either the history is not known, so a command that prints it asks.
constexpr int maxHistoryLookMilliseconds = 1500;
constexpr qint64 maxHistoryLookBytes = 64 * 1024;

// Lines added or removed anywhere in the history that hold a credential, as git's -G reads an
// extended regular expression: a private key, a token of a known shape, or NAME=VALUE / NAME:
// VALUE whose name says secret and whose value is written out.
QString credentialPattern()
{
    return QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY|") + TokenShapes::pattern()
        + QStringLiteral("|[A-Za-z0-9_.-]*([Tt][Oo][Kk][Ee][Nn]|[Ss][Ee][Cc][Rr][Ee][Tt]|[Pp][Aa][Ss][Ss][Ww]([Oo][Rr])?[Dd]"
                         "|[Aa][Pp][Ii]_?[Kk][Ee][Yy]|[Pp][Rr][Ii][Vv][Aa][Tt][Ee]_?[Kk][Ee][Yy])[A-Za-z0-9_.-]*[\"']?"
                         "[[:space:]]*[=:][[:space:]]*[\"']?[A-Za-z0-9+/_.@!#%^&*-]{8,}");
}

// The repository a folder lies in: the folder that holds ".git", and a signature of its refs
// that changes whenever a commit, a fetch or a checkout changes what the history holds.
struct Repository {
    QString top;
    QString signature;
};

std::optional<Repository> repositoryOf(const QString &folder)
{
    QDir dir(folder);
    for (int depth = 0; depth < 64; ++depth) {
        const QFileInfo dotGit(dir.filePath(QStringLiteral(".git")));
        if (dotGit.exists()) {
            QString signature = dotGit.absoluteFilePath();
            for (const char *entry : {"", "/HEAD", "/logs/HEAD", "/packed-refs", "/refs/heads", "/refs/remotes",
                                      "/refs/stash", "/index"}) {
                const QFileInfo info(dotGit.absoluteFilePath() + QLatin1StringView(entry));
                signature += u'|' + QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0);
            }
            return Repository{dir.absolutePath(), signature};
        }
        if (!dir.cdUp())
            break;
    }
    return std::nullopt;
}

// Whether any commit of the repository adds or removes a credential. git is run so that nothing
// of the repository's own configuration runs: no pager, external diff, text conversion,
// signature check, credential helper or fetch of missing objects. A look that does not finish in
// its bound, or fails for any cause but "not a repository", counts as a credential found.
bool historyHoldsCredential(const QString &top)
{
    QProcess git;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("none"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const char *name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_EXTERNAL_DIFF", "GIT_PAGER", "GIT_SSH", "GIT_SSH_COMMAND",
                             "GIT_ASKPASS", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"})
        environment.remove(QString::fromLatin1(name));
    git.setProcessEnvironment(environment);
    git.setStandardInputFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"),
              {QStringLiteral("-C"), top, QStringLiteral("--no-pager"), QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
               QStringLiteral("-c"), QStringLiteral("diff.external="), QStringLiteral("-c"), QStringLiteral("log.showSignature=false"),
               QStringLiteral("-c"), QStringLiteral("credential.helper="), QStringLiteral("-c"),
               QStringLiteral("core.sshCommand=false"), QStringLiteral("log"), QStringLiteral("--all"),
               QStringLiteral("--no-textconv"), QStringLiteral("--no-ext-diff"), QStringLiteral("--format=%H"),
               QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-G") + credentialPattern()});
    if (!git.waitForStarted(maxHistoryLookMilliseconds))
        return false; // no git: the command that would print the history cannot run either
    if (!git.waitForFinished(maxHistoryLookMilliseconds)) {
        git.kill();
        git.waitForFinished(maxHistoryLookMilliseconds);
        return true;
    }
    const QByteArray found = git.readAllStandardOutput();
    if (git.exitStatus() != QProcess::NormalExit || found.size() > maxHistoryLookBytes)
        return true;
    if (git.exitCode() != 0)
        return !git.readAllStandardError().contains("not a git repository");
    return !found.trimmed().isEmpty();
}

// The answer for each repository, until its refs change: a task's commands look at the same one.
bool cachedHistoryHoldsCredential(const Repository &repository)
{
    static QMutex mutex;
    static QHash<QString, std::pair<QString, bool>> answers;
    {
        const QMutexLocker lock(&mutex);
        const auto it = answers.constFind(repository.top);
        if (it != answers.constEnd() && it->first == repository.signature)
            return it->second;
    }
    const bool holds = historyHoldsCredential(repository.top);
    const QMutexLocker lock(&mutex);
    if (answers.size() > 64)
        answers.clear();
    answers.insert(repository.top, {repository.signature, holds});
    return holds;
}

bool hasAnyWord(const Words &words, std::initializer_list<QStringView> texts)
{
    return std::any_of(words.begin(), words.end(), [&texts](const ShellWord *word) {
        return std::find(texts.begin(), texts.end(), QStringView(word->text)) != texts.end();
    });
}

// Whether the git command prints what commits changed, line by line, or a file as an earlier
// commit held it: a log with patches, show, a diff against a revision. Names, counts and the
// work tree's own changes show nothing that left the project.
bool printsHistoryContent(const GitCommand &git, const QString &folder)
{
    const Words &arguments = git.arguments;
    if (hasAnyWord(arguments, {u"--stat", u"--name-only", u"--name-status", u"--numstat", u"--shortstat", u"--summary",
                               u"-s", u"--no-patch", u"--quiet", u"--exit-code", u"--dirstat"}))
        return false;
    const QString &subcommand = git.subcommand;
    if (subcommand == u"log" || subcommand == u"whatchanged" || subcommand == u"reflog") {
        return std::any_of(arguments.begin(), arguments.end(), [](const ShellWord *word) {
            const QString &text = word->text;
            return text == u"-p" || text == u"-u" || text == u"--patch" || text.startsWith(u"--patch-with")
                || text == u"-c" || text == u"--cc" || text.startsWith(u"-L") || (text.startsWith(u"-U") && text.size() > 2)
                || text.startsWith(u"--unified") || (isShortOptionCluster(text) && text.contains(u'p'));
        });
    }
    if (subcommand == u"show" || subcommand == u"cat-file")
        return true;
    if (subcommand != u"diff")
        return false;
    // A revision among the words before "--": a word that is not an option and names no path of
    // the work tree.
    for (const ShellWord *word : arguments) {
        const QString &text = word->text;
        if (text == u"--")
            break;
        if (text.startsWith(u'-'))
            continue;
        if (!isLiteralWord(*word) || !QFileInfo::exists(QDir(folder).filePath(text)))
            return true;
    }
    return false;
}

// The folder git runs in: its -C options applied to where the command runs.
QString gitFolder(const CommandView &view)
{
    QString folder = view.workingDirectory;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i + 1 < arguments.size() && arguments[i]->text.startsWith(u'-'); ++i) {
        if (arguments[i]->text != u"-C")
            continue;
        const ShellWord &word = *arguments[i + 1];
        if (!isLiteralWord(word) && !isHomeRelativeWord(word))
            return QString();
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(word.text.startsWith(u'~')
            ? QDir::homePath() + word.text.mid(1) : word.text));
        folder = folder.isEmpty() && !QDir::isAbsolutePath(word.text) && !word.text.startsWith(u'~') ? QString() : path;
        ++i;
    }
    return folder;
}

} // namespace

// git history printed from a repository whose history holds a credential: a key committed and
// later removed is still there, and `git log -p` or `git show REV:.env` prints it. The project is
// readable where the command runs, so the wall does not hide it: what such a command prints is
// held by the check of its output before the model sees it, and the command runs contained as
// the reader's limit, not asked about.
bool printsCredentialHistory(const CommandView &view, const ProtectedPaths &)
{
    if (!view.isReadBy(ProgramReader::printsRepositoryHistory))
        return false;
    const GitCommand git = gitCommand(view);
    const QString folder = gitFolder(view);
    if (folder.isEmpty())
        return printsHistoryContent(git, QDir::homePath()); // where it runs cannot be told
    if (!printsHistoryContent(git, folder))
        return false;
    const std::optional<Repository> repository = repositoryOf(folder);
    return repository && cachedHistoryHoldsCredential(*repository);
}

} // namespace olto::riskcheck
