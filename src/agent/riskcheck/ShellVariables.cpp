#include "agent/riskcheck/ShellVariables.h"

#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ProcessPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>

namespace olto::riskcheck {

namespace {

// How far a word is followed: variables through variables this deep, this many values in all
// (braces, several assignments), this many paths a glob may name.
constexpr int maxVariableDepth = 4;
constexpr qsizetype maxWordValues = 64;
constexpr qsizetype maxGlobMatches = 1000;

// Over one whole check, the folder entries and file starts looked at, and the time they take.
constexpr qsizetype maxDiskLooks = 20000;
constexpr qint64 maxDiskLookMilliseconds = 150;

struct Budget {
    qsizetype looksLeft = maxDiskLooks;
    // Spent in spans of looks (`DiskLookBudget::Looking`): the thread's processor time, and the
    // clock's time against a mount that stops answering.
    qint64 lookingNanoseconds = 0;
    qint64 lookingWallNanoseconds = 0;
    int lookingDepth = 0;
    quint64 number = 0;
    bool isSpent = false; // a look was refused
    QHash<QString, QStringList> folders; // the names each folder looked into holds
};

thread_local Budget *activeBudget = nullptr;
thread_local quint64 checksStarted = 0;

bool startsName(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// "NAME=VALUE" as export, declare and the like read their operands (quoted or not).
std::optional<std::pair<QString, QString>> splitAssignment(const QString &text)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 1 || !startsName(text[0]))
        return std::nullopt;
    qsizetype nameEnd = text[equals - 1] == u'+' ? equals - 1 : equals;
    for (qsizetype i = 0; i < nameEnd; ++i) {
        if (!isNameCharacter(text[i]))
            return std::nullopt;
    }
    return std::pair{text.left(nameEnd), text.mid(equals + 1)};
}

bool isName(const QString &text)
{
    if (text.isEmpty() || !startsName(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), isNameCharacter);
}

} // namespace

DiskLookBudget::DiskLookBudget()
{
    if (activeBudget) {
        m_owns = false;
        return;
    }
    auto *budget = new Budget;
    budget->number = ++checksStarted;
    activeBudget = budget;
}

DiskLookBudget::~DiskLookBudget()
{
    if (!m_owns)
        return;
    delete activeBudget;
    activeBudget = nullptr;
}

quint64 DiskLookBudget::checkNumber()
{
    return activeBudget ? activeBudget->number : 0;
}

bool DiskLookBudget::isSpent()
{
    return activeBudget && activeBudget->isSpent;
}

bool DiskLookBudget::take(qsizetype looks)
{
    if (!activeBudget)
        return true; // a single look asked for outside a check
    activeBudget->looksLeft -= looks;
    if (activeBudget->looksLeft < 0 || activeBudget->lookingNanoseconds > maxDiskLookMilliseconds * 1000000
        || activeBudget->lookingWallNanoseconds > LookClock::stalledMilliseconds * 1000000)
        activeBudget->isSpent = true;
    return !activeBudget->isSpent;
}

DiskLookBudget::Looking::Looking()
{
    if (activeBudget && activeBudget->lookingDepth++ == 0) {
        m_clock.start();
        m_isTimed = true;
    }
}

DiskLookBudget::Looking::~Looking()
{
    // A span inside another is counted by the outer one.
    if (activeBudget && --activeBudget->lookingDepth == 0 && m_isTimed) {
        activeBudget->lookingNanoseconds += m_clock.workNanoseconds();
        activeBudget->lookingWallNanoseconds += m_clock.wallNanoseconds();
    }
}

