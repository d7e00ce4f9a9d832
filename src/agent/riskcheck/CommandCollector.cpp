#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ProcessPaths.h"

namespace olto::riskcheck {

CommandCollector::CommandCollector(qsizetype commandLength, QString home, const QString &workFolder)
    : m_home(std::move(home)), m_workingDirectory(workFolder.isEmpty() ? m_home : workFolder),
      m_rereadBudget(maxRereadFactor * qMax<qsizetype>(commandLength, 1024))
{
}

void CommandCollector::collect(ShellScript script, int level)
{
    if (level > maxScriptLevel) {
        isUnreadable = true; // nested deeper than the texts are followed
        return;
    }
    scripts.push_back(std::move(script));
    const ShellScript &added = scripts.back();
    const int scriptIndex = int(scripts.size()) - 1;
    viewsOfScript.append(QList<int>());
    if (added.isUnreadable)
        isUnreadable = true;
    for (const ShellSimpleCommand &command : added.commands) {
        if (views.size() >= maxSimpleCommands) {
            isUnreadable = true;
            return;
        }
        CommandView view = viewOf(added, command);
        view.scriptIndex = scriptIndex;
        view.deletingWords = deletingWordsOf(view);
        view.workingDirectory = m_workingDirectory;
        followDirectoryChange(view, level);
        add(view, level);
        collectAssignedCommands(view, level);
        collectRunCommand(view, level);
        if (treatsWordsAsData(view) || !view.commandWord || onlyReadsAndPrints(view))
            continue;
        // Any program may run what follows it: each known program among its words is checked
        // as the command it would be.
        const qsizetype first = view.commandWord - command.words.constData() + 1;
        const ShellWord *subcommand = knownSubcommandWord(view);
        int named = 0;
        for (qsizetype i = first; i < command.words.size(); ++i) {
            const ShellWord &word = command.words[i];
            if (&word == subcommand || !isLiteralWord(word) || !isWatchedProgram(baseName(word.text)))
                continue;
            // The program's own subcommand ("git init", "npm init") names no program; one that
            // names a file tool ("git mv", "git rm") is read as that tool, whose files it moves.
            if (view.hasUse && view.use.subcommandIndexes.contains(i - first)) {
                const KnownProgram *named = ProgramTable::find(baseName(word.text));
                if (!named || !(named->powers & (ProgramPower::writesFiles | ProgramPower::deletes)))
                    continue;
            }
            if (++named > maxProgramsInWords) {
                isUnreadable = true;
                break;
            }
            CommandView inner = viewOf(added, command, i);
            inner.scriptIndex = scriptIndex;
            inner.workingDirectory = view.workingDirectory;
            inner.isNamedInWords = true;
            add(inner, level);
        }
    }
}

void CommandCollector::add(CommandView &view, int level)
{
    std::shared_ptr<const ShellVariables> &variables = m_variables[view.script];
    if (!variables)
        variables = variablesOf(*view.script);
    view.variables = variables;
    spellOutAbbreviations(view);
    if (const KnownProgram *program = ProgramTable::find(view.name)) {
        view.use = ProgramTable::readUses(*program, wordTexts(view.arguments));
        view.hasUse = true;
        view.program = program;
    }
    view.inlineUses = inlineUsesOf(view);
    if (view.isReadBy(ProgramReader::editsByScript))
        view.sed = readSedInvocation(view, ProtectedPaths(m_home), &m_fileBudget);
    if (!view.isNamedInWords)
        readRunCode(view, level);
    view.inlineEffect = view.inlineUses.effect();
    viewsOfScript[view.scriptIndex].append(int(views.size()));
    for (const WriteTarget &target : writeTargets(view)) {
        if (!target.hasExpansion)
            m_written.insert(normalizedPath(target.text));
    }
    views.append(view);
    collectInner(view, level);
    // The commands a program runs (subprocess, child_process, system) are checked as the
    // commands they are.
    for (const QString &text : view.inlineUses.commands)
        collectText(text, level + 1);
}

// cd and pushd in the command's own list move where the later commands write; anywhere else
// (a subshell, a -c text) or to a place only the shell's state names, the folder is unknown.
// A long option written as a unique beginning ("git reset --har", "sort --outp=…") is the option
// it abbreviates, as the program's parser takes it: the word is spelled out in the plan, so the
// rules that read the option by its name read it here too.
void CommandCollector::spellOutAbbreviations(const CommandView &view)
{
    if (view.isNamedInWords || !view.commandWord)
        return;
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program)
        return;
    const ProgramUse use = ProgramTable::readUses(*program, wordTexts(view.arguments));
    for (const FoundOption &option : use.options) {
        if (!option.isAbbreviated || option.wordIndex >= view.arguments.size())
            continue;
        // The plan owns its scripts (`scripts`), so their words may be spelled out in place.
        auto *word = const_cast<ShellWord *>(view.arguments[option.wordIndex]);
        const qsizetype equals = word->text.indexOf(u'=');
        word->text = option.spelling + (equals < 0 ? QString() : word->text.mid(equals));
    }
}

