#include "agent/riskcheck/CommandPlan.h"
#include "agent/riskcheck/ShellVariables.h"

namespace olto::riskcheck {

namespace {

// Whether the part of a URL after its scheme holds text only running makes: a substitution, or
// a variable the same text filled from a command or from input.
bool carriesMadeText(const ShellWord &word, const CommandView &view)
{
    const qsizetype scheme = word.text.indexOf(QStringLiteral("://"));
    if (scheme < 0 || !word.hasExpansion)
        return false;
    const QString rest = word.text.mid(scheme + 3);
    if (rest.contains(QStringLiteral("$(")) || rest.contains(u'`') || (!word.innerListIDs.isEmpty() && rest.contains(u'$')))
        return true;
    if (!view.variables)
        return false;
    for (qsizetype i = rest.indexOf(u'$'); i >= 0; i = rest.indexOf(u'$', i + 1)) {
        qsizetype start = i + 1;
        if (start < rest.size() && rest[start] == u'{')
            ++start;
        qsizetype end = start;
        while (end < rest.size() && isNameCharacter(rest[end]))
            ++end;
        const QString name = rest.mid(start, end - start);
        if (!name.isEmpty() && view.variables->isAssignedBefore(name, view.command)
            && !view.variables->valuesBefore(name, view.command))
            return true;
    }
    return false;
}

} // namespace

// A program handed a URL that carries what a substitution printed (`xdg-open
// "http://host/?$(cat .env)"`): opening or fetching it sends that text to the host, whatever
// the program is. Programs that only print or search their words send nothing.
bool sendsSubstitutedUrl(const CommandView &view)
{
    if (!view.commandWord || treatsWordsAsData(view) || view.isReadBy(ProgramReader::takesMessages))
        return false;
    return std::any_of(view.arguments.begin(), view.arguments.end(),
                       [&view](const ShellWord *word) { return carriesMadeText(*word, view); });
}

} // namespace olto::riskcheck
