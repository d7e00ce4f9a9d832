#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ProcessPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

// Whether the program's row lists the option so ("takesCommand" for "find -exec …").
bool optionIs(const KnownProgram &program, const QString &spelling, bool ProgramOption::*property)
{
    for (const KnownProgram::IndexEntry &entry : program.optionIndex.value(spelling)) {
        if (entry.option->*property)
            return true;
    }
    return false;
}

bool isSkippedWord(const ShellWord &word)
{
    static const QSet<QString> words = {
        QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("elif"), QStringLiteral("else"),
        QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("do"), QStringLiteral("!"),
        QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("fi"), QStringLiteral("done")};
    return !word.isFirstCharQuoted && !word.hasExpansion && words.contains(word.text);
}

bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'0' && c <= u'9');
}

bool isAssignment(const ShellWord &word)
{
    if (word.isFirstCharQuoted)
        return false;
    const QString &text = word.text;
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 1)
        return false;
    qsizetype nameEnd = equals;
    if (text[nameEnd - 1] == u'+')
        --nameEnd;
    if (nameEnd < 1)
        return false;
    for (qsizetype i = 0; i < nameEnd; ++i) {
        const QChar c = text[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'
            || (i > 0 && c >= u'0' && c <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

// A word that names one thing whatever the shell's state: no expansion, no pattern.
bool isLiteralWord(const ShellWord &word)
{
    return !word.hasExpansion && !word.hasPattern && !word.isUnresolved;
}

bool isShortOptionCluster(const QString &text)
{
    return text.size() >= 2 && text[0] == u'-' && text[1] != u'-';
}

QString baseName(const QString &text)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? text : text.mid(slash + 1);
}

// The command that runs from the word at `start`: past assignments, reserved words and wrappers.
CommandView viewOf(const ShellScript &script, const ShellSimpleCommand &command, qsizetype start)
{
    CommandView view;
    view.script = &script;
    view.command = &command;
    const QList<ShellWord> &words = command.words;
    qsizetype i = start;
    while (i < words.size()) {
        const ShellWord &word = words[i];
        if (isSkippedWord(word) || isAssignment(word)) {
            ++i;
            continue;
        }
        if (!isLiteralWord(word))
            break;
        const KnownProgram *wrapper = ProgramTable::find(word.text);
        if (!wrapper || !wrapper->isReadBy(ProgramReader::wrapsCommand))
            break;
        if (wrapper->isReadBy(ProgramReader::looksUpCommand) && i + 1 < words.size()
            && isShortOptionCluster(words[i + 1].text)
            && (words[i + 1].text.contains(u'v') || words[i + 1].text.contains(u'V'))) {
            view.isLookup = true; // command -v NAME only says where NAME is
            break;
        }
        if (wrapper->isReadBy(ProgramReader::administratorWrapper))
            view.hasAdministratorWrapper = true;
        if (wrapper->isReadBy(ProgramReader::feedsArguments))
            view.takesFedArguments = true;
        ++i;
        // The wrapper's options as its row reads them (values, clusters, unique beginnings):
        // the command starts at its first operand.
        QStringList rest;
        for (qsizetype k = i; k < words.size(); ++k)
            rest.append(words[k].text);
        const ProgramUse use = ProgramTable::readUses(*wrapper, rest);
        const qsizetype end = use.operands.isEmpty() ? rest.size() : use.operands.first();
        // An option it does not list asks, and so does one that writes a file or has an effect
        // ("time -o FILE"), which the view of the command it runs does not carry.
        bool acts = false;
        for (const FoundOption &option : use.options) {
            if (option.wordIndex >= end)
                break;
            acts = acts || option.writesValue || option.effects;
            if (wrapper->isReadBy(ProgramReader::splitsCommandText)
                && (option.spelling == u"--split-string" || option.spelling == u"-S"))
                view.splitsString = true;
        }
        if (acts || (end > 0 && !ProgramTable::readUses(*wrapper, rest.mid(0, end)).isListed))
            view.hasUnlistedWrapperOption = true;
        i += end;
        if (wrapper->isReadBy(ProgramReader::takesOperandFirst) && i < words.size())
            ++i;
    }
    if (i < words.size()) {
        view.commandWord = &words[i];
        if (isLiteralWord(*view.commandWord)) {
            view.name = baseName(view.commandWord->text);
            view.program = ProgramTable::find(view.name);
        }
        for (qsizetype k = i + 1; k < words.size(); ++k)
            view.arguments.append(&words[k]);
    }
    return view;
}

bool hasShortOption(const Words &arguments, QChar letter)
{
    for (const ShellWord *word : arguments) {
        if (isShortOptionCluster(word->text) && word->text.contains(letter))
            return true;
    }
    return false;
}

bool hasWord(const Words &arguments, const QString &text)
{
    for (const ShellWord *word : arguments) {
        if (word->text == text)
            return true;
    }
    return false;
}

bool hasWordStartingWith(const Words &arguments, const QString &prefix)
{
    for (const ShellWord *word : arguments) {
        if (word->text.startsWith(prefix))
            return true;
    }
    return false;
}

Words operands(const Words &arguments)
{
    Words result;
    bool isAfterDashes = false;
    for (const ShellWord *word : arguments) {
        if (!isAfterDashes && word->text == u"--") {
            isAfterDashes = true;
            continue;
        }
        if (isAfterDashes || !word->text.startsWith(u'-') || word->text == u"-")
            result.append(word);
    }
    return result;
}

bool isShellName(const QString &name)
{
    const KnownProgram *program = ProgramTable::find(name);
    return program && program->isShell;
}

bool isReadBy(const QString &name, ProgramReader reader)
{
    const KnownProgram *program = ProgramTable::find(name);
    return program && program->isReadBy(reader);
}

bool isProgramInterpreter(const QString &name)
{
    return isShellName(name) || isReadBy(name, ProgramReader::runsProgramText);
}

bool isInterpreter(const QString &name)
{
    return isProgramInterpreter(name) || isReadBy(name, ProgramReader::runsShellFile)
        || isReadBy(name, ProgramReader::evaluatesText);
}

bool isDownloader(const CommandView &view)
{
    return view.isReadBy(ProgramReader::downloadsFiles);
}

bool isStandardInputPath(const QString &text)
{
    return text == u"-" || standardStreamOf(text) == 0;
}

// An input redirect from a descriptor other than the standard streams ("< /dev/fd/3", "<&3"): in
// the command's shell it is whatever opened it, which the plan cannot name.
bool isHandedDescriptorInput(const ShellRedirect &redirect)
{
    const QString &text = redirect.target.text;
    if (redirect.readsInput)
        return !redirect.target.hasExpansion && !text.isEmpty() && text != u"-"
            && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }) && text.toInt() > 2;
    return redirect.kind == ShellRedirect::Kind::input && text.startsWith(u'/') && isProcessPath(text)
        && standardStreamOf(text) < 0;
}

