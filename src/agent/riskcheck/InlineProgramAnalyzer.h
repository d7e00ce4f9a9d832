#pragma once

// The reader of an interpreter's program, call by call: which commands it runs, which files it
// writes and reads, what its requests send. Internal to the inline program check.

#include "agent/riskcheck/InlineCallShapes.h"
#include "agent/riskcheck/InlineProgramUses.h"
#include "agent/riskcheck/InlineProgramTokens.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace olto::inlineprogram {

using FileUse = InlineFileUse;
using Uses = InlineProgramUses;

bool isIdentifierStart(QChar c);
bool isIdentifierChar(QChar c);

// Calls `judge` with each whole identifier of a text, each character looked at once.
template <typename Judge>
void forEachIdentifier(QStringView text, Judge judge)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isIdentifierStart(text[i]))
            continue;
        qsizetype end = i;
        while (end < text.size() && isIdentifierChar(text[end]))
            ++end;
        judge(text.mid(i, end - i).toString());
        i = end - 1;
    }
}
enum class OpenMode { reads, writes, appends, pipes, unknown };
OpenMode openModeOf(QStringView mode);
QString baseNameOf(const QString &path);
QString quotedWord(const QString &word);

// How many files and paths one program may name before it is not placed.
constexpr qsizetype maxUses = 256;

class Analyzer {
public:
    Analyzer(Language language, const QList<Token> &tokens, Uses &uses)
        : m_language(language), m_tokens(tokens), m_uses(uses)
    {
    }

    void run();

private:
    // --- bindings ---------------------------------------------------------------------------

    const Token *at(qsizetype i) const { return i >= 0 && i < m_tokens.size() ? &m_tokens[i] : nullptr; }

    bool isSymbolAt(qsizetype i, QStringView value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::symbol && token->value == value;
    }

    bool isSymbolAt(qsizetype i, QChar value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::symbol && token->value.size() == 1 && token->value[0] == value;
    }

    bool isNameAt(qsizetype i, QStringView value) const
    {
        const Token *token = at(i);
        return token && token->kind == Token::Kind::name && token->value == value;
    }

    QString dottedNameFrom(qsizetype *i) const;

    // A member named by a text in brackets (fs['unlinkSync'], os['remove']): in JavaScript and
    // Lua the same as fs.unlinkSync; elsewhere a subscript, which holds data.
    bool isTextMember(qsizetype i) const
    {
        if (m_language != Language::node && m_language != Language::lua)
            return false;
        const Token *receiver = at(i - 2);
        return m_tokens[i].kind == Token::Kind::text && m_tokens[i].isPlain && isSymbolAt(i - 1, u'[')
            && isSymbolAt(i + 1, u']') && receiver
            && (receiver->kind == Token::Kind::name || isSymbolAt(i - 2, u')') || isSymbolAt(i - 2, u']'));
    }

    static QString moduleName(QString text)
    {
        if (text.startsWith(u"node:"))
            text = text.mid(5);
        if (text == u"fs/promises")
            return QStringLiteral("fs");
        return text;
    }

    void bind(const QString &name, const QString &target)
    {
        if (!name.isEmpty())
            m_aliases.insert(name, target);
    }

    // import a.b as c; from m import x as y; x = require('m'); {a, b: c} = require('m');
    // import x from 'm'; import * as x from 'm'; import {a as b} from 'm'.
    void collectBindings();

    void readPythonImport(qsizetype *index);

    void readRequire(qsizetype i);

    void readNodeImport(qsizetype i);

    // use Foo::Bar, require Foo, require 'x.pl', do 'x.pl' (Perl); require 'x' and
    // require_relative 'x' (Ruby).
    void readLoad(qsizetype i);

    // The module a program loads by name or the file it loads by path.
    void loads(const QString &module);

    // The names the program defines itself (def, class, function, sub, f = lambda …): calls of
    // them are read where they are defined.
    void collectDefinitions();

    // A call that no table places: quiet only when the table of quiet calls lists it.
    void judgeUnplacedCall(qsizetype i, const QString &owner, const QString &name);

    // --- names ------------------------------------------------------------------------------

    // The module or value a name is reached through: "os" for os.system, the module a require()
    // loads, "()" for another value, "" for a bare name.
    QString ownerOf(qsizetype i) const;

    struct Call {
        QList<Range> arguments;
        QList<Range> positional;
        bool isCall = false;
    };

    // The arguments of the call named at `i`: in parentheses, or, in Perl and Ruby, up to the
    // statement's end.
    Call callAt(qsizetype i) const;

    // A call's arguments, read only when an explainer needs them: most names are not calls it
    // reads, and reading a Perl or Ruby call without parentheses runs to the statement's end.
    class LazyCall {
    public:
        LazyCall(const Analyzer &analyzer, qsizetype at) : m_analyzer(analyzer), m_at(at) {}
        operator const Call &() const { return get(); }
        const Call *operator->() const { return &get(); }

    private:
        const Call &get() const
        {
            if (!m_call)
                m_call = m_analyzer.callAt(m_at);
            return *m_call;
        }
        const Analyzer &m_analyzer;
        qsizetype m_at;
        mutable std::optional<Call> m_call;
    };

    std::optional<QString> pathAt(const Range &range) const { return pathOf(m_language, m_tokens, range); }

