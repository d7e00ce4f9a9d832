#include "agent/riskcheck/CommandPlan.h"

#include <QSet>

namespace olto::riskcheck {

namespace {

// Text that bash expands again when it evaluates a name or an arithmetic expression:
// `a[$(cmd)]` runs cmd there, even from a quoted word that ran nothing where it stood.
bool holdsExpansion(const QString &text)
{
    return text.contains(u"$(") || text.contains(u'`') || text.contains(u"${");
}

bool anyHoldsExpansion(const Words &words)
{
    return std::any_of(words.begin(), words.end(), [](const ShellWord *word) { return holdsExpansion(word->text); });
}

// A quoted text that reads as an array element whose subscript runs a command: evaluated as an
// arithmetic expression, later or where it stands, it runs that command ('a[$(cmd)]').
bool holdsRunningSubscript(QString text)
{
    // The substitutions the reader followed are left as these marks; what they run is checked.
    for (const QStringView mark : {QStringView(u"$((…))"), QStringView(u"$(…)"), QStringView(u"`…`")})
        text.remove(mark.toString());
    const qsizetype open = text.indexOf(u'[');
    return open >= 0 && (text.indexOf(u"$(", open) > 0 || text.indexOf(u'`', open) > 0);
}

// The words on either side of [['s arithmetic comparisons.
bool comparesRunningSubscript(const Words &arguments)
{
    static const QSet<QString> comparisons = {QStringLiteral("-eq"), QStringLiteral("-ne"), QStringLiteral("-lt"),
                                              QStringLiteral("-le"), QStringLiteral("-gt"), QStringLiteral("-ge")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (!comparisons.contains(arguments[i]->text))
            continue;
        if ((i > 0 && holdsRunningSubscript(arguments[i - 1]->text))
            || (i + 1 < arguments.size() && holdsRunningSubscript(arguments[i + 1]->text)))
            return true;
    }
    return false;
}

bool hasOptionLetter(const Words &arguments, QChar letter)
{
    for (const ShellWord *word : arguments) {
        const QString &text = word->text;
        if (text == u"--")
            return false;
        if (isShortOptionCluster(text) && text.indexOf(letter) > 0)
            return true;
    }
    return false;
}

} // namespace

// Built-ins that read a name or an arithmetic expression out of their words evaluate what an
// expansion left there as code: let, test -v, printf -v, read, mapfile, declare -i, compgen's
// word list. Their own callbacks (mapfile -C) run code outright.
bool evaluatesExpandedText(const CommandView &view)
{
    const Words &arguments = view.arguments;
    // A value kept for an arithmetic expression that reads the variable: "x='a[$(cmd)]'; $((x))".
    for (const ShellWord &word : view.command->words) {
        if (isAssignment(word) && holdsRunningSubscript(word.text.section(u'=', 1)))
            return true;
    }
    for (const ShellWord *word : arguments) {
        if (view.isReadBy(ProgramReader::declaresVariables) && isAssignment(*word)
            && holdsRunningSubscript(word->text.section(u'=', 1)))
            return true;
    }
    if (view.isReadBy(ProgramReader::comparesArithmetically) && comparesRunningSubscript(arguments))
        return true;
    if (view.isReadBy(ProgramReader::evaluatesArguments))
        return anyHoldsExpansion(arguments);
    if (view.isReadBy(ProgramReader::testsVariables))
        return hasWord(arguments, QStringLiteral("-v")) && anyHoldsExpansion(arguments);
    if (view.isReadBy(ProgramReader::assignsByOption)) {
        // The name after -v; the format and its values are only printed.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &text = arguments[i]->text;
            if (text == u"-v" && i + 1 < arguments.size())
                return holdsExpansion(arguments[i + 1]->text);
            if (text.startsWith(u"-v"))
                return holdsExpansion(text);
            if (!text.startsWith(u'-'))
                return false;
        }
        return false;
    }
    if (view.isReadBy(ProgramReader::readsLinesIntoArray))
        return hasOptionLetter(arguments, u'C') || anyHoldsExpansion(arguments);
    if (view.isReadBy(ProgramReader::completesWords))
        return hasOptionLetter(arguments, u'C') || hasOptionLetter(arguments, u'F') || anyHoldsExpansion(arguments);
    if (view.isReadBy(ProgramReader::declaresVariables))
        return hasOptionLetter(arguments, u'i') && anyHoldsExpansion(arguments);
    return false;
}

} // namespace olto::riskcheck