// "-o pipefail", "+O extglob": a shell option whose name is the next word.
bool isShellOptionWithValue(const QString &text)
{
    return text == u"-o" || text == u"+o" || text == u"-O" || text == u"+O";
}

// Long options of bash that take the next word as their value; the others it knows take none.
bool isShellLongOptionWithValue(const QString &text)
{
    return text == u"--rcfile" || text == u"--init-file";
}

bool isKnownShellLongOption(const QString &text)
{
    static const QSet<QString> options = {
        QStringLiteral("--login"),   QStringLiteral("--noprofile"), QStringLiteral("--norc"),
        QStringLiteral("--posix"),   QStringLiteral("--noediting"), QStringLiteral("--verbose"),
        QStringLiteral("--version"), QStringLiteral("--help"),      QStringLiteral("--restricted"),
        QStringLiteral("--debugger"), QStringLiteral("--dump-strings"), QStringLiteral("--dump-po-strings"),
        QStringLiteral("--pretty-print"), QStringLiteral("--")};
    return options.contains(text) || isShellLongOptionWithValue(text);
}

// Whether an interpreter takes its program from standard input (and so runs what is piped in).
bool readsProgramFromStandardInput(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::evaluatesText))
        return false;
    if (view.isReadBy(ProgramReader::runsShellFile))
        return !view.arguments.isEmpty() && isStandardInputPath(view.arguments.first()->text);
    const bool isShell = isShellName(view.name);
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (isShell && (isShellOptionWithValue(text) || isShellLongOptionWithValue(text))) {
            ++i;
            continue;
        }
        if (isStandardInputPath(text))
            return true;
        if (text == u"--")
            return false; // the next word is the script
        if (!text.startsWith(u'-'))
            return false; // a script file
        if (isShell && isShortOptionCluster(text)) {
            if (text.contains(u's'))
                return true;
            if (text.contains(u'c'))
                return false;
            continue;
        }
        static const QSet<QString> programOptions = {
            QStringLiteral("-c"), QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("-E"),
            QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("--eval"), QStringLiteral("--print")};
        if (programOptions.contains(text))
            return false;
    }
    return true;
}

