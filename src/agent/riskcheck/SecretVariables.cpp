#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/SecretContent.h"
#include "agent/riskcheck/SecretStores.h"
#include "agent/riskcheck/ShellVariables.h"

#include <QDir>

namespace olto::riskcheck {

namespace {

// The names a word expands: "$NAME", "${NAME}", "${NAME:-…}", "${#NAME}" (its length, counted
// as the value all the same).
QStringList expandedNames(const QString &text)
{
    QStringList names;
    for (qsizetype i = text.indexOf(u'$'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'$', i + 1)) {
        qsizetype start = i + 1;
        if (text[start] == u'{') {
            ++start;
            while (start < text.size() && (text[start] == u'#' || text[start] == u'!'))
                ++start;
        }
        qsizetype end = start;
        while (end < text.size() && isNameCharacter(text[end]))
            ++end;
        if (end > start)
            names.append(text.mid(start, end - start));
    }
    return names;
}

// A variable that holds what the login shell's start files exported: one whose name says
// credential, and that the same text did not set from a value written out before.
bool isSecretVariable(const QString &name, const CommandView &view)
{
    if (!SecretContent::namesSecretVariable(name))
        return false;
    return !view.variables || !view.variables->valuesBefore(name, view.command);
}

} // namespace

// The environment printed: every variable when the program is given no operand; by name, the
// secret-looking ones its operands name where it prints them (printenv NAME, declare -p NAME).
// In the contained shell the environment is the allow-listed one, which holds no credential:
// the wall holds what it prints.
bool printsEnvironment(const CommandView &view)
{
    if (!view.commandWord) {
        // Only wrappers and assignments (`env`, `env -u X`, `LANG=C env`): env with no command
        // prints the environment.
        for (const ShellWord &word : view.command->words) {
            if (!isAssignment(word) && isLiteralWord(word) && isReadBy(baseName(word.text), ProgramReader::printsEnvironment))
                return true;
        }
        return false;
    }
    if (!view.isReadBy(ProgramReader::printsEnvironment))
        return false;
    if (view.arguments.isEmpty())
        return true;
    if (view.isReadBy(ProgramReader::setsShellOptions))
        return false; // set with words sets options or the positional parameters
    // declare and export print only with -p, or with options and no names (declare -x).
    bool printsByName = !view.isReadBy(ProgramReader::declaresVariables);
    bool namesUnknown = false;
    QStringList names;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (text == u"--")
            continue;
        if (text.startsWith(u'-') || text.startsWith(u'+')) {
            printsByName = printsByName || (text.startsWith(u'-') && text.contains(u'p'));
            continue;
        }
        if (text.contains(u'='))
            return false; // an assignment: it sets, and prints nothing
        if (isLiteralWord(*word))
            names.append(text);
        else
            namesUnknown = true;
    }
    if (names.isEmpty() && !namesUnknown)
        return true;
    return printsByName
        && (namesUnknown
            || std::any_of(names.begin(), names.end(),
                           [](const QString &name) { return SecretContent::namesSecretVariable(name); }));
}

// A word, a here-string or a redirection of the command that expands a secret-looking variable
// of the environment (`-H "Authorization: Bearer $TOKEN"`). Only a request can take one out:
// printed, it is empty, as the contained shell's environment is the allow-listed one.
bool expandsSecretVariable(const CommandView &view)
{
    const auto expands = [&view](const ShellWord &word) {
        if (!word.hasExpansion)
            return false;
        const QStringList names = expandedNames(word.text);
        return std::any_of(names.begin(), names.end(), [&view](const QString &name) { return isSecretVariable(name, view); });
    };
    for (const ShellWord &word : view.command->words) {
        if (expands(word))
            return true;
    }
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (expands(redirect.target))
            return true;
    }
    return false;
}

namespace {

// The words another computer or a container runs: after ssh's host, after the container that
// exec enters, after the image that run starts.
QStringList remoteCommandWords(const CommandView &view)
{
    QList<qsizetype> operandIndexes;
    for (qsizetype index : view.use.operands) {
        if (!view.use.subcommandIndexes.contains(index))
            operandIndexes.append(index);
    }
    if (view.isReadBy(ProgramReader::runsRemoteCommand)) {
        // ssh's options stop at the host.
    } else if (view.isReadBy(ProgramReader::runsContainers)) {
        const QString &subcommand = view.use.subcommand;
        if (subcommand != u"exec" && subcommand != u"run" && subcommand != u"container/exec"
            && subcommand != u"container/run" && subcommand != u"compose/exec" && subcommand != u"compose/run")
            return {};
    } else {
        return {};
    }
    if (operandIndexes.size() < 2)
        return {};
    QStringList words;
    for (qsizetype index = operandIndexes[1]; index < view.arguments.size(); ++index) {
        if (view.arguments[index]->text != u"--" || !words.isEmpty())
            words.append(view.arguments[index]->text);
    }
    return words;
}

// A file read there whose name says it holds secrets: an environment file (not a template), or
// a store of the user's kind in a home folder laid out as this one ("~/.aws/credentials").
bool namesSecretFileThere(const QString &text, const ProtectedPaths &paths)
{
    const QString name = text.section(u'/', -1);
    if (SecretContent::isEnvironmentFileName(name) && !SecretContent::isEnvironmentTemplateName(name))
        return true;
    if (!text.startsWith(u"~/"))
        return false;
    return SecretStores(paths.home()).isSecretPath(QDir::cleanPath(paths.home() + text.mid(1)));
}

} // namespace

// Secrets read over ssh or inside a container: its environment printed (`ssh host env`,
// `docker exec web printenv`), or a file whose name says it holds them (`ssh host cat app/.env`).
// The files are on the other side, so only their names can be judged.
bool readsSecretsElsewhere(const CommandView &view, const ProtectedPaths &paths)
{
    const QStringList words = remoteCommandWords(view);
    if (words.isEmpty())
        return false;
    // One word is a text for the other side's shell; several are joined by ssh or handed as
    // they are by the container runtime, and read the same way here.
    const ShellScript script = ShellCommandReader::read(words.join(u' '));
    if (script.isUnreadable)
        return true;
    for (const ShellSimpleCommand &command : script.commands) {
        CommandView there = viewOf(script, command);
        there.hasUse = false;
        if (printsEnvironment(there) || expandsSecretVariable(there))
            return true;
        for (const ShellWord *word : there.arguments) {
            if (!word->text.startsWith(u'-') && namesSecretFileThere(word->text, paths))
                return true;
        }
        for (const ShellRedirect &redirect : command.redirects) {
            if (redirect.kind == ShellRedirect::Kind::input && namesSecretFileThere(redirect.target.text, paths))
                return true;
        }
    }
    return false;
}

} // namespace olto::riskcheck