// A use its row lists as one that only reads and prints ("go env GOPATH", "git log -- install"):
// the programs its words name are data there, not commands it runs.
bool CommandCollector::onlyReadsAndPrints(const CommandView &view)
{
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || !program->checksUses() || program->readingSubcommands.isEmpty())
        return false;
    const ProgramUse use = useOf(view);
    return use.isListed && program->readingSubcommands.contains(use.subcommand);
}

void CommandCollector::followDirectoryChange(const CommandView &view, int level)
{
    if (!view.isReadBy(ProgramReader::changesFolder))
        return;
    const Words words = operands(view.arguments);
    if (level > 0 || view.command->listID != 0 || view.isReadBy(ProgramReader::returnsToFolder) || words.size() > 1
        || m_workingDirectory.isEmpty()) {
        m_workingDirectory.clear();
        return;
    }
    if (words.isEmpty()) {
        m_workingDirectory = m_home;
        return;
    }
    const ShellWord &target = *words.first();
    const ProtectedPaths paths(m_home);
    const QString text = target.text.startsWith(u'/') || target.text.startsWith(u'~') || target.text.startsWith(u'$')
        ? target.text
        : m_workingDirectory + u'/' + target.text;
    m_workingDirectory = target.hasPattern || target.text == u"-" ? QString() : paths.shellTargetPath(text, target.hasExpansion);
    if (leadsToProcessPath(m_workingDirectory))
        m_workingDirectory.clear(); // a folder only the shell's own process can tell
}

void CommandCollector::collectText(const QString &text, int level, bool isFromFile)
{
    // A file's text is charged to the file budget when it is read.
    if (!isFromFile)
        m_rereadBudget -= text.size();
    if (m_rereadBudget < 0) {
        isUnreadable = true;
        return;
    }
    collect(ShellCommandReader::read(text), level);
}

// The code a command runs from a file or its input, read as it would run: a shell's script
// as commands, an interpreter's as a program. What cannot be read leaves it not understood.
void CommandCollector::readRunCode(CommandView &view, int level)
{
    const ProtectedPaths paths(m_home);
    const KnownProgram *program = ProgramTable::find(view.name);
    auto judge = [&](const QString &text, bool isShell, InlineProgramCheck::Language language) {
        if (isShell) {
            collectText(text, level + 1, true);
            return;
        }
        view.inlineUses.merge(InlineProgramCheck::usesOf(language, text));
    };
    auto readFile = [&](const ShellWord &word) -> std::optional<QString> {
        if (!isPlainPathWord(word))
            return std::nullopt;
        // A file an earlier part of the same text writes holds what is made while it runs, not
        // what is there now: judged as such (`runsFileItWrote`), not read.
        if (!word.hasExpansion && m_written.contains(normalizedPath(word.text)))
            return QString();
        std::optional<QString> text = readScriptFile(word, word.text, view, paths, &m_fileBudget);
        if (text && text->contains(QChar(0)))
            return std::nullopt; // a built program, not a script
        return text;
    };
    if (runsScriptByPath(view)) {
        if (isProjectProgram(view, paths))
            return; // the project's own build output or tools
        const std::optional<QString> text = readFile(*view.commandWord);
        if (!text) {
            view.hasUnreadCode = true;
            return;
        }
        // The first line names the interpreter; a script without one runs in a shell.
        if (text->startsWith(u"#!")) {
            QStringList interpreter = text->section(u'\n', 0, 0).mid(2).split(u' ', Qt::SkipEmptyParts);
            if (!interpreter.isEmpty() && isReadBy(baseName(interpreter.first()), ProgramReader::splitsCommandText))
                interpreter.removeFirst(); // "#!/usr/bin/env python3"
            while (!interpreter.isEmpty() && interpreter.first().startsWith(u'-'))
                interpreter.removeFirst();
            const KnownProgram *runner = interpreter.isEmpty() ? nullptr : ProgramTable::find(baseName(interpreter.first()));
            if (!runner || (!runner->isShell && !runner->hasLanguage)) {
                view.hasUnreadCode = true;
                return;
            }
            judge(*text, runner->isShell, runner->language);
            return;
        }
        judge(*text, true, InlineProgramCheck::Language::python);
        return;
    }
    if (!program)
        return;
    const bool isShell = program->isShell || view.isReadBy(ProgramReader::runsShellFile);
    const InlineProgramCheck::Language language = program->language;
    if (const ShellWord *script = scriptFileWord(view)) {
        if (isShell && activatesVirtualEnvironment(*script, view, paths))
            return;
        const std::optional<QString> text = readFile(*script);
        if (!text) {
            if (isPlainPathWord(*script))
                view.hasUnreadCode = true;
            return; // other words are judged by the rules for code made while running
        }
        judge(*text, isShell, language);
        return;
    }
    if (program->hasLanguage && language == InlineProgramCheck::Language::awk) {
        for (const ShellWord *file : awkProgramFiles(view)) {
            const std::optional<QString> text = readFile(*file);
            if (!text) {
                view.hasUnreadCode = true;
                return;
            }
            judge(*text, false, language);
        }
        return;
    }
    if ((program->isShell || program->hasLanguage) && programWords(view).isEmpty()
        && readsProgramFromStandardInput(view)) {
        if (const std::optional<QString> text = hereDocumentInput(view))
            judge(*text, isShell, language);
    }
}