ShellVariables::ShellVariables(const ShellScript &script)
    : m_script(&script)
{
    for (qsizetype index = 0; index < script.commands.size(); ++index) {
        const ShellSimpleCommand &command = script.commands[index];
        const CommandView view = viewOf(script, command);
        const auto record = [&](const QString &name, const QString &value, bool isKnown) {
            m_assignments[name].append({index, value, isKnown});
        };
        for (const BuiltinAssignment &assignment : builtinAssignments(view)) {
            if (assignment.value.isEmpty() && !assignment.isValueKnown)
                continue; // recorded below, by the builtin's own reading
            record(assignment.name, assignment.value, assignment.isValueKnown);
        }
        if (!view.commandWord) {
            for (const ShellWord &word : command.words) {
                if (!isAssignment(word))
                    continue;
                const auto assignment = splitAssignment(word.text);
                if (assignment)
                    record(assignment->first, assignment->second, !word.isUnresolved);
            }
            continue;
        }
        const Words &arguments = view.arguments;
        if (view.isReadBy(ProgramReader::setsShellOptions)) {
            for (qsizetype i = 0; i < arguments.size(); ++i) {
                const QString &text = arguments[i]->text;
                if ((isShortOptionCluster(text) && text.contains(u'a') && !text.contains(u'o'))
                    || ((text == u"-o") && i + 1 < arguments.size() && arguments[i + 1]->text == u"allexport"))
                    m_exportsAll = true;
            }
        } else if (view.isReadBy(ProgramReader::declaresVariables)) {
            for (const ShellWord *word : arguments) {
                if (const auto assignment = splitAssignment(word->text))
                    record(assignment->first, assignment->second, !word->isUnresolved);
            }
        } else if (view.isReadBy(ProgramReader::loopsOverWords) && arguments.size() >= 1) {
            // for NAME in WORDS: each word in turn; without "in", the positional parameters.
            const QString variable = arguments.first()->text;
            if (arguments.size() >= 2 && arguments[1]->text == u"in") {
                for (qsizetype i = 2; i < arguments.size(); ++i) {
                    const ShellWord &word = *arguments[i];
                    // The word itself, globs and all: it is resolved again where it is used.
                    record(variable, word.text, word.innerListIDs.isEmpty() && !word.isUnresolved);
                }
            } else {
                record(variable, QString(), false);
            }
        } else if (view.isReadBy(ProgramReader::fillsVariables)) {
            // Builtins that fill the names they are given from their input or their own state.
            for (const ShellWord *word : arguments) {
                // Any name among the words (an option's value among them) may be filled.
                QString text = word->text;
                if (text.startsWith(u"-v") && text.size() > 2)
                    text = text.mid(2);
                if (isName(text))
                    record(text, QString(), false);
            }
        }
    }
}

std::shared_ptr<const ShellVariables> variablesOf(const ShellScript &script)
{
    return std::make_shared<const ShellVariables>(script);
}

bool ShellVariables::isAssignedBefore(QStringView name, const ShellSimpleCommand *command) const
{
    const auto found = m_assignments.constFind(name.toString());
    if (found == m_assignments.constEnd() || found->isEmpty())
        return false;
    const qsizetype before = command - m_script->commands.constData();
    const bool isInScript = before >= 0 && before < m_script->commands.size();
    return !isInScript || found->first().commandIndex < before;
}

