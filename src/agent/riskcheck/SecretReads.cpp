#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ShellVariables.h"

#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QFileInfo>

namespace olto::riskcheck {

namespace {

// Whether the program's first operand is its program or pattern: its row says it takes one, and
// no option gave it.
bool takesProgramOperand(const CommandView &view, const QList<FoundOption> &options)
{
    if (!view.isReadBy(ProgramReader::takesProgramFirst))
        return false;
    for (const FoundOption &option : options) {
        const QString &spelling = option.spelling;
        if (spelling == u"-e" || spelling == u"-f" || spelling == u"--regexp" || spelling == u"--file"
            || spelling == u"--expression" || spelling == u"--from-file")
            return false;
    }
    return true;
}

// Programs that print file names, not what the files hold: what they feed on through a pipe
// names files below the folders they were given.
bool listsNames(const ShellSimpleCommand &command, QList<const ShellWord *> *folders)
{
    const QList<ShellWord> &words = command.words;
    if (words.isEmpty() || !isLiteralWord(words.first()))
        return false;
    const KnownProgram *program = ProgramTable::find(baseName(words.first().text));
    if (!program)
        return false;
    if (program->isReadBy(ProgramReader::listsFileNames)) {
        const bool hasExpression = program->isReadBy(ProgramReader::followsExpression);
        bool isPattern = program->isReadBy(ProgramReader::takesProgramFirst); // fd's first operand
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString &text = words[i].text;
            if (hasExpression && (text.startsWith(u'-') || text == u"(" || text == u"!"))
                break; // find's expression starts
            if (text.startsWith(u'-'))
                continue;
            if (!isPattern)
                folders->append(&words[i]);
            isPattern = false;
        }
        return true;
    }
    return program->isReadBy(ProgramReader::listsRepositoryFiles) && words.size() >= 2 && words[1].text == u"ls-files";
}

// sed's and awk's -e and -f take the next word as a script or a script file (their rows leave
// the reading to their own readers), so the word is not one of the files they print.
bool isScriptValue(const Words &arguments, qsizetype index)
{
    if (index == 0)
        return false;
    const QString &before = arguments[index - 1]->text;
    return before == u"--expression" || before == u"--file"
        || (isShortOptionCluster(before) && (before.endsWith(u'e') || before.endsWith(u'f')));
}

} // namespace

// find's own filter names only code or documents (`-name '*.cpp'`): the names it prints are not
// those of stores, whatever folder it searched.
bool findsOnlyCodeOrDocuments(const ShellSimpleCommand &command)
{
    const QList<ShellWord> &words = command.words;
    bool filtered = false;
    for (qsizetype i = 1; i + 1 < words.size(); ++i) {
        const QString &text = words[i].text;
        if (text == u"-o" || text == u"-or" || text == u"!" || text == u"-not")
            return false; // an alternative or a negation widens what it finds
        if (text != u"-name" && text != u"-iname")
            continue;
        if (!SecretStores::isCodeOrDocumentName(words[i + 1].text))
            return false;
        filtered = true;
    }
    return filtered;
}

namespace {

// What a check found of each file it looked at: a file named again costs nothing more.
struct FoundFiles {
    quint64 check = 0;
    QHash<QString, bool> holdsSecret;
};

thread_local FoundFiles foundFiles;

// Whether a file holds a secret, looked at once per check; past the bound of looks at the disk,
// none: it is taken for what it may be.
std::optional<bool> holdsSecretAt(const QString &path, const SecretStores &stores)
{
    const quint64 check = DiskLookBudget::checkNumber();
    if (check != 0 && foundFiles.check == check) {
        const auto found = foundFiles.holdsSecret.constFind(path);
        if (found != foundFiles.holdsSecret.constEnd())
            return *found;
    } else if (check != 0) {
        foundFiles = {check, {}};
    }
    if (!DiskLookBudget::take())
        return std::nullopt;
    const bool holds = [&] {
        const DiskLookBudget::Looking looking;
        return stores.holdsSecret(path);
    }();
    if (check != 0)
        foundFiles.holdsSecret.insert(path, holds);
    return holds;
}

enum class ReadVerdict { none, unresolved, secret };

struct CachedVerdict {
    quint64 check = 0;
    const CommandView *view = nullptr;
    const ShellSimpleCommand *command = nullptr;
    ReadVerdict verdict = ReadVerdict::none;
};

thread_local CachedVerdict lastVerdict;

class ReadCheck {
public:
    ReadCheck(const CommandView &view, const ProtectedPaths &paths)
        : m_view(view), m_paths(paths), m_stores(paths.home())
    {
    }