// stdbuf, ionice, watch and the like run the command their operands spell: it is checked as
// a command, so a program the table does not know asks there too.
void CommandCollector::collectRunCommand(const CommandView &view, int level)
{
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || !program->powers.testFlag(ProgramPower::runsCommand) || program->isReadBy(ProgramReader::wrapsCommand)
        || view.arguments.isEmpty())
        return;
    const ProgramUse use = useOf(view);
    QList<qsizetype> operands;
    for (qsizetype index : use.operands) {
        if (!use.subcommandIndexes.contains(index))
            operands.append(index); // the command comes after the subcommand (perf stat CMD)
    }
    if (program->isReadBy(ProgramReader::takesOperandFirst) && !operands.isEmpty())
        operands.removeFirst(); // chrt's priority, taskset's mask
    if (operands.isEmpty())
        return;
    const ShellSimpleCommand &command = *view.command;
    const qsizetype first = view.arguments[operands.first()] - command.words.constData();
    CommandView inner = viewOf(*view.script, command, first);
    inner.scriptIndex = view.scriptIndex;
    inner.workingDirectory = view.workingDirectory;
    add(inner, level);
}

// `GIT_SSH_COMMAND='…' git push`, `export EDITOR=…`: the value is a command that runs.
void CommandCollector::collectAssignedCommands(const CommandView &view, int level)
{
    for (const QString &text : assignedCommandTexts(view) + gitSettingCommandTexts(view))
        collectText(text, level + 1);
}

void CommandCollector::collectInner(const CommandView &view, int level)
{
    const Words &arguments = view.arguments;
    for (const QString &text : handedShellTexts(view))
        collectText(text, level + 1);
    if (isShellName(view.name)) {
        for (const ShellWord &program : programWords(view)) {
            if (program.innerListIDs.isEmpty())
                collectText(program.text, level + 1);
        }
    } else if (view.isReadBy(ProgramReader::evaluatesText) && !arguments.isEmpty()) {
        QString text;
        for (const ShellWord *word : arguments) {
            if (!word->innerListIDs.isEmpty())
                return;
            text += word->text + u' ';
        }
        collectText(text, level + 1);
    } else if (view.isReadBy(ProgramReader::findsFiles)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (!optionIs(*view.program, arguments[i]->text, &ProgramOption::takesCommand))
                continue;
            ShellScript inner;
            inner.lists.append(ShellCommandList{});
            ShellSimpleCommand command;
            for (++i; i < arguments.size(); ++i) {
                const QString &word = arguments[i]->text;
                if (word == u";" || word == u"+")
                    break;
                command.words.append(*arguments[i]);
            }
            inner.commands.append(std::move(command));
            inner.pipelineCount = 1;
            collect(std::move(inner), level + 1);
        }
    }
}

} // namespace olto::riskcheck