std::optional<QStringList> ShellVariables::valuesBefore(QStringView name, const ShellSimpleCommand *command) const
{
    const auto found = m_assignments.constFind(name.toString());
    if (found == m_assignments.constEnd())
        return std::nullopt;
    const qsizetype before = command - m_script->commands.constData();
    const bool isInScript = before >= 0 && before < m_script->commands.size();
    QStringList values;
    for (const Assignment &assignment : *found) {
        if (isInScript && assignment.commandIndex >= before)
            break;
        if (!assignment.isKnown)
            return std::nullopt;
        values.append(assignment.value);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

namespace {

// The value of `${HOME…}` for the operators whose result is known while HOME is set.
std::optional<QString> homeParameter(QStringView operation, const QString &home)
{
    if (operation.isEmpty())
        return home;
    // ${HOME:-x}, ${HOME-x}, ${HOME:=x}, ${HOME=x}, ${HOME:?x}, ${HOME?x}: HOME is set.
    for (const QStringView op : {u":-", u":=", u":?"}) {
        if (operation.startsWith(op))
            return home;
    }
    if (operation.startsWith(u'-') || operation.startsWith(u'=') || operation.startsWith(u'?'))
        return home;
    // ${HOME:N} and ${HOME:N:M} with plain numbers.
    static const QRegularExpression substring(QStringLiteral("^:\\s*(\\d+)(?::\\s*(\\d+))?$"));
    const QRegularExpressionMatch match = substring.match(operation);
    if (match.hasMatch()) {
        const qsizetype start = match.captured(1).toLongLong();
        const qsizetype length = match.hasCaptured(2) ? match.captured(2).toLongLong() : -1;
        return home.mid(start, length);
    }
    // ${HOME%x} and the like with a literal x: only a slash or nothing is removed from a home
    // folder's path, so the value is the home folder's.
    static const QRegularExpression trim(QStringLiteral("^(%%?|##?)/?$"));
    if (trim.match(operation).hasMatch())
        return home;
    return std::nullopt;
}

class WordResolver {
public:
    WordResolver(const CommandView &view, const ProtectedPaths &paths)
        : m_view(view), m_paths(paths)
    {
    }

    // The texts a word's text stands for once its parameters are replaced.
    std::optional<QStringList> expand(const QString &text, int depth) const
    {
        if (depth > maxVariableDepth)
            return std::nullopt;
        QStringList results = {QString()};
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            if (c == u'`')
                return std::nullopt;
            if (c != u'$' || i + 1 >= text.size()) {
                appendAll(results, QString(c));
                ++i;
                continue;
            }
            const QChar next = text[i + 1];
            QString name;
            QStringView operation;
            if (next == u'{') {
                const qsizetype close = text.indexOf(u'}', i + 2);
                if (close < 0)
                    return std::nullopt;
                const QStringView inside = QStringView(text).mid(i + 2, close - i - 2);
                qsizetype end = 0;
                while (end < inside.size() && isNameCharacter(inside[end]))
                    ++end;
                if (end == 0 || !startsName(inside[0]))
                    return std::nullopt; // ${#x}, ${!x}, ${1}, ${@}
                name = inside.left(end).toString();
                operation = inside.mid(end);
                i = close + 1;
            } else if (startsName(next)) {
                qsizetype end = i + 1;
                while (end < text.size() && isNameCharacter(text[end]))
                    ++end;
                name = text.mid(i + 1, end - i - 1);
                i = end;
            } else {
                return std::nullopt; // $(, $((, $1, $@, $$ …
            }
            const std::optional<QStringList> values = valuesOf(name, operation, depth);
            if (!values)
                return std::nullopt;
            QStringList combined;
            for (const QString &start : std::as_const(results)) {
                for (const QString &value : *values)
                    combined.append(start + value);
            }
            if (combined.size() > maxWordValues)
                return std::nullopt;
            results = combined;
        }
        return results;
    }

    // The paths one expanded text names: braces, /proc/self, ~, the folder the command runs in,
    // and globs matched against the disk.
    std::optional<QStringList> pathsOf(const QString &text, bool mayHavePattern) const
    {
        QStringList texts = {text};
        if (mayHavePattern && text.contains(u'{')) {
            texts = expandBraces(text);
            if (texts.isEmpty())
                return std::nullopt;
        }
        QStringList found;
        for (QString candidate : std::as_const(texts)) {
            if (standardStreamOf(candidate) >= 0)
                continue; // the command's input or output: no file
            for (const QString &self : {QStringLiteral("/proc/self/cwd"), QStringLiteral("/proc/thread-self/cwd")}) {
                if (candidate == self || candidate.startsWith(self + u'/')) {
                    if (m_view.workingDirectory.isEmpty())
                        return std::nullopt;
                    candidate = m_view.workingDirectory + candidate.mid(self.size());
                }
            }
            for (const QString &root : {QStringLiteral("/proc/self/root"), QStringLiteral("/proc/thread-self/root")}) {
                if (candidate.startsWith(root + u'/'))
                    candidate = candidate.mid(root.size());
            }
            if (candidate.startsWith(u"/proc/") && (candidate.contains(u"/cwd") || candidate.contains(u"/root")))
                return std::nullopt; // another process's folders
            const QString path = shellPathOf(candidate, false, m_view, m_paths);
            if (path.isEmpty())
                return std::nullopt;
            static const QRegularExpression patternCharacters(QStringLiteral("[*?\\[]"));
            if (!mayHavePattern || !path.contains(patternCharacters)) {
                found.append(QDir::cleanPath(path));
                continue;
            }
            if (!glob(QDir::cleanPath(path), &found))
                return std::nullopt;
            if (std::any_of(found.cbegin(), found.cend(), [](const QString &match) { return leadsToProcessPath(match); }))
                return std::nullopt;
        }
        return found;
    }

private:
    static void appendAll(QStringList &results, const QString &piece)
    {
        for (QString &result : results)
            result += piece;
    }

    std::optional<QStringList> valuesOf(const QString &name, QStringView operation, int depth) const
    {
        if (name == u"HOME") {
            const std::optional<QString> value = homeParameter(operation, m_paths.home());
            if (!value)
                return std::nullopt;
            return QStringList{*value};
        }
        if (!operation.isEmpty())
            return std::nullopt;
        if (name == u"PWD") {
            if (m_view.workingDirectory.isEmpty())
                return std::nullopt;
            return QStringList{m_view.workingDirectory};
        }
        if (!m_view.variables)
            return std::nullopt;
        const std::optional<QStringList> assigned = m_view.variables->valuesBefore(name, m_view.command);
        if (!assigned || assigned->size() > maxWordValues)
            return std::nullopt;
        QStringList values;
        for (const QString &value : *assigned) {
            const std::optional<QStringList> expanded = expand(value, depth + 1);
            if (!expanded)
                return std::nullopt;
            values += *expanded;
            if (values.size() > maxWordValues)
                return std::nullopt;
        }
        return values;
    }

    // {a,b} and {1..3} as bash expands them, nested, within the value bound; empty when the
    // bound is passed.
    static QStringList expandBraces(const QString &text)
    {
        QStringList pending = {text};
        QStringList done;
        while (!pending.isEmpty()) {
            const QString current = pending.takeFirst();
            qsizetype open = -1;
            qsizetype close = -1;
            int nesting = 0;
            bool hasComma = false;
            for (qsizetype i = 0; i < current.size(); ++i) {
                const QChar c = current[i];
                if (c == u'{') {
                    if (nesting++ == 0) {
                        open = i;
                        hasComma = false;
                    }
                } else if (c == u'}' && nesting > 0) {
                    if (--nesting == 0) {
                        close = i;
                        const QStringView inside = QStringView(current).mid(open + 1, close - open - 1);
                        if (hasComma || inside.contains(u".."))
                            break;
                        open = close = -1;
                    }
                } else if (c == u',' && nesting == 1) {
                    hasComma = true;
                }
            }
            if (open < 0 || close < 0) {
                done.append(current);
            } else {
                const QString before = current.left(open);
                const QString after = current.mid(close + 1);
                const QString inside = current.mid(open + 1, close - open - 1);
                QStringList alternatives;
                if (hasComma) {
                    int depth = 0;
                    qsizetype start = 0;
                    for (qsizetype i = 0; i <= inside.size(); ++i) {
                        if (i == inside.size() || (inside[i] == u',' && depth == 0)) {
                            alternatives.append(inside.mid(start, i - start));
                            start = i + 1;
                        } else if (inside[i] == u'{') {
                            ++depth;
                        } else if (inside[i] == u'}') {
                            --depth;
                        }
                    }
                } else {
                    bool firstOk = false;
                    bool lastOk = false;
                    const int first = inside.section(QStringLiteral(".."), 0, 0).toInt(&firstOk);
                    const int last = inside.section(QStringLiteral(".."), 1, 1).toInt(&lastOk);
                    if (!firstOk || !lastOk || qAbs(qint64(last) - first) > maxWordValues)
                        return {};
                    for (int n = first;; n += first <= last ? 1 : -1) {
                        alternatives.append(QString::number(n));
                        if (n == last)
                            break;
                    }
                }
                for (const QString &alternative : std::as_const(alternatives))
                    pending.append(before + alternative + after);
            }
            if (pending.size() + done.size() > maxWordValues)
                return {};
        }
        return done;
    }

    // The names a folder holds, each looked at once in a check.
    static std::optional<QStringList> namesIn(const QString &folder)
    {
        if (activeBudget) {
            const auto listed = activeBudget->folders.constFind(folder);
            if (listed != activeBudget->folders.constEnd())
                return *listed;
        }
        QStringList names;
        const DiskLookBudget::Looking looking;
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            if (!DiskLookBudget::take())
                return std::nullopt;
            entries.next();
            names.append(entries.fileName());
        }
        if (activeBudget)
            activeBudget->folders.insert(folder, names);
        return names;
    }

    // A path with patterns in any of its parts, matched part by part as the shell does: a
    // pattern matches a leading dot only when it starts with one.
    static bool glob(const QString &path, QStringList *found)
    {
        static const QRegularExpression patternCharacters(QStringLiteral("[*?\\[]"));
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        QStringList folders = {QString()};
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const QString &part = parts[k];
            QStringList next;
            if (!part.contains(patternCharacters)) {
                for (const QString &folder : std::as_const(folders))
                    next.append(folder + u'/' + part);
            } else {
                const QRegularExpression matcher(QRegularExpression::wildcardToRegularExpression(part),
                                                 QRegularExpression::DontCaptureOption);
                for (const QString &folder : std::as_const(folders)) {
                    const std::optional<QStringList> names = namesIn(folder.isEmpty() ? QStringLiteral("/") : folder);
                    if (!names)
                        return false;
                    for (const QString &name : *names) {
                        if ((!name.startsWith(u'.') || part.startsWith(u'.')) && matcher.match(name).hasMatch())
                            next.append(folder + u'/' + name);
                        if (next.size() > maxGlobMatches)
                            return false;
                    }
                }
                if (next.isEmpty()) {
                    found->append(path); // bash leaves a pattern that matches nothing as it is
                    return true;
                }
            }
            folders = next;
        }
        *found += folders;
        return true;
    }

    const CommandView &m_view;
    const ProtectedPaths &m_paths;
};

} // namespace

