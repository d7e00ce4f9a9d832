#include "agent/riskcheck/CommandPlan.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace olto::riskcheck {

// The words an interpreter runs as its program text: `-c` of a shell or python, `-e` of perl,
// ruby, node or lua, `-r` of php; for an interpreter also attached (-c'…') and in a cluster
// (-Sc '…'), since its option parser reads them so.
QList<ShellWord> programWords(const CommandView &view)
{
    QList<ShellWord> words;
    const Words &arguments = view.arguments;
    const QString &name = view.name;
    if (isShellName(name)) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (isShellOptionWithValue(text) || isShellLongOptionWithValue(text)) {
                ++i;
                continue;
            }
            if (!text.startsWith(u'-') && !text.startsWith(u'+'))
                break; // the script file: the words after it are its own
            if (!isShortOptionCluster(text) || !text.contains(u'c'))
                continue;
            // The program is the first word that is not an option.
            for (qsizetype k = i + 1; k < arguments.size(); ++k) {
                if (!arguments[k]->text.startsWith(u'-')) {
                    words.append(*arguments[k]);
                    break;
                }
            }
            break;
        }
        return words;
    }
    const KnownProgram *program = ProgramTable::find(name);
    if (!program || !program->hasLanguage)
        return words;
    // The letters that take the program, and those whose value ends a cluster.
    QString programLetters;
    QString valuedLetters;
    switch (program->language) {
    case InlineProgramCheck::Language::python: programLetters = QStringLiteral("c"); valuedLetters = QStringLiteral("mWXQ"); break;
    case InlineProgramCheck::Language::perl: programLetters = QStringLiteral("eE"); valuedLetters = QStringLiteral("MmIlx0FCdi"); break;
    case InlineProgramCheck::Language::ruby: programLetters = QStringLiteral("e"); valuedLetters = QStringLiteral("rIEFCKTxi"); break;
    case InlineProgramCheck::Language::node: programLetters = QStringLiteral("ep"); valuedLetters = QStringLiteral("rC"); break;
    case InlineProgramCheck::Language::php: programLetters = QStringLiteral("r"); valuedLetters = QStringLiteral("dctzBREFS"); break;
    case InlineProgramCheck::Language::lua: programLetters = QStringLiteral("e"); valuedLetters = QStringLiteral("l"); break;
    case InlineProgramCheck::Language::awk: return words;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const ShellWord &word = *arguments[i];
        const QString &text = word.text;
        if (text == u"--")
            break;
        if (program->language == InlineProgramCheck::Language::node
            && (text == u"--eval" || text == u"--print" || text.startsWith(u"--eval=") || text.startsWith(u"--print="))) {
            if (text.contains(u'=')) {
                ShellWord attached = word;
                attached.text = text.section(u'=', 1);
                words.append(attached);
            } else if (i + 1 < arguments.size()) {
                words.append(*arguments[++i]);
            }
            continue;
        }
        if (!isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (programLetters.contains(text[k])) {
                if (k + 1 < text.size()) {
                    ShellWord attached = word;
                    attached.text = text.mid(k + 1);
                    words.append(attached);
                } else if (i + 1 < arguments.size()) {
                    words.append(*arguments[++i]);
                }
                break;
            }
            if (valuedLetters.contains(text[k])) {
                if (k + 1 == text.size() && text[k] != u'i' && text[k] != u'0')
                    ++i; // its value is the next word
                break;
            }
        }
    }
    return words;
}

// The program text of an interpreter one-liner or an awk program; empty when there is none.
QString oneLinerProgram(const CommandView &view)
{
    const Words &arguments = view.arguments;
    const QString &name = view.name;
    if (view.program && view.program->hasLanguage && view.program->language == InlineProgramCheck::Language::awk) {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-f" || text == u"--file")
                return QString(); // the program is in a file
            if (text == u"-F" || text == u"-v")
                ++i;
            else if (text == u"--")
                return i + 1 < arguments.size() ? arguments[i + 1]->text : QString();
            else if (!text.startsWith(u'-'))
                return text;
        }
        return QString();
    }
    if (isShellName(name))
        return QString();
    QString program;
    for (const ShellWord &word : programWords(view))
        program += word.text + u'\n';
    return program;
}

// perl -i: the files named after its program are changed in place, where they are.
void addPerlEditedFiles(const CommandView &view, InlineProgramCheck::Uses *uses)
{
    static const QString valued = QStringLiteral("eEMmIlx0FCd");
    bool inPlace = false;
    bool valueFollows = false;
    QList<const ShellWord *> files;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (valueFollows) {
            valueFollows = false;
            continue;
        }
        if (isShortOptionCluster(text)) {
            for (qsizetype k = 1; k < text.size(); ++k) {
                inPlace = inPlace || text[k] == u'i';
                if (text[k] == u'i' || valued.contains(text[k])) {
                    valueFollows = k + 1 == text.size() && text[k] != u'i' && text[k] != u'0';
                    break; // the rest of the cluster is this option's value
                }
            }
            continue;
        }
        if (!text.startsWith(u'-'))
            files.append(word);
    }
    if (!inPlace)
        return;
    for (const ShellWord *file : files) {
        const bool isPlain = isPlainPathWord(*file) || (file->hasPattern && !file->hasExpansion);
        uses->files.append({InlineProgramCheck::FileUse::Kind::edits, isPlain ? file->text : QString(), QString(),
                            file->hasExpansion, file->hasPattern});
    }
}

