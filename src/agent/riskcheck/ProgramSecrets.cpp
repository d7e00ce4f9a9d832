#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/SecretStores.h"

namespace olto::riskcheck {

namespace {

// Whether a setting's or a variable's name says it holds a credential ("//registry/:_authToken",
// "npmAuthToken", "db.password").
bool namesCredential(const QString &name)
{
    const QStringList words = SecretStores::nameWords(name);
    return std::any_of(words.begin(), words.end(), [](const QString &word) { return SecretStores::isSecretWord(word); });
}

// The operands after the subcommand's own words.
QStringList operandsAfterSubcommand(const CommandView &view)
{
    QStringList texts;
    for (qsizetype index : view.use.operands) {
        if (!view.use.subcommandIndexes.contains(index))
            texts.append(view.arguments[index]->text);
    }
    return texts;
}

// A kind of object a cluster or a release keeps its secrets in: "secret", "secrets/db",
// "configmaps,secrets", a release's values or its whole manifest.
bool namesSecretKind(const QString &text, bool *needsOutput)
{
    for (const QString &part : text.split(u',')) {
        const QString kind = part.section(u'/', 0, 0).section(u'.', 0, 0).toLower();
        if (kind == u"secret" || kind == u"secrets") {
            *needsOutput = true; // listed without an output format, only names and types show
            return true;
        }
        if (kind == u"values" || kind == u"manifest") {
            *needsOutput = false;
            return true;
        }
    }
    return false;
}

} // namespace

// Subcommands that print a program's own secrets: a configuration value named as a token or a
// password (`npm config get //registry.npmjs.org/:_authToken`), a cluster's secrets with their
// data (`kubectl get secret -o yaml`, `kubectl describe secret`), a release's values.
bool printsOwnSecrets(const CommandView &view)
{
    if (!view.hasUse)
        return false;
    const QString &subcommand = view.use.subcommand;
    const QStringList words = operandsAfterSubcommand(view);
    if (subcommand.endsWith(u"config/get") || subcommand == u"config") {
        if (subcommand == u"config" && (words.isEmpty() || words.first() != u"get"))
            return false;
        return std::any_of(words.begin(), words.end(), namesCredential);
    }
    if (!view.isReadBy(ProgramReader::showsCredentials))
        return false;
    const QString verb = subcommand.section(u'/', 0, 0);
    if (verb != u"get" && verb != u"describe")
        return false;
    QStringList kinds = words;
    if (subcommand.contains(u'/'))
        kinds.prepend(subcommand.section(u'/', 1));
    for (const QString &kind : std::as_const(kinds)) {
        bool needsOutput = false;
        if (!namesSecretKind(kind, &needsOutput))
            continue;
        if (verb == u"describe" || !needsOutput)
            return true;
        // The output format, read from the words: options after the first operand are the
        // program's own too, though the row stops reading there.
        const Words &arguments = view.arguments;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            QString format;
            if ((text == u"-o" || text == u"--output") && i + 1 < arguments.size())
                format = arguments[i + 1]->text;
            else if (text.startsWith(u"--output="))
                format = text.mid(9);
            else if (text.startsWith(u"-o") && !text.startsWith(u"--"))
                format = text.mid(2);
            else
                continue;
            format = format.section(u'=', 0, 0);
            if (format != u"name" && format != u"wide")
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
