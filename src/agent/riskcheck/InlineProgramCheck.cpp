#include "agent/riskcheck/InlineProgramCheck.h"

#include "agent/riskcheck/InlineProgramAnalyzer.h"
#include "agent/riskcheck/ProgramTable.h"

namespace olto {

InlineProgramEffect InlineProgramUses::effect() const
{
    if (buildsCode)
        return InlineProgramEffect::buildsCode;
    if (remoteShell)
        return InlineProgramEffect::remoteShell;
    return InlineProgramEffect::none;
}

void InlineProgramUses::merge(const InlineProgramUses &other)
{
    buildsCode = buildsCode || other.buildsCode;
    remoteShell = remoteShell || other.remoteShell;
    deletes = deletes || other.deletes;
    erases = erases || other.erases;
    stopsPrograms = stopsPrograms || other.stopsPrograms;
    sendsFiles = sendsFiles || other.sendsFiles;
    changesRemotely = changesRemotely || other.changesRemotely;
    isNotPlaced = isNotPlaced || other.isNotPlaced;
    hasUnknownCall = hasUnknownCall || other.hasUnknownCall;
    modules += other.modules;
    loadedFiles += other.loadedFiles;
    commands += other.commands;
    files += other.files;
    namedPaths += other.namedPaths;
}

namespace {

using namespace inlineprogram;
using Effect = InlineProgramCheck::Effect;

// Texts inside texts' interpolations are read this many levels deep; deeper ones are not read.
constexpr int maxInterpolationLevel = 4;

// A member named by text put together while running (f['unli' + 'nkSync'], obj[`${a}b`],
// $obj->{"a"."b"}): which function it calls cannot be read. Each character is looked at once.
bool hasComputedMember(QStringView program)
{
    for (qsizetype i = 0; i < program.size(); ++i) {
        if (program[i] != u'[' && program[i] != u'{')
            continue;
        qsizetype before = i - 1;
        while (before >= 0 && program[before].isSpace())
            --before;
        if (before < 0)
            continue;
        // obj[…], f(…)[…], a[…][…]; in Perl only ->{…}, since a brace also opens a block.
        const bool isMember = program[i] == u'['
            ? (program[before].isLetterOrNumber() || program[before] == u'_' || program[before] == u')'
               || program[before] == u']')
            : (program[before] == u'>' && before > 0 && program[before - 1] == u'-');
        if (!isMember)
            continue;
        const QChar close = program[i] == u'[' ? u']' : u'}';
        bool quoted = false;
        qsizetype k = i + 1;
        for (; k < program.size() && program[k] != close && program[k] != u'[' && program[k] != u'{'; ++k) {
            const QChar c = program[k];
            if (c == u'\'' || c == u'"' || c == u'`')
                quoted = true;
            else if (quoted && (c == u'+' || c == u'.' || (c == u'$' && k + 1 < program.size() && program[k + 1] == u'{')))
                return true;
        }
        i = k - 1; // the scan resumes where this one stopped
    }
    return false;
}


struct Findings {
    bool runs = false;
    bool changes = false;
    bool network = false;
    bool builds = false;
};

// Awk: `system`, a pipe to or from a command, output redirected to a file, and /inet/ paths.
// Strings and regular expressions are skipped, so `/a|b/` and "x > y" are data.
void judgeAwk(QStringView text, Findings &found)
{
    if (text.contains(u"/inet/") || text.contains(u"/inet4/") || text.contains(u"/inet6/"))
        found.network = true;
    if (text.contains(u"@load"))
        found.builds = true;
    bool inPrint = false; // between print/printf and the end of its statement
    int parens = 0;
    QChar previous = u';'; // the last significant character: decides whether '/' opens a regex
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t')
            continue;
        if (c == u'"') {
            ++i;
            while (i < text.size() && text[i] != u'"') {
                if (text[i] == u'\\')
                    ++i;
                ++i;
            }
            previous = u'"';
            continue;
        }
        if (c == u'/' && !isIdentifierChar(previous) && previous != u')' && previous != u']' && previous != u'"'
            && previous != u'$') {
            ++i;
            while (i < text.size() && text[i] != u'/' && text[i] != u'\n') {
                if (text[i] == u'\\')
                    ++i;
                ++i;
            }
            previous = u'/';
            continue;
        }
        if (isIdentifierStart(c)) {
            qsizetype end = i;
            while (end < text.size() && isIdentifierChar(text[end]))
                ++end;
            const QStringView name = text.mid(i, end - i);
            const CallShape *shape = callShapeOf(Language::awk, QString(), name.toString());
            if (shape && (shape->action == CallAction::runsText || shape->action == CallAction::runsWords))
                found.runs = true;
            else if (name == u"print" || name == u"printf")
                inPrint = true;
            i = end - 1;
            previous = u'a';
            continue;
        }
        if (c == u'|') {
            if (i + 1 < text.size() && text[i + 1] == u'|') {
                ++i;
            } else {
                found.runs = true; // print | "cmd", "cmd" | getline
            }
        } else if (c == u'>' && inPrint && parens == 0) {
            if (i + 1 >= text.size() || text[i + 1] != u'=')
                found.changes = true;
        } else if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            parens = qMax(0, parens - 1);
        } else if (c == u';' || c == u'}' || c == u'{' || c == u'\n') {
            inPrint = false;
            parens = 0;
        }
        previous = c;
    }
}