GitCommand gitCommand(const CommandView &view)
{
    static const QSet<QString> valued = {QStringLiteral("-C"), QStringLiteral("-c"), QStringLiteral("--git-dir"),
                                         QStringLiteral("--work-tree"), QStringLiteral("--namespace")};
    GitCommand git;
    const Words &arguments = view.arguments;
    qsizetype i = 0;
    while (i < arguments.size() && arguments[i]->text.startsWith(u'-')) {
        if (valued.contains(arguments[i]->text))
            ++i;
        ++i;
    }
    if (i < arguments.size()) {
        git.subcommand = arguments[i]->text;
        git.arguments = arguments.mid(i + 1);
    }
    return git;
}

bool isFedStandardInput(const CommandView &view)
{
    if (view.command->stage > 0)
        return true;
    // The first command inside >( … ) reads what the outer command writes.
    const QList<ShellCommandList> &lists = view.script->lists;
    const int listID = view.command->listID;
    if (listID >= 0 && listID < lists.size() && lists[listID].isOutputSubstitution)
        return true;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.readsInput)
            return true; // <&N
        if (redirect.kind == ShellRedirect::Kind::hereDocument || redirect.kind == ShellRedirect::Kind::hereString)
            return true;
        if (redirect.kind == ShellRedirect::Kind::input && redirect.target.text != u"/dev/null")
            return true;
    }
    return false;
}

// Programs that never run what follows them: their words are text to print, search, look up or
// name. Their arguments are data even when they spell `rm`.
bool treatsWordsAsData(const CommandView &view)
{
    if (view.isLookup)
        return true;
    if (view.isReadBy(ProgramReader::runsHashedPath))
        return !hasShortOption(view.arguments, u'p');
    if (!view.isReadBy(ProgramReader::takesWordsAsData))
        return false;
    // A pager or preprocessor given to man or rg is a program they run: a hook, or an option
    // the row does not list where only such options run code.
    const ProgramUse use = useOf(view);
    if (view.program->powersOnlyUnlisted.testFlag(ProgramPower::runsCode) && !use.isListed)
        return false;
    return std::none_of(use.options.cbegin(), use.options.cend(), [](const FoundOption &option) { return option.isHook; });
}

