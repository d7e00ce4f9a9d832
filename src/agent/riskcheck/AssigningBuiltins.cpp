#include "agent/riskcheck/CommandPlan.h"

#include <QRegularExpression>

namespace olto::riskcheck {

namespace {

bool isPlainName(const QString &text)
{
    if (text.isEmpty() || text[0].isDigit())
        return false;
    return std::all_of(text.begin(), text.end(), isNameCharacter);
}

// The name a word gives, or a computed one ("$n", "$(…)"): what it sets is known only when
// the command runs.
BuiltinAssignment nameOf(const ShellWord &word, QString text)
{
    // `read arr[i]` and `printf -v 'a[k]'` set an element of an array.
    if (const qsizetype bracket = text.indexOf(u'['); bracket > 0 && text.endsWith(u']'))
        text.truncate(bracket);
    BuiltinAssignment assignment;
    assignment.name = text;
    assignment.isNameKnown = isPlainName(text) && !word.hasExpansion && word.innerListIDs.isEmpty();
    return assignment;
}

// The words of a builtin past its options, with the values of the options that take one
// ("-p PROMPT", "-uFD", "-d ''"), and the value of the option that names a variable.
struct BuiltinWords {
    Words operands;
    const ShellWord *namedByOption = nullptr;
    QString namedText;
};

BuiltinWords builtinWords(const Words &arguments, QStringView valuedLetters, QChar namingLetter)
{
    BuiltinWords result;
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString &text = arguments[i]->text;
        if (text == u"--") {
            ++i;
            break;
        }
        if (!text.startsWith(u'-') || text.size() < 2)
            break;
        for (qsizetype k = 1; k < text.size(); ++k) {
            const QChar letter = text[k];
            if (letter != namingLetter && !valuedLetters.contains(letter))
                continue;
            const bool isAttached = k + 1 < text.size();
            const ShellWord *word = arguments[i];
            QString value = text.mid(k + 1);
            if (!isAttached && i + 1 < arguments.size()) {
                word = arguments[++i];
                value = word->text;
            }
            if (letter == namingLetter) {
                result.namedByOption = word;
                result.namedText = value;
            }
            break;
        }
    }
    result.operands = arguments.mid(i);
    return result;
}

} // namespace

QList<BuiltinAssignment> builtinAssignments(const CommandView &view)
{
    QList<BuiltinAssignment> found;
    if (view.isNamedInWords)
        return found;
    const Words &arguments = view.arguments;
    if (view.isReadBy(ProgramReader::assignsByOption)) {
        // printf -v NAME FORMAT …: the name gets the text it would print.
        const BuiltinWords words = builtinWords(arguments, u"", u'v');
        if (words.namedByOption)
            found.append(nameOf(*words.namedByOption, words.namedText));
    } else if (view.isReadBy(ProgramReader::readsLinesIntoArray)) {
        // mapfile [-d D] [-n N] [-O I] [-s N] [-u FD] [-C CMD] [-c N] [ARRAY]
        const BuiltinWords words = builtinWords(arguments, u"dnOsuCc", u'\0');
        if (!words.operands.isEmpty())
            found.append(nameOf(*words.operands.first(), words.operands.first()->text));
    } else if (view.isReadBy(ProgramReader::fillsVariables) && view.isReadBy(ProgramReader::evaluatesArguments)) {
        // read [-a ARRAY] [-d D] [-i TEXT] [-n N] [-N N] [-p PROMPT] [-t T] [-u FD] [NAME …]
        const BuiltinWords words = builtinWords(arguments, u"dinNptu", u'a');
        if (words.namedByOption)
            found.append(nameOf(*words.namedByOption, words.namedText));
        for (const ShellWord *word : words.operands)
            found.append(nameOf(*word, word->text));
    } else if (view.isReadBy(ProgramReader::fillsVariables)) {
        // select NAME in WORDS, and getopts OPTSTRING NAME [ARGS]: the name is known, the value
        // one of the words or an option letter.
        if (arguments.size() >= 2 && arguments[1]->text == u"in")
            found.append(nameOf(*arguments.first(), arguments.first()->text));
        else if (arguments.size() >= 2)
            found.append(nameOf(*arguments[1], arguments[1]->text));
    } else if (view.isReadBy(ProgramReader::loopsOverWords) && !arguments.isEmpty()) {
        found.append(nameOf(*arguments.first(), arguments.first()->text));
    }
    // ${NAME:=VALUE} and ${NAME=VALUE} anywhere in the words assign NAME where they stand.
    static const QRegularExpression defaulting(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*):?=([^}]*)\\}"));
    for (const ShellWord &word : view.command->words) {
        if (!word.text.contains(u"${"))
            continue;
        for (QRegularExpressionMatchIterator it = defaulting.globalMatch(word.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            BuiltinAssignment assignment;
            assignment.name = match.captured(1);
            assignment.value = match.captured(2);
            assignment.isValueKnown = !assignment.value.contains(u'$') && !assignment.value.contains(u'`');
            found.append(assignment);
        }
    }
    return found;
}

} // namespace olto::riskcheck
