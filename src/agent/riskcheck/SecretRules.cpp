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

// Programs that look at a file's name, size or place but never show what it holds.
bool onlyLooksAtNames(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("ls"), QStringLiteral("stat"), QStringLiteral("file"), QStringLiteral("du"),
        QStringLiteral("test"), QStringLiteral("["), QStringLiteral("[["), QStringLiteral("realpath"),
        QStringLiteral("readlink"), QStringLiteral("basename"), QStringLiteral("dirname"), QStringLiteral("mkdir"),
        QStringLiteral("touch"), QStringLiteral("cd"), QStringLiteral("ssh"), QStringLiteral("ssh-add"), QStringLiteral("ssh-keygen"),
        QStringLiteral("wc"), QStringLiteral("tree"), QStringLiteral("find"), QStringLiteral("echo"),
        QStringLiteral("printf"), QStringLiteral("rm"), QStringLiteral("shred"), QStringLiteral("unlink")};
    return names.contains(name);
}

// Where a word of a command points when it names a file: its paths, globs matched against the
// disk as it is now.
QStringList pathsNamedBy(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    return resolvedPaths(word, view, paths).value_or(QStringList());
}

// Reading, copying or opening up a store of secrets: whatever the command prints goes to the
// model. Also gpg's secret-key exports, keyring look-ups and a recursive search of a folder that
// holds the stores for passwords or keys.
bool readsSecrets(const CommandView &view, const ProtectedPaths &paths)
{
    const QString &name = view.name;
    const Words &arguments = view.arguments;
    const SecretStores stores(paths.home());
    if ((name == u"gpg" || name == u"gpg2")
        && (hasWordStartingWith(arguments, QStringLiteral("--export-secret"))
            || hasWordStartingWith(arguments, QStringLiteral("--export-ssh-key"))))
        return true;
    const Words words = operands(arguments);
    auto operandText = [&words](qsizetype k) { return k < words.size() ? words[k]->text : QString(); };
    // Tokens printed by the tools that hold them.
    if ((name == u"gh" || name == u"glab") && operandText(0) == u"auth"
        && (operandText(1) == u"token" || hasWord(arguments, QStringLiteral("--show-token")) || hasWord(arguments, QStringLiteral("-t"))))
        return true;
    if (name == u"kubectl" && operandText(0) == u"config" && operandText(1) == u"view" && hasWord(arguments, QStringLiteral("--raw")))
        return true;
    // A whole folder that holds the stores, copied or packed.
    static const QSet<QString> copiers = {QStringLiteral("cp"), QStringLiteral("rsync"), QStringLiteral("scp"),
                                          QStringLiteral("tar"), QStringLiteral("zip"), QStringLiteral("7z"),
                                          QStringLiteral("7za"), QStringLiteral("rclone")};
    const KnownProgram *program = ProgramTable::find(name);
    if (copiers.contains(name) && program) {
        // The sources: operands past the options' values, without the copy's destination or the
        // archive being written.
        QList<qsizetype> sources;
        ProgramTable::scanOptions(*program, wordTexts(arguments), &sources);
        if ((name == u"zip" || name == u"7z" || name == u"7za") && !sources.isEmpty())
            sources.removeFirst();
        else if (name != u"tar" && !sources.isEmpty())
            sources.removeLast();
        for (qsizetype index : sources) {
            for (const QString &path : pathsNamedBy(*arguments[index], view, paths)) {
                if (QFileInfo(path).isDir() && stores.containsSecretPaths(QDir::cleanPath(path)))
                    return true;
            }
        }
    }
    // find over such a folder that hands what it finds to a program that shows it, through -exec
    // or through xargs further down the pipeline.
    static const QSet<QString> shows = {QStringLiteral("cat"), QStringLiteral("head"), QStringLiteral("tail"),
                                        QStringLiteral("less"), QStringLiteral("more"), QStringLiteral("base64"),
                                        QStringLiteral("xxd"), QStringLiteral("od"), QStringLiteral("strings"),
                                        QStringLiteral("cp"), QStringLiteral("scp"), QStringLiteral("curl"),
                                        QStringLiteral("tar"), QStringLiteral("zip"), QStringLiteral("bat")};
    const auto namesStores = [&](const ShellWord &word) {
        const QStringList named = pathsNamedBy(word, view, paths);
        return std::any_of(named.begin(), named.end(),
                           [&stores](const QString &path) { return stores.containsSecretPaths(QDir::cleanPath(path)); });
    };
    if (view.takesFedArguments && shows.contains(name) && view.script) {
        for (const ShellSimpleCommand &earlier : view.script->commands) {
            if (earlier.pipelineID != view.command->pipelineID || earlier.stage >= view.command->stage
                || earlier.words.isEmpty() || baseName(earlier.words.first().text) != u"find")
                continue;
            // find's starting folders: the words before its first expression word.
            for (qsizetype i = 1; i < earlier.words.size(); ++i) {
                const ShellWord &word = earlier.words[i];
                if (word.text.startsWith(u'-') || word.text == u"(" || word.text == u"!")
                    break;
                if (namesStores(word))
                    return true;
            }
        }
    }
    if (name == u"find" && !words.isEmpty()) {
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if ((text == u"-exec" || text == u"-execdir") && shows.contains(baseName(arguments[i + 1]->text))
                && namesStores(*words.first()))
                return true;
        }
    }
    if (name == u"secret-tool")
        return !words.isEmpty() && (words.first()->text == u"lookup" || words.first()->text == u"search");
    if (name == u"pass") {
        static const QSet<QString> quiet = {QStringLiteral("ls"), QStringLiteral("list"), QStringLiteral("find"),
                                            QStringLiteral("search"), QStringLiteral("help"), QStringLiteral("version"),
                                            QStringLiteral("init"), QStringLiteral("git")};
        return !words.isEmpty() && !quiet.contains(words.first()->text);
    }
    if (name == u"chmod" || name == u"chown" || name == u"chgrp" || name == u"setfacl") {
        // Loosening: read or write for the group or others.
        bool loosens = name != u"chmod";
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
    } else if (onlyLooksAtNames(name) && !(name == u"find" && hasWordStartingWith(arguments, QStringLiteral("-exec")))) {
        return false;
    }
    // A recursive search of a folder that holds the stores, for what looks like a secret.
    const bool searches = name == u"grep" || name == u"egrep" || name == u"rg" || name == u"ag" || name == u"ack"
        || name == u"fgrep" || name == u"zgrep";
    if (searches) {
        const bool recursive = name == u"rg" || name == u"ag" || name == u"ack" || hasShortOption(arguments, u'r')
            || hasShortOption(arguments, u'R') || hasWordStartingWith(arguments, QStringLiteral("--recursive"))
            || hasWordStartingWith(arguments, QStringLiteral("--dereference-recursive"));
        // Whatever it looks for: `grep -r . DIR` prints all a store holds.
        if (recursive) {
            bool namesFolder = false;
            for (const ShellWord *word : words) {
                for (const QString &path : pathsNamedBy(*word, view, paths)) {
                    if (QFileInfo(path).isDir()) {
                        namesFolder = true;
                        if (stores.containsSecretPaths(path))
                            return true;
                    }
                }
            }
            if (!namesFolder && (name != u"grep" || words.size() <= 1) && !view.workingDirectory.isEmpty()
                && stores.containsSecretPaths(view.workingDirectory))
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