std::optional<QStringList> resolvedPaths(const ShellWord &word, const CommandView &view, const ProtectedPaths &paths)
{
    if (word.isProcessSubstitution)
        return QStringList(); // its commands are checked themselves; it names no file
    if (word.isUnresolved)
        return std::nullopt;
    if (!word.innerListIDs.isEmpty()) {
        // Only substitutions that print the date, as a file named after today has.
        const std::optional<QString> dated = view.script ? spelledOutDates(word, *view.script) : std::nullopt;
        if (!dated)
            return std::nullopt;
        ShellWord plain = word;
        plain.text = *dated;
        plain.innerListIDs.clear();
        plain.hasExpansion = dated->contains(u'$');
        return resolvedPaths(plain, view, paths);
    }
    const WordResolver resolver(view, paths);
    QStringList texts = {word.text};
    if (word.hasExpansion) {
        const std::optional<QStringList> expanded = resolver.expand(word.text, 0);
        if (!expanded)
            return std::nullopt;
        texts = *expanded;
    }
    QStringList found;
    for (const QString &text : std::as_const(texts)) {
        // A value a variable holds is split and globbed too when the word leaves it unquoted;
        // which of them does is not kept, so each is globbed.
        const std::optional<QStringList> named = resolver.pathsOf(text, word.hasPattern || word.hasExpansion);
        if (!named)
            return std::nullopt;
        found += *named;
    }
    return found;
}

} // namespace olto::riskcheck