InlineProgramCheck::Uses inlineUsesOf(const CommandView &view)
{
    InlineProgramCheck::Uses uses;
    InlineProgramCheck::Language language;
    if (!InlineProgramCheck::languageOf(view.name, &language))
        return uses;
    const QString program = oneLinerProgram(view);
    if (!program.isEmpty())
        uses = InlineProgramCheck::usesOf(language, program);
    if (const std::optional<QString> timed = pythonModuleProgramText(view))
        uses.merge(InlineProgramCheck::usesOf(language, *timed));
    // Editing files in place (ruby -i, gawk -i inplace) changes them whatever the program, in a
    // way the check does not follow; perl -i is judged by what its program does to the lines,
    // and where the files it edits lie.
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (language == InlineProgramCheck::Language::awk) {
            if (text == u"-i" || text.startsWith(u"--include"))
                uses.isNotPlaced = true;
            continue;
        }
        if (language != InlineProgramCheck::Language::ruby || !isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            if (text[k] == u'i') {
                uses.isNotPlaced = true;
                break;
            }
            if (QStringView(u"eEMmIlx0FCdr").contains(text[k]))
                break; // the rest of the cluster is this option's value
        }
    }
    if (language == InlineProgramCheck::Language::perl)
        addPerlEditedFiles(view, &uses);
    return uses;
}

// A program named by its path in a system folder is that program; any other path names a
// script or a build's own program.
bool isSystemProgramPath(const QString &text)
{
    static const QStringList folders = {QStringLiteral("/bin/"), QStringLiteral("/usr/bin/"),
                                        QStringLiteral("/usr/local/bin/"), QStringLiteral("/sbin/"),
                                        QStringLiteral("/usr/sbin/")};
    for (const QString &folder : folders) {
        if (text.startsWith(folder) && !text.mid(folder.size()).contains(u'/'))
            return true;
    }
    return false;
}

// A virtual environment's launcher of a program the table knows (.venv/bin/python,
// venv/bin/pip): that program, with the environment's packages; its words are read as its row
// reads them.
bool isEnvironmentLauncher(const QString &text)
{
    static const QStringList folders = {QStringLiteral(".venv/bin/"), QStringLiteral("venv/bin/"),
                                        QStringLiteral(".env/bin/"), QStringLiteral("env/bin/")};
    const QString name = text.section(u'/', -1);
    const QString folder = text.left(text.size() - name.size());
    const bool isInEnvironment = std::any_of(folders.cbegin(), folders.cend(), [&](const QString &each) {
        return folder == each || folder.endsWith(u'/' + each);
    });
    return isInEnvironment && !name.isEmpty() && ProgramTable::find(name) != nullptr;
}

bool runsScriptByPath(const CommandView &view)
{
    return view.commandWord && view.commandWord->text.contains(u'/') && !isSystemProgramPath(view.commandWord->text)
        && !isEnvironmentLauncher(view.commandWord->text);
}

// The script file a shell or an interpreter runs when it is given no program text: the first
// operand past its options. Null when it runs a program text, reads standard input, or has none.
const ShellWord *scriptFileWord(const CommandView &view)
{
    if (view.isReadBy(ProgramReader::runsShellFile))
        return view.arguments.isEmpty() ? nullptr : view.arguments.first();
    const KnownProgram *program = ProgramTable::find(view.name);
    if (!program || (!program->isShell && !program->hasLanguage) || !programWords(view).isEmpty()
        || readsProgramFromStandardInput(view))
        return nullptr;
    if (program->hasLanguage && program->language == InlineProgramCheck::Language::awk)
        return nullptr; // awk's program is an operand; -f is read by `awkProgramFiles`
    QList<qsizetype> operands;
    const QList<FoundOption> options = ProgramTable::scanOptions(*program, wordTexts(view.arguments), &operands);
    if (const ShellWord *script = pythonModuleScriptWord(view))
        return script;
    for (const FoundOption &option : options) {
        if (option.spelling == u"-m" || (program->isShell && option.spelling.startsWith(u"-") && option.spelling.contains(u'c')))
            return nullptr; // a module, or a shell's -c text
        // A shell's -n reads the script's syntax and runs none of it.
        if (program->isShell && option.spelling.startsWith(u"-") && !option.spelling.startsWith(u"--")
            && option.spelling.contains(u'n'))
            return nullptr;
    }
    return operands.isEmpty() ? nullptr : view.arguments[operands.first()];
}

// awk -f FILE: the files holding its program.
Words awkProgramFiles(const CommandView &view)
{
    Words files;
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-f" || text == u"--file") && i + 1 < arguments.size())
            files.append(arguments[++i]);
        else if (text == u"--")
            break;
    }
    return files;
}

// The text of a here-document or here-string that is a command's only standard input, when it
// is written out in the command itself.
std::optional<QString> hereDocumentInput(const CommandView &view)
{
    if (view.command->stage > 0)
        return std::nullopt;
    const QList<ShellCommandList> &lists = view.script->lists;
    const int listID = view.command->listID;
    if (listID >= 0 && listID < lists.size() && lists[listID].isOutputSubstitution)
        return std::nullopt;
    std::optional<QString> text;
    for (const ShellRedirect &redirect : view.command->redirects) {
        if (redirect.kind == ShellRedirect::Kind::input || redirect.readsInput)
            return std::nullopt;
        if (redirect.kind == ShellRedirect::Kind::hereDocument) {
            if (redirect.hereDocumentIndex < 0 || redirect.hereDocumentIndex >= view.script->hereDocumentBodies.size())
                return std::nullopt;
            text = view.script->hereDocumentBodies[redirect.hereDocumentIndex];
            // The body may expand when its delimiter is unquoted: then it is made while running.
            if (text->contains(u'$') || text->contains(u'`'))
                return std::nullopt;
        } else if (redirect.kind == ShellRedirect::Kind::hereString) {
            if (!isLiteralWord(redirect.target))
                return std::nullopt;
            text = redirect.target.text;
        }
    }
    return text;
}

} // namespace olto::riskcheck