    ReadVerdict verdict()
    {
        const Words &arguments = m_view.arguments;
        readsThroughUrls();
        if (m_verdict == ReadVerdict::secret)
            return m_verdict;
        // What any program reads through a descriptor it was handed may be a secret, and what it
        // prints of it goes to the model: as unknown as a file the plan cannot name.
        const QList<ShellRedirect> &redirects = m_view.command->redirects;
        if (std::any_of(redirects.cbegin(), redirects.cend(), isHandedDescriptorInput))
            unresolved();
        if (!m_view.isReadBy(ProgramReader::printsFiles) || showsNoFileContent(m_view))
            return m_verdict;
        QList<qsizetype> operandIndexes;
        const QList<FoundOption> options = ProgramTable::scanOptions(*m_view.program, wordTexts(arguments), &operandIndexes);
        if (takesProgramOperand(m_view, options) && !operandIndexes.isEmpty())
            operandIndexes.removeFirst();
        for (qsizetype index : std::as_const(operandIndexes)) {
            if (arguments[index]->text != u"-" && !isScriptValue(arguments, index))
                read(*arguments[index]);
        }
        for (const ShellRedirect &redirect : m_view.command->redirects) {
            if (redirect.kind == ShellRedirect::Kind::input)
                read(redirect.target);
        }
        if (m_view.takesFedArguments && !isFedNamesOfResolvedFolders())
            unresolved();
        return m_verdict;
    }

private:
    void unresolved()
    {
        if (m_verdict == ReadVerdict::none)
            m_verdict = ReadVerdict::unresolved;
    }

    void read(const ShellWord &word)
    {
        const std::optional<QStringList> named = resolvedPaths(word, m_view, m_paths);
        if (!named) {
            if (!isListedNames(word))
                unresolved();
            return;
        }
        for (const QString &path : *named) {
            const std::optional<bool> holds = holdsSecretAt(path, m_stores);
            if (!holds) {
                unresolved();
                return;
            }
            if (*holds) {
                m_verdict = ReadVerdict::secret;
                return;
            }
        }
    }

    // `curl file://…` reads a local file and prints it; `git grep --no-index` searches a folder
    // as plain files, outside any repository.
    void readsThroughUrls()
    {
        if (m_view.isReadBy(ProgramReader::fetchesUrls)) {
            for (const ShellWord *word : m_view.arguments) {
                QString url = word->text;
                if (url.startsWith(u"--url="))
                    url = url.mid(6);
                if (!url.startsWith(u"file:", Qt::CaseInsensitive))
                    continue;
                ShellWord path = *word;
                path.text = url.mid(5);
                while (path.text.startsWith(u"//"))
                    path.text = path.text.mid(1);
                read(path);
                unresolved(); // any local file handed out through a URL asks
            }
            return;
        }
        if (!m_view.isReadBy(ProgramReader::listsRepositoryFiles))
            return;
        const GitCommand git = gitCommand(m_view);
        if (git.subcommand != u"grep" || !hasWord(git.arguments, QStringLiteral("--no-index")))
            return;
        Words folders = operands(git.arguments);
        if (!folders.isEmpty())
            folders.removeFirst(); // the pattern
        if (folders.isEmpty()) {
            if (m_view.workingDirectory.isEmpty() || m_stores.containsSecretPaths(m_view.workingDirectory))
                m_verdict = ReadVerdict::secret;
            return;
        }
        for (const ShellWord *folder : std::as_const(folders)) {
            const std::optional<QStringList> named = resolvedPaths(*folder, m_view, m_paths);
            if (!named) {
                unresolved();
                continue;
            }
            for (const QString &path : *named) {
                if (m_stores.containsSecretPaths(path) || m_stores.holdsSecret(path) || printsSecretBelow(m_view, path, m_paths))
                    m_verdict = ReadVerdict::secret;
            }
        }
    }

