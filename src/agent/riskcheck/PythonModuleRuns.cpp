#include "agent/riskcheck/CommandPlan.h"

namespace olto::riskcheck {

namespace pythonmodules {

// Python's -m: the module, and the index of the word after it (its operands start there).
QString moduleOf(const CommandView &view, qsizetype *next)
{
    if (!view.program || !view.program->hasLanguage || view.program->language != InlineProgramCheck::Language::python)
        return QString();
    const Words &arguments = view.arguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (!text.startsWith(u'-') || text == u"-" || text == u"--")
            return QString(); // a script, standard input: no module
        if (!isShortOptionCluster(text))
            continue;
        const qsizetype m = text.indexOf(u'm');
        if (text.contains(u'c'))
            return QString(); // -c: a program text
        if (m < 0)
            continue;
        if (m + 1 < text.size()) {
            *next = i + 1;
            return text.mid(m + 1);
        }
        if (i + 1 < arguments.size()) {
            *next = i + 2;
            return arguments[i + 1]->text;
        }
        return QString();
    }
    return QString();
}

// Modules that run a script given as their first operand, and the options of theirs that take
// a value.
const QHash<QString, QStringList> &scriptRunners()
{
    static const QHash<QString, QStringList> runners = {
        {QStringLiteral("cProfile"), {QStringLiteral("-o"), QStringLiteral("-s")}},
        {QStringLiteral("profile"), {QStringLiteral("-o"), QStringLiteral("-s")}},
        {QStringLiteral("trace"), {QStringLiteral("-f"), QStringLiteral("--file"), QStringLiteral("-C"),
                                   QStringLiteral("--coverdir"), QStringLiteral("--ignore-module"),
                                   QStringLiteral("--ignore-dir")}},
        {QStringLiteral("pdb"), {QStringLiteral("-c")}},
        {QStringLiteral("doctest"), {QStringLiteral("-o")}},
        {QStringLiteral("runpy"), {}},
    };
    return runners;
}

} // namespace pythonmodules

QString pythonModuleOf(const CommandView &view)
{
    qsizetype next = 0;
    return pythonmodules::moduleOf(view, &next);
}

const ShellWord *pythonModuleScriptWord(const CommandView &view)
{
    qsizetype next = 0;
    const QString module = pythonmodules::moduleOf(view, &next);
    const auto runner = pythonmodules::scriptRunners().constFind(module);
    if (runner == pythonmodules::scriptRunners().constEnd())
        return nullptr;
    for (qsizetype i = next; i < view.arguments.size(); ++i) {
        const QString &text = view.arguments[i]->text;
        if (runner->contains(text)) {
            ++i;
            continue;
        }
        if (text == u"-m")
            return nullptr; // cProfile -m MODULE: a module, judged as one
        if (!text.startsWith(u'-'))
            return view.arguments[i];
    }
    return nullptr;
}

std::optional<QString> pythonModuleProgramText(const CommandView &view)
{
    qsizetype next = 0;
    if (pythonmodules::moduleOf(view, &next) != u"timeit")
        return std::nullopt;
    // timeit [-n N] [-r N] [-u U] [-s S]... [-p] [-v] [STATEMENT ...]: the setup and the
    // statements are Python that it runs.
    QString program;
    const Words &arguments = view.arguments;
    for (qsizetype i = next; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if ((text == u"-s" || text == u"--setup") && i + 1 < arguments.size()) {
            program += arguments[++i]->text + u'\n';
        } else if (text.startsWith(u"--setup=")) {
            program += text.mid(8) + u'\n';
        } else if (text.startsWith(u"-s") && text.size() > 2) {
            program += text.mid(2) + u'\n';
        } else if ((text == u"-n" || text == u"-r" || text == u"-u" || text == u"--number" || text == u"--repeat"
                    || text == u"--unit")
                   && i + 1 < arguments.size()) {
            ++i;
        } else if (!text.startsWith(u'-') || text == u"--") {
            if (text != u"--")
                program += text + u'\n';
        }
    }
    return program;
}

// python -m venv DIR, virtualenv DIR: the folder gets scripts that run whenever the environment
// is used; made in a run-later place it runs later, and a place the plan cannot tell asks.
bool pythonModuleWritesRunLater(const CommandView &view, const ProtectedPaths &paths)
{
    qsizetype next = 0;
    const QString module = pythonmodules::moduleOf(view, &next);
    if (module != u"venv" && module != u"virtualenv")
        return false;
    for (qsizetype i = next; i < view.arguments.size(); ++i) {
        const ShellWord &word = *view.arguments[i];
        if (word.text.startsWith(u'-'))
            continue;
        if (!isPlainPathWord(word))
            return true;
        const QString place = shellPathOf(word.text, word.hasExpansion, view, paths);
        if (place.isEmpty() || paths.classifyWrite(place) == ProtectedPaths::Kind::runsLater)
            return true;
    }
    return false;
}

} // namespace olto::riskcheck