// A text that cannot be read token by token (it ends inside a quote): every identifier that
// acts counts, wherever it stands.
void judgeUnreadable(Language language, QStringView program, Uses &uses)
{
    bool runs = false;
    bool network = false;
    forEachIdentifier(program, [&](const QString &name) {
        switch (kindOfNameAnywhere(name, true)) {
        case NameKind::builds: uses.buildsCode = true; break;
        case NameKind::runs: runs = true; break;
        case NameKind::connects: network = true; break;
        case NameKind::acts: uses.isNotPlaced = true; break;
        case NameKind::other:
            // A module whose calls the check reads, named where they cannot be read.
            if (moduleKindOf(language, name) == ModuleKind::acts)
                uses.isNotPlaced = true;
            break;
        }
    });
    uses.remoteShell = runs && network;
    uses.isNotPlaced = uses.isNotPlaced || runs || network;
}

} // namespace

bool InlineProgramCheck::languageOf(const QString &programName, Language *language)
{
    // The program table says which interpreters there are, so the reader, this check and the
    // watched-program scan know the same ones.
    const KnownProgram *program = ProgramTable::find(programName);
    if (!program || !program->hasLanguage)
        return false;
    *language = program->language;
    return true;
}

InlineProgramCheck::Uses InlineProgramCheck::usesOf(Language language, QStringView program)
{
    Uses uses;
    if (language == Language::awk) {
        Findings found;
        judgeAwk(program, found);
        uses.buildsCode = found.builds;
        uses.remoteShell = found.runs && found.network;
        uses.isNotPlaced = found.runs || found.changes || found.network;
        return uses;
    }
    // A member named by text put together while running (f['unli' + 'nkSync'], obj[`${a}b`],
    // $obj->{"a"."b"}): which function it calls cannot be read.
    if (hasComputedMember(program)) {
        uses.buildsCode = true;
        return uses;
    }
    Tokens tokens = tokenize(language, program);
    if (!tokens.isComplete) {
        judgeUnreadable(language, program, uses);
        return uses;
    }
    // What a text's interpolations run is code of the program, read as its statements are. The
    // expressions are read one nesting level at a time, a bounded number of levels deep.
    QList<Token> all = tokens.list;
    QStringList pending;
    for (const Token &token : std::as_const(tokens.list))
        pending += token.interpolatedCode;
    for (int level = 0; !pending.isEmpty(); ++level) {
        if (level == maxInterpolationLevel) {
            uses.buildsCode = true;
            return uses;
        }
        const QStringList expressions = std::exchange(pending, {});
        for (const QString &expression : expressions) {
            const Tokens inner = tokenize(language, expression);
            if (!inner.isComplete) {
                judgeUnreadable(language, expression, uses);
                return uses;
            }
            Token separator;
            separator.value = QStringLiteral(";");
            all.append(separator);
            all += inner.list;
            for (const Token &token : inner.list)
                pending += token.interpolatedCode;
        }
    }
    Analyzer(language, all, uses).run();
    return uses;
}

} // namespace olto