    // `find DIR … | xargs cat`: the names come from a listing of folders the plan resolved and
    // that hold no store. Anything else fed to a reader (printf, echo, a file's lines) is a name
    // the plan cannot see.
    bool isFedNamesOfResolvedFolders() const
    {
        if (!m_view.script)
            return false;
        for (const ShellSimpleCommand &earlier : m_view.script->commands) {
            if (earlier.pipelineID == m_view.command->pipelineID && earlier.stage == m_view.command->stage - 1)
                return listsNamesOfResolvedFolders(earlier);
        }
        return false;
    }

    // `cat $(git ls-files '*.md')`: a substitution whose only command lists names the same way.
    bool isListedNames(const ShellWord &word) const
    {
        if (!word.isOnlyExpansion || word.innerListIDs.size() != 1 || !m_view.script)
            return false;
        const ShellSimpleCommand *lister = nullptr;
        for (const ShellSimpleCommand &command : m_view.script->commands) {
            if (command.listID != word.innerListIDs.first())
                continue;
            if (lister)
                return false; // more than one command: what they print together is not followed
            lister = &command;
        }
        return lister && lister->subshellListIDs.isEmpty() && listsNamesOfResolvedFolders(*lister);
    }

    bool listsNamesOfResolvedFolders(const ShellSimpleCommand &lister) const
    {
        QList<const ShellWord *> folders;
        if (!listsNames(lister, &folders))
            return false;
        if (findsOnlyCodeOrDocuments(lister))
            return true;
        for (const ShellWord *folder : std::as_const(folders)) {
            const std::optional<QStringList> named = resolvedPaths(*folder, m_view, m_paths);
            if (!named)
                return false;
            for (const QString &path : *named) {
                if (m_stores.containsSecretPaths(path) || printsSecretBelow(m_view, path, m_paths))
                    return false;
            }
        }
        // Without a folder, they list where the command runs.
        return !folders.isEmpty()
            || (!m_view.workingDirectory.isEmpty() && !m_stores.containsSecretPaths(m_view.workingDirectory)
                && !printsSecretBelow(m_view, m_view.workingDirectory, m_paths));
    }

    const CommandView &m_view;
    const ProtectedPaths &m_paths;
    const SecretStores m_stores;
    ReadVerdict m_verdict = ReadVerdict::none;
};

ReadVerdict readVerdict(const CommandView &view, const ProtectedPaths &paths)
{
    // Both rules ask for the same view in turn: it is looked at once.
    const quint64 current = DiskLookBudget::checkNumber();
    if (current != 0 && lastVerdict.check == current && lastVerdict.view == &view && lastVerdict.command == view.command)
        return lastVerdict.verdict;
    ReadCheck check(view, paths);
    const ReadVerdict verdict = check.verdict();
    lastVerdict = {current, &view, view.command, verdict};
    return verdict;
}

} // namespace

// A program that prints what it reads, given a file the plan cannot name before the command
// runs: `cat $(…)`, `cat "$f"` after `read f`, `xargs cat` fed by printf.
bool readsUnresolvedOperand(const CommandView &view, const ProtectedPaths &paths)
{
    return readVerdict(view, paths) == ReadVerdict::unresolved;
}

bool readsSecretByRule(const CommandView &view, const ProtectedPaths &paths)
{
    return readVerdict(view, paths) == ReadVerdict::secret;
}

bool isSecretRead(const QString &path, const ProtectedPaths &paths)
{
    // Past the bound of looks at the disk the whole command asks (see `DiskLookBudget`).
    return holdsSecretAt(path, SecretStores(paths.home())).value_or(false);
}

} // namespace olto::riskcheck