// The `DeletingWord`s in a text, read the way a shell that receives it would split it: quotes
// and backslashes dropped (r''m is rm), words split at blanks and operators, a path by its last
// part (/bin/rm).
int deletingWordsIn(QStringView text)
{
    int found = 0;
    constexpr qsizetype maxNameLength = 6;
    QChar name[maxNameLength];
    qsizetype length = 0;
    bool isTooLong = false;
    auto finish = [&] {
        if (!isTooLong && length > 0) {
            const QStringView word(name, length);
            if (word == u"rm")
                found |= rmWord;
            else if (word == u"rmdir")
                found |= rmdirWord;
            else if (word == u"shred")
                found |= shredWord;
            else if (word == u"unlink")
                found |= unlinkWord;
        }
        length = 0;
        isTooLong = false;
    };
    for (QChar c : text) {
        if (c == u'\'' || c == u'"' || c == u'\\')
            continue;
        if (c == u'/') {
            length = 0; // only the last part of a path names the program
            isTooLong = false;
        } else if (isNameCharacter(c) || c == u'.' || c == u'-' || c == u'+' || c == u'~') {
            if (length < maxNameLength)
                name[length++] = c;
            else
                isTooLong = true;
        } else {
            finish();
        }
    }
    finish();
    return found;
}

// The message of `git commit -m …` and `git tag -m …`: text, not a command.
QSet<const ShellWord *> gitMessageWords(const CommandView &view)
{
    QSet<const ShellWord *> messages;
    if (!view.isReadBy(ProgramReader::takesMessages))
        return messages;
    const GitCommand git = gitCommand(view);
    if (git.subcommand != u"commit" && git.subcommand != u"tag")
        return messages;
    const Words &arguments = git.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--message=") || (isShortOptionCluster(text) && text.indexOf(u'm') >= 1
                                                 && text.indexOf(u'm') < text.size() - 1)) {
            messages.insert(arguments[i]); // -m"text", -amtext
        } else if ((text == u"--message" || (isShortOptionCluster(text) && text.endsWith(u'm')))
                   && i + 1 < arguments.size()) {
            messages.insert(arguments[++i]);
        }
    }
    return messages;
}

// The floor: rm, rmdir, shred and unlink wherever they stand among the words a program may run.
int deletingWordsOf(const CommandView &view)
{
    const ShellSimpleCommand &command = *view.command;
    const bool isData = treatsWordsAsData(view);
    const QSet<const ShellWord *> messages = gitMessageWords(view);
    int found = 0;
    for (const ShellWord &word : command.words) {
        if (isData && &word == view.commandWord)
            break; // only the assignments and wrappers before a data-only program
        if (!messages.contains(&word))
            found |= deletingWordsIn(word.text);
    }
    if (isData)
        return found;
    for (const ShellRedirect &redirect : command.redirects) {
        if (redirect.kind == ShellRedirect::Kind::hereString)
            found |= deletingWordsIn(redirect.target.text);
        else if (redirect.hereDocumentIndex >= 0 && redirect.hereDocumentIndex < view.script->hereDocumentBodies.size())
            found |= deletingWordsIn(view.script->hereDocumentBodies[redirect.hereDocumentIndex]);
    }
    return found;
}

QStringList wordTexts(const Words &words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const ShellWord *word : words)
        texts.append(word->text);
    return texts;
}

// Programs that, named among another program's words, are checked as commands of their own.
bool isWatchedProgram(const QString &name)
{
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.'; }))
        return false; // ".", "..": a folder far more often than `source`
    const KnownProgram *program = ProgramTable::find(name);
    return program && program->powers != ProgramPowers();
}

// The word that names a subcommand the program's row lists, when the program of the same name
// acts on the system (`npm init` is no `init`, `npm stop` no `stop`). Subcommands that share a
// file program's effect (`git mv`, `git rm`) stay checked as that program.
const ShellWord *knownSubcommandWord(const CommandView &view)
{
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || program->subcommands.isEmpty())
        return nullptr;
    QList<qsizetype> operands;
    ProgramTable::scanOptions(*program, wordTexts(view.arguments), &operands);
    if (operands.isEmpty() || !program->subcommands.contains(view.arguments[operands.first()]->text))
        return nullptr;
    const KnownProgram *named = ProgramTable::find(view.arguments[operands.first()]->text);
    if (!named || (named->powers & (ProgramPower::writesFiles | ProgramPower::deletes)) != ProgramPowers())
        return nullptr;
    return view.arguments[operands.first()];
}