    std::optional<QString> textAt(const Range &range) const
    {
        if (range.end - range.begin == 1 && m_tokens[range.begin].kind == Token::Kind::text && m_tokens[range.begin].isPlain)
            return m_tokens[range.begin].value;
        return std::nullopt;
    }

    // Texts, numbers, lists and tables of them, and the constants: nothing read from elsewhere.
    bool isLiteral(const Range &range) const;

    // Each file and path once, and a bounded number of them: a program that names more than a
    // person would read through is not placed, and the look at the disk stays short.
    void addUse(const FileUse &use);

    void namePath(const QString &path);

    void addFile(FileUse::Kind kind, const std::optional<Range> &range, const QString &sourceName = QString());

    void addRead(const std::optional<Range> &range)
    {
        m_readsFiles = true;
        if (!range)
            return;
        if (const std::optional<QString> path = pathAt(*range))
            namePath(*path);
    }

    std::optional<Range> argument(const Call &call, qsizetype index, QLatin1StringView keyword = {}) const
    {
        if (index < call.positional.size())
            return call.positional[index];
        if (!keyword.isEmpty())
            return keywordArgument(m_tokens, call.arguments, keyword);
        return std::nullopt;
    }

    void copies(const std::optional<Range> &source, const std::optional<Range> &target, bool moves);

    void opens(const std::optional<Range> &path, const std::optional<Range> &mode);

    // Perl's open(FH, MODE, PATH) and open(FH, "MODEPATH").
    void perlOpens(const Call &call);

    // --- commands ---------------------------------------------------------------------------

    void runsText(const Token &token)
    {
        m_runs = true;
        if (token.isPlain)
            m_uses.commands.append(token.value);
        else
            m_uses.isNotPlaced = true;
    }

    // The command a call runs: a text for the shell, or words (a list, or several texts).
    void runsCommand(const Call &call, bool takesWords, const std::optional<Range> &options = std::nullopt);

    bool listWords(const Range &list, QStringList *words);

    // cwd= moves the command; env=, executable= and the like change what runs: not placed.
    bool readRunOptions(const Call &call, const std::optional<Range> &options, QString *prefix);

    // --- the network ------------------------------------------------------------------------

    // A request that may carry `payload`: only a literal one is known to send nothing local.
    void sends(const std::optional<Range> &payload)
    {
        if (!payload || isLiteral(*payload))
            return;
        m_sendsUnknown = true;
    }

    // A request's method, when one is given: any but the reading ones changes what it names.
    void changesBy(const std::optional<Range> &method);

    void fetches(const std::optional<Range> &url)
    {
        if (!url || !textAt(*url))
            m_sendsUnknown = true; // the address is made while running: it can carry anything
    }

    // --- judging ----------------------------------------------------------------------------

    void judgeName(qsizetype i);

    bool assignsEnvironment(qsizetype i, const QString &name, const QString &owner) const;

    // A module named in code: reached through one of its members, which is judged on its own;
    // any other use (handed on, called) is not placed.
    void judgeModuleUse(qsizetype i)
    {
        if ((isSymbolAt(i + 1, u'.') || isSymbolAt(i + 1, u"::") || isSymbolAt(i + 1, u"->")) && at(i + 2)
            && m_tokens[i + 2].kind == Token::Kind::name)
            return;
        m_uses.isNotPlaced = true;
    }

    // What a name the check cannot place does: a program run, a connection, a file changed.
    void actsUnplaced(const QString &owner, bool runs, bool connects)
    {
        m_runs = m_runs || runs;
        if (connects || moduleKindOf(m_language, owner) == ModuleKind::connects)
            m_rawConnection = true;
        else
            m_uses.isNotPlaced = true;
    }

    // The path value a method is called on: Path('x') in Path('x').write_text(…).
    std::optional<Range> receiverOf(qsizetype i) const;

    void apply(qsizetype i, const CallShape &shape, const QString &owner);

    // A request: its address, and what it sends.
    void requests(const Call &call, const CallShape &shape);

    // Identifiers in a text that reads like code ("import os; os.system(…)" handed on as data):
    // the text may be run by something the check does not follow.
    void judgeTextAsCode(const QString &text);

    static bool isPathLike(const QString &text)
    {
        return !text.isEmpty() && text.size() < 4096 && !text.contains(u'\n') && !text.contains(u"://");
    }

    // Paths spelled by expressions that join the home folder and texts (Path.home() / '.ssh',
    // os.homedir() + '/.ssh/id_rsa', os.path.join(os.path.expanduser('~'), '.ssh')).
    void namePathExpressions();

    void settle();

    Language m_language;
    const QList<Token> &m_tokens;
    Uses &m_uses;
    QHash<QString, QString> m_aliases;  // a local name → the module or module.function it stands for
    QHash<qsizetype, QString> m_requires; // the text token of require('m') → m
    QSet<qsizetype> m_skipped;          // tokens of import statements
    QSet<QString> m_defined;            // functions and classes the program defines
    QSet<QString> m_moduleNames;        // local names that stand for a loaded module
    QHash<QString, QString> m_moduleTargets; // such a local name → the module it loads
    QStringList m_starModules;          // modules whose names the program takes in whole
    QSet<QString> m_seenUses;
    QSet<QString> m_seenPaths;
    bool m_runs = false;
    bool m_rawConnection = false;
    bool m_readsFiles = false;
    bool m_sendsUnknown = false;
    bool m_setsEnvironment = false; // LD_PRELOAD, PATH … for the commands it runs
};

} // namespace olto::inlineprogram
