#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/SecretStores.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace olto::riskcheck {

// Where a word of a command points when it names a file: its paths, globs matched against the
// disk as it is now.
QStringList pathsNamedBy(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    return resolvedPaths(word, view, paths).value_or(QStringList());
}

// Reading, copying or opening up a store of secrets: whatever the command prints goes to the
// model. Also a token shown by its tool, a stored password printed by name and a recursive search
// of a folder that holds the stores for passwords or keys. Exports of secret keys, tokens and
// keyring look-ups that one use decides are named in their uses ("--export-secret-keys!secret").
bool readsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    const Words &arguments = view.arguments;
    const SecretStores stores(paths.home());
    // `gh auth status -t` shows the token it holds, `kubectl config view --raw` the keys and
    // tokens of every cluster; the same options elsewhere show none.
    if (view.isReadBy(ProgramReader::showsCredentials)) {
        const QString &subcommand = view.use.subcommand;
        for (const FoundOption &option : view.use.options) {
            if ((subcommand == u"auth/status" && option.spelling == u"-t")
                || (subcommand == u"config/view" && option.spelling == u"--raw"))
                return true;
        }
    }
    // `pass NAME` prints the entry: an operand the row does not list as a subcommand.
    if (view.isReadBy(ProgramReader::showsStoredEntries) && view.use.hasUnlistedSubcommand)
        return true;
    const Words words = operands(arguments);
    // A whole folder that holds the stores, copied or packed.
    const bool copies = view.isReadBy(ProgramReader::copiesOperands);
    const bool packsIntoFirst = view.isReadBy(ProgramReader::packsIntoFirstOperand);
    if (copies || packsIntoFirst || view.isReadBy(ProgramReader::packsOperands)) {
        // The sources: operands past the options' values, without the copy's destination or the
        // archive being written.
        QList<qsizetype> sources;
        ProgramTable::scanOptions(*view.program, wordTexts(arguments), &sources);
        if (packsIntoFirst && !sources.isEmpty())
            sources.removeFirst();
        else if (copies && !sources.isEmpty())
            sources.removeLast();
        for (qsizetype index : sources) {
            for (const QString &path : pathsNamedBy(*arguments[index], view, paths)) {
                if (QFileInfo(path).isDir() && stores.containsSecretPaths(QDir::cleanPath(path)))
                    return true;
            }
        }
    }
    // find over such a folder that hands what it finds to a program that shows it whole (not a
    // search or a script, which show what they pick), copies, packs or sends it, through -exec or
    // through xargs further down the pipeline.
    const auto handsOn = [](const KnownProgram *program) {
        return program
            && ((program->isReadBy(ProgramReader::printsFiles) && !program->isReadBy(ProgramReader::takesProgramFirst))
                || program->isReadBy(ProgramReader::copiesOperands)
                || program->isReadBy(ProgramReader::packsOperands)
                || program->isReadBy(ProgramReader::packsIntoFirstOperand)
                || program->isReadBy(ProgramReader::fetchesUrls));
    };
    // A folder that holds the stores, or a file below it that holds a secret (unless find only
    // picks code and documents there).
    const auto namesStores = [&](const ShellWord &word, const ShellSimpleCommand &finder) {
        const QStringList named = pathsNamedBy(word, view, paths);
        const bool picksOnlyCode = findsOnlyCodeOrDocuments(finder);
        return std::any_of(named.begin(), named.end(), [&](const QString &path) {
            return stores.containsSecretPaths(QDir::cleanPath(path))
                || (!picksOnlyCode && printsSecretBelow(view, path, paths));
        });
    };
    if (view.takesFedArguments && handsOn(view.program) && view.script) {
        for (const ShellSimpleCommand &earlier : view.script->commands) {
            if (earlier.pipelineID != view.command->pipelineID || earlier.stage >= view.command->stage
                || earlier.words.isEmpty())
                continue;
            const KnownProgram *lister = ProgramTable::find(baseName(earlier.words.first().text));
            if (!lister || !lister->isReadBy(ProgramReader::followsExpression))
                continue;
            // find's starting folders: the words before its first expression word.
            for (qsizetype i = 1; i < earlier.words.size(); ++i) {
                const ShellWord &word = earlier.words[i];
                if (word.text.startsWith(u'-') || word.text == u"(" || word.text == u"!")
                    break;
                if (namesStores(word, earlier))
                    return true;
            }
        }
    }
    const bool followsExpression = view.isReadBy(ProgramReader::followsExpression);
    if (followsExpression && !words.isEmpty()) {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-exec" || text == u"-execdir") && handsOn(ProgramTable::find(baseName(arguments[i + 1]->text)))
                && namesStores(*words.first(), *view.command))
                return true;
        }
    }
    if (view.isReadBy(ProgramReader::changesModes) || view.isReadBy(ProgramReader::changesOwners)) {
        // Loosening: read or write for the group or others.
        bool loosens = view.isReadBy(ProgramReader::changesOwners);
        for (const ShellWord *word : arguments) {
            const QString &mode = word->text;
            static const QRegularExpression symbolic(QStringLiteral("^[ugoa]*[go a]*[ugoa]*[+=][rwx]*[rw]"));
            static const QRegularExpression octal(QStringLiteral("^[0-7]?[0-7]?[0-7]?([1-7][0-7]|[0-7][1-7])$"));
            if ((mode.contains(u'g') || mode.contains(u'o') || mode.contains(u'a') || !mode.contains(QRegularExpression(QStringLiteral("[ugoa]"))))
                && symbolic.match(mode).hasMatch() && !mode.startsWith(u'u'))
                loosens = true;
            if (octal.match(mode).hasMatch())
                loosens = true;
        }
        if (!loosens)
            return false;
    } else if (view.isReadBy(ProgramReader::looksOnlyAtNames) && !(followsExpression && hasWordStartingWith(arguments, QStringLiteral("-exec")))) {
        return false;
    }
    // Names, counts and yes-or-no answers show nothing a file holds.
    if (showsNoFileContent(view))
        return false;
    // git's subcommands that take paths as names: whether a file is ignored, tracked or changed.
    if (view.isReadBy(ProgramReader::listsRepositoryFiles)) {
        static const QSet<QString> naming = {QStringLiteral("check-ignore"), QStringLiteral("check-attr"),
                                             QStringLiteral("ls-files"), QStringLiteral("status"),
                                             QStringLiteral("rm"), QStringLiteral("mv")};
        if (naming.contains(gitCommand(view).subcommand))
            return false;
    }
    // A recursive search of a folder that holds the stores, for what looks like a secret.
    if (view.isReadBy(ProgramReader::searchesText)) {
        const bool recursive = view.isReadBy(ProgramReader::searchesFolders) || hasShortOption(arguments, u'r')
            || hasShortOption(arguments, u'R') || hasWordStartingWith(arguments, QStringLiteral("--recursive"))
            || hasWordStartingWith(arguments, QStringLiteral("--dereference-recursive"));
        // Whatever it looks for: `grep -r . DIR` prints all a store holds.
        if (recursive) {
            bool namesFolder = false;
            for (const ShellWord *word : words) {
                for (const QString &path : pathsNamedBy(*word, view, paths)) {
                    if (QFileInfo(path).isDir()) {
                        namesFolder = true;
                        if (stores.containsSecretPaths(path) || printsSecretBelow(view, path, paths))
                            return true;
                    }
                }
            }
            if (!namesFolder && words.size() <= 1 && !view.workingDirectory.isEmpty()
                && (stores.containsSecretPaths(view.workingDirectory)
                    || printsSecretBelow(view, view.workingDirectory, paths)))
                return true; // it searches where it runs
        }
    }
    QList<const ShellWord *> named(words.begin(), words.end());
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::input)
            named.append(&redirect.target);
    }
    // Option values that name a file the program sends or reads out (curl -d @FILE is an upload).
    for (const ShellWord *word : arguments) {
        if (word->text.startsWith(u"--") && word->text.contains(u'='))
            named.append(word);
    }
    for (const ShellWord *word : named) {
        ShellWord plain = *word;
        if (plain.text.startsWith(u"--"))
            plain.text = plain.text.section(u'=', 1);
        if (plain.text.startsWith(u'@'))
            plain.text = plain.text.mid(1);
        for (const QString &path : pathsNamedBy(plain, view, paths)) {
            if (isSecretRead(path, paths))
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