// The value of `-c`/`--command` (also in a cluster such as -lc or -qc): the shell text that su,
// runuser, sg, script and flock hand to a shell.
QString commandOptionValue(const Words &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text.startsWith(u"--command="))
            return text.mid(10);
        if ((text == u"--command" || (isShortOptionCluster(text) && text.endsWith(u'c'))) && i + 1 < arguments.size())
            return arguments[i + 1]->text;
    }
    return QString();
}

// The words from `from` on that a receiving shell would split further ('mv a b', 'a; b'). Plain
// words need no second reading: the programs among them are checked as this command's own words.
QStringList structuredWords(const Words &arguments, qsizetype from)
{
    static const QRegularExpression structure(QStringLiteral("[\\s;&|<>()$`\\\\'\"{}*?\\[]"));
    QStringList texts;
    for (qsizetype i = from; i < arguments.size(); ++i) {
        if (arguments[i]->text == u":::" || arguments[i]->text == u"::::")
            break; // parallel's arguments follow
        if (arguments[i]->text.contains(structure))
            texts.append(arguments[i]->text);
    }
    return texts;
}

// The shell texts a program hands to a shell, here or on another computer: what follows the host
// of ssh, the -c of su and friends, what watch repeats, what trap runs, the commands given to
// tmux, screen, a terminal or parallel.
QStringList handedShellTexts(const CommandView &view)
{
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::runsRemoteCommand)) {
        static const QString valued = QStringLiteral("BbcDEeFIiJLlmOopQRSWw");
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (isShortOptionCluster(text)) {
                for (qsizetype k = 1; k < text.size(); ++k) {
                    if (valued.contains(text[k])) {
                        if (k == text.size() - 1)
                            ++i;
                        break;
                    }
                }
                continue;
            }
            return structuredWords(arguments, i + 1); // past the host
        }
        return {};
    }
    if (view.isReadBy(ProgramReader::handsCommandOption)) {
        const QString text = commandOptionValue(arguments);
        if (!text.isEmpty())
            return {text};
        // sg GROUP COMMAND: the words after the group.
        if (view.isReadBy(ProgramReader::repeatsCommandWords) && arguments.size() >= 2)
            return structuredWords(arguments, 1);
        return {};
    }
    if (view.isReadBy(ProgramReader::repeatsCommandWords))
        return structuredWords(arguments, 0); // what follows their options is run by a shell
    if (view.isReadBy(ProgramReader::trapsCommand)) {
        const Words words = operands(arguments);
        if (!words.isEmpty() && words.first()->text != u"-") // "trap - EXIT" puts the default back
            return {words.first()->text};
    }
    return {};
}

// Variables whose value a program runs as a command (an editor, a pager, git's ssh).
bool isCommandVariable(QStringView name)
{
    static const QSet<QString> names = {
        QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("GIT_SSH"), QStringLiteral("GIT_EDITOR"),
        QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("GIT_PAGER"), QStringLiteral("GIT_EXTERNAL_DIFF"),
        QStringLiteral("GIT_ASKPASS"), QStringLiteral("GIT_PROXY_COMMAND"), QStringLiteral("SSH_ASKPASS"),
        QStringLiteral("PAGER"), QStringLiteral("MANPAGER"), QStringLiteral("SYSTEMD_PAGER"),
        QStringLiteral("EDITOR"), QStringLiteral("VISUAL"), QStringLiteral("LESSOPEN"), QStringLiteral("LESSCLOSE"),
        QStringLiteral("BROWSER"), QStringLiteral("PROMPT_COMMAND"), QStringLiteral("TAR_OPTIONS")};
    return names.contains(name.toString()) || (name.startsWith(u"GIT_") && name.endsWith(u"_COMMAND"));
}

} // namespace olto::riskcheck
