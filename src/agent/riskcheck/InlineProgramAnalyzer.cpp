#include "agent/riskcheck/InlineProgramAnalyzer.h"

#include "agent/riskcheck/InlineQuietCalls.h"

namespace olto::inlineprogram {

bool isIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isIdentifierChar(QChar c)
{
    return isIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

// Whether a mode text asks to write, append, create or pipe: 'w', "a+", 'wb', 'r+', Perl's '>',
// '>>', '+<', '|-', Node's 'w', 'a', 'wx'.
OpenMode openModeOf(QStringView mode)
{
    mode = mode.trimmed();
    if (mode.isEmpty())
        return OpenMode::reads;
    if (mode.startsWith(u'|') || mode.endsWith(u'|') || mode.startsWith(u"-|") || mode.startsWith(u"|-"))
        return OpenMode::pipes;
    if (mode.startsWith(u">>"))
        return OpenMode::appends;
    if (mode.startsWith(u'>') || mode.startsWith(u"+<") || mode.startsWith(u"+>"))
        return OpenMode::writes;
    if (mode.startsWith(u'<'))
        return OpenMode::reads;
    bool writes = false;
    bool appends = false;
    for (QChar c : mode) {
        if (c == u'a')
            appends = true;
        else if (c == u'w' || c == u'x' || c == u'+')
            writes = true;
        else if (c != u'r' && c != u'b' && c != u't' && c != u'U' && c != u's')
            return OpenMode::unknown;
    }
    return writes ? OpenMode::writes : appends ? OpenMode::appends : OpenMode::reads;
}

QString baseNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? path.size() - 2 : -1);
    return path.mid(slash + 1).remove(u'/');
}

// A word as bash reads it back unchanged.
QString quotedWord(const QString &word)
{
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
            return isIdentifierChar(c) || c == u'-' || c == u'.' || c == u'/' || c == u'=' || c == u',' || c == u':'
                || c == u'+' || c == u'@' || c == u'%';
        }))
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

void Analyzer::run()
{
    collectBindings();
    collectDefinitions();
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const Token &token = m_tokens[i];
        if (token.kind == Token::Kind::command) {
            runsText(token);
        } else if (token.kind == Token::Kind::text) {
            if (token.holdsCode)
                judgeTextAsCode(token.value);
            if (token.isPlain && isPathLike(token.value))
                namePath(token.value);
            if (isTextMember(i))
                judgeName(i);
        } else if (token.kind == Token::Kind::name && !m_skipped.contains(i)) {
            judgeName(i);
        }
        if (m_uses.buildsCode)
            return;
    }
    namePathExpressions();
    settle();
}

QString Analyzer::dottedNameFrom(qsizetype *i) const
{
    QString name;
    while (const Token *token = at(*i)) {
        if (token->kind != Token::Kind::name)
            break;
        name += token->value;
        ++*i;
        if (!isSymbolAt(*i, u'.'))
            break;
        name += u'.';
        ++*i;
    }
    return name;
}

void Analyzer::collectBindings()
{
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        if (m_language == Language::python && (isNameAt(i, u"import") || isNameAt(i, u"from"))
            && (i == 0 || isSymbolAt(i - 1, u';') || isSymbolAt(i - 1, u':') || m_tokens[i - 1].kind != Token::Kind::symbol
                || true)) {
            readPythonImport(&i);
        } else if (m_language == Language::node && (isNameAt(i, u"require") || isNameAt(i, u"import"))
                   && isSymbolAt(i + 1, u'(') && at(i + 2) && at(i + 2)->kind == Token::Kind::text && isSymbolAt(i + 3, u')')) {
            readRequire(i);
        } else if (m_language == Language::node && isNameAt(i, u"import") && !isSymbolAt(i + 1, u'(')) {
            readNodeImport(i);
        } else if ((m_language == Language::perl
                    && (isNameAt(i, u"use") || isNameAt(i, u"require") || isNameAt(i, u"do") || isNameAt(i, u"no")))
                   || (m_language == Language::ruby && (isNameAt(i, u"require") || isNameAt(i, u"require_relative")))) {
            readLoad(i);
        }
    }
}

void Analyzer::readPythonImport(qsizetype *index)
{
    qsizetype i = *index;
    const qsizetype start = i;
    QString from;
    if (isNameAt(i, u"from")) {
        ++i;
        while (isSymbolAt(i, u'.'))
            ++i;
        const bool isRelative = isSymbolAt(start + 1, u'.');
        from = dottedNameFrom(&i);
        if (!isNameAt(i, u"import"))
            return;
        if (isRelative || from.isEmpty())
            m_uses.hasUnknownCall = true; // a package's own module, beside code the check did not read
        else
            loads(from);
    }
    ++i; // import
    if (isSymbolAt(i, u'('))
        ++i;
    while (at(i)) {
        if (isSymbolAt(i, u'*')) {
            m_starModules.append(from);
            if (moduleKindOf(m_language, from) == ModuleKind::acts || moduleKindOf(m_language, from) == ModuleKind::connects)
                m_uses.isNotPlaced = true; // every name of the module, unseen
            ++i;
            break;
        }
        QString name = dottedNameFrom(&i);
        if (name.isEmpty())
            break;
        QString local = name.section(u'.', 0, 0);
        QString target = from.isEmpty() ? name.section(u'.', 0, 0) : from + u'.' + name;
        if (isNameAt(i, u"as") && at(i + 1)) {
            local = m_tokens[i + 1].value;
            target = from.isEmpty() ? name : from + u'.' + name;
            i += 2;
        }
        if (local != target)
            bind(local, target);
        if (from.isEmpty()) {
            loads(name);
            m_moduleNames.insert(local);
            m_moduleTargets.insert(local, name);
        } else if (isKnownModule(m_language, from + u'.' + name)) {
            m_moduleNames.insert(local); // from os import path
        }
        if (!isSymbolAt(i, u','))
            break;
        ++i;
    }
    if (isSymbolAt(i, u')'))
        ++i;
    for (qsizetype k = start; k < i; ++k)
        m_skipped.insert(k);
    *index = i - 1;
}

void Analyzer::readRequire(qsizetype i)
{
    const QString module = moduleName(m_tokens[i + 2].value);
    m_requires.insert(i + 2, module);
    loads(module);
    if (!isSymbolAt(i - 1, u'='))
        return;
    if (at(i - 2) && m_tokens[i - 2].kind == Token::Kind::name) {
        m_moduleNames.insert(m_tokens[i - 2].value);
        m_moduleTargets.insert(m_tokens[i - 2].value, module);
    }
    if (at(i - 2) && m_tokens[i - 2].kind == Token::Kind::name) {
        // x = require('m'), x = require('m').member; not a.b = require('m') (a member set, as
        // process.env.X is), nor x = require('m').f() (what the call gives).
        if (isSymbolAt(i - 3, u'.'))
            return;
        QString target = module;
        if (isSymbolAt(i + 4, u'.') && at(i + 5) && m_tokens[i + 5].kind == Token::Kind::name) {
            if (isSymbolAt(i + 6, u'('))
                return;
            target += u'.' + m_tokens[i + 5].value;
        }
        bind(m_tokens[i - 2].value, target);
        m_skipped.insert(i - 2);
        return;
    }
    if (!isSymbolAt(i - 2, u'}'))
        return;
    // { a, b: c } = require('m')
    qsizetype open = i - 2;
    while (open >= 0 && open > i - maxExpressionTokens && !isSymbolAt(open, u'{'))
        --open;
    if (open < 0 || !isSymbolAt(open, u'{'))
        return;
    for (qsizetype k = open + 1; k < i - 2; ++k) {
        m_skipped.insert(k);
        if (m_tokens[k].kind != Token::Kind::name)
            continue;
        if (isSymbolAt(k + 1, u':') && at(k + 2) && m_tokens[k + 2].kind == Token::Kind::name) {
            bind(m_tokens[k + 2].value, module + u'.' + m_tokens[k].value);
            m_skipped.insert(k + 2);
            k += 2;
        } else {
            bind(m_tokens[k].value, module + u'.' + m_tokens[k].value);
        }
    }
}

void Analyzer::readNodeImport(qsizetype i)
{
    qsizetype from = i + 1;
    while (at(from) && from < i + maxExpressionTokens && !isNameAt(from, u"from") && !isSymbolAt(from, u';'))
        ++from;
    if (!isNameAt(from, u"from") || !at(from + 1) || m_tokens[from + 1].kind != Token::Kind::text)
        return;
    const QString module = moduleName(m_tokens[from + 1].value);
    m_requires.insert(from + 1, module);
    loads(module);
    for (qsizetype k = i + 1; k < from; ++k) {
        m_skipped.insert(k);
        if (m_tokens[k].kind != Token::Kind::name || m_tokens[k].value == u"as")
            continue;
        const bool inBraces = [&] {
            for (qsizetype b = k; b > i; --b) {
                if (isSymbolAt(b, u'}'))
                    return false;
                if (isSymbolAt(b, u'{'))
                    return true;
            }
            return false;
        }();
        QString local = m_tokens[k].value;
        const QString imported = local;
        if (isNameAt(k + 1, u"as") && at(k + 2)) {
            local = m_tokens[k + 2].value;
            k += 2;
        }
        bind(local, inBraces ? module + u'.' + imported : module);
    }
}

QString Analyzer::ownerOf(qsizetype i) const
{
    if (!(isSymbolAt(i - 1, u'.') || isSymbolAt(i - 1, u"::") || isSymbolAt(i - 1, u"->") || isTextMember(i)))
        return QString();
    const Token *previous = at(i - 2);
    if (!previous)
        return QStringLiteral("()");
    if (previous->kind == Token::Kind::name) {
        // a.b.c: the owner of c is a.b, named by its last part once its root is resolved.
        QString chain = previous->value;
        qsizetype k = i - 2;
        while (isSymbolAt(k - 1, u'.') && at(k - 2) && m_tokens[k - 2].kind == Token::Kind::name
               && k > i - maxExpressionTokens) {
            chain = m_tokens[k - 2].value + u'.' + chain;
            k -= 2;
        }
        const QString root = chain.section(u'.', 0, 0);
        const auto alias = m_aliases.constFind(root);
        if (alias != m_aliases.constEnd())
            chain = *alias + chain.mid(root.size());
        return chain;
    }
    if (isSymbolAt(i - 2, u')')) {
        qsizetype depth = 0;
        for (qsizetype k = i - 2; k >= 0 && k > i - maxExpressionTokens; --k) {
            if (isSymbolAt(k, u')'))
                ++depth;
            else if (isSymbolAt(k, u'(') && --depth == 0) {
                const auto module = m_requires.constFind(k + 1);
                if (module != m_requires.constEnd())
                    return *module;
                // requests.Session().post: the value's calls are the module's own.
                if (at(k - 1) && m_tokens[k - 1].kind == Token::Kind::name
                    && mayHaveAction(m_language, m_tokens[k - 1].value, CallAction::opensSession)) {
                    const QString sessionOwner = ownerOf(k - 1);
                    const CallShape *shape = callShapeOf(m_language, sessionOwner, m_tokens[k - 1].value);
                    if (shape && shape->action == CallAction::opensSession)
                        return sessionOwner;
                }
                break;
            }
        }
    }
    return QStringLiteral("()");
}

Analyzer::Call Analyzer::callAt(qsizetype i) const
{
    Call call;
    if (isSymbolAt(i + 1, u'(')) {
        const qsizetype close = closingBracket(m_tokens, i + 1);
        if (close < 0)
            return call;
        call.arguments = splitArguments(m_tokens, {i + 2, close - 1});
        call.isCall = true;
    } else if (m_language == Language::perl || m_language == Language::ruby) {
        qsizetype end = i + 1;
        int depth = 0;
        while (end < m_tokens.size() && end < i + maxExpressionTokens) {
            const Token &token = m_tokens[end];
            if (token.kind == Token::Kind::symbol && (token.value == u"(" || token.value == u"[" || token.value == u"{"))
                ++depth;
            else if (token.kind == Token::Kind::symbol && (token.value == u")" || token.value == u"]" || token.value == u"}")) {
                if (--depth < 0)
                    break;
            } else if (depth == 0 && token.kind == Token::Kind::symbol && token.value == u";")
                break;
            else if (depth == 0 && token.kind == Token::Kind::name
                     && (token.value == u"or" || token.value == u"and" || token.value == u"if" || token.value == u"unless"))
                break;
            ++end;
        }
        if (end == i + 1 || (at(i + 1) && m_tokens[i + 1].kind == Token::Kind::symbol && m_tokens[i + 1].value != u"["))
            return call;
        call.arguments = splitArguments(m_tokens, {i + 1, end});
        call.isCall = true;
    }
    call.positional = positionalArguments(m_tokens, call.arguments);
    return call;
}

void Analyzer::judgeName(qsizetype i)
{
    QString name = m_tokens[i].value;
    QString owner = ownerOf(i);
    if (owner.isEmpty()) {
        const auto alias = m_aliases.constFind(name);
        if (alias != m_aliases.constEnd()) {
            owner = alias->section(u'.', 0, -2);
            name = alias->section(u'.', -1);
            if (owner.isEmpty()) { // an alias of a module itself
                if (moduleKindOf(m_language, *alias) == ModuleKind::acts
                    || moduleKindOf(m_language, *alias) == ModuleKind::connects)
                    judgeModuleUse(i);
                return;
            }
        }
    }
    // os.environ['X'] = …, process.env.X = …, $ENV{X} = …: what the commands it runs get.
    if (assignsEnvironment(i, name, owner))
        m_setsEnvironment = true;
    // fs['unlinkSync'](…): the call's arguments follow the closing bracket.
    const qsizetype call = isTextMember(i) ? i + 1 : i;
    const CallShape *shape = callShapeOf(m_language, owner, name);
    if (shape && shape->onlyWhenCalled && !isSymbolAt(call + 1, u'('))
        shape = nullptr;
    if (shape && shape->arguments >= 0 && callAt(call).positional.size() != shape->arguments)
        shape = nullptr; // another call of the same name
    if (shape && shape->action == CallAction::buildsCode) {
        m_uses.buildsCode = true;
        return;
    }
    const ModuleKind module = owner.isEmpty() ? moduleKindOf(m_language, name) : ModuleKind::none;
    if (module == ModuleKind::acts || module == ModuleKind::connects) {
        judgeModuleUse(i);
        return;
    }
    if (shape) {
        apply(call, *shape, owner);
        return;
    }
    // A member of a module whose calls the check reads, that no row names.
    switch (moduleKindOf(m_language, owner)) {
    case ModuleKind::acts: actsUnplaced(owner, false, false); break;
    case ModuleKind::connects: actsUnplaced(owner, false, true); break;
    case ModuleKind::none:
    case ModuleKind::reads: judgeUnplacedCall(call, owner, name); break;
    }
}

void Analyzer::judgeUnplacedCall(qsizetype i, const QString &owner, const QString &name)
{
    if (!isSymbolAt(i + 1, u'('))
        return; // a value, not a call (Perl's and Ruby's calls without brackets are judged by name only)
    if (isKeyword(m_language, name) || m_defined.contains(name) || isQuietCall(m_language, owner, name))
        return;
    // require('x') and import('x') name the module they load, which is judged as loaded.
    if ((name == u"require" || name == u"import") && owner.isEmpty() && at(i + 2) && m_tokens[i + 2].kind == Token::Kind::text)
        return;
    // A name a module gave the program (from m import *, Perl's use M): that module's call.
    if (owner.isEmpty()
        && std::any_of(m_starModules.cbegin(), m_starModules.cend(),
                       [&](const QString &module) { return isQuietCall(m_language, module, name); }))
        return;
    const QString root = owner.section(u'.', 0, 0);
    const bool isModule = !owner.isEmpty() && owner != u"()"
        && (m_moduleNames.contains(root) || isKnownModule(m_language, owner));
    // A module the language does not bring is judged as a whole by where it is found (the
    // project's own, or code nobody read); its calls are its own.
    if (isModule && m_moduleNames.contains(root) && !isKnownModule(m_language, m_moduleTargets.value(root, root)))
        return;
    if (!owner.isEmpty() && !isModule && isQuietCall(m_language, QStringLiteral("."), name))
        return; // a method of a string, a list, a file …
    m_uses.hasUnknownCall = true;
}

void Analyzer::loads(const QString &module)
{
    if (module.isEmpty())
        return;
    const bool isPath = module.startsWith(u'.') || module.startsWith(u'/') || module.startsWith(u'~')
        || module.endsWith(u".pl") || module.endsWith(u".pm") || module.endsWith(u".js") || module.endsWith(u".rb")
        || module.endsWith(u".mjs") || module.endsWith(u".cjs");
    if (isPath) {
        if (!m_uses.loadedFiles.contains(module) && m_uses.loadedFiles.size() < maxUses)
            m_uses.loadedFiles.append(module);
        return;
    }
    if (!m_uses.modules.contains(module) && m_uses.modules.size() < maxUses)
        m_uses.modules.append(module);
}

void Analyzer::readLoad(qsizetype i)
{
    const Token *next = at(i + 1);
    if (!next)
        return;
    const bool isFileLoad = isNameAt(i, u"do") || isNameAt(i, u"require_relative");
    if (next->kind == Token::Kind::text) {
        if (!next->isPlain) {
            m_uses.hasUnknownCall = true; // a name made while running
            return;
        }
        QString loaded = next->value;
        if (isFileLoad && !loaded.startsWith(u'/') && !loaded.startsWith(u'.') && !loaded.startsWith(u'~'))
            loaded.prepend(QStringLiteral("./"));
        loads(loaded);
        m_skipped.insert(i + 1);
        return;
    }
    if (isNameAt(i, u"do")) {
        if (next->kind == Token::Kind::name) // do $file: a file only running tells
            m_uses.hasUnknownCall = true;
        return; // do { … } is a block
    }
    if (next->kind != Token::Kind::name)
        return;
    // Foo::Bar::Baz
    QString module = next->value;
    qsizetype k = i + 2;
    while (isSymbolAt(k, u"::") && at(k + 1) && m_tokens[k + 1].kind == Token::Kind::name) {
        module += QStringLiteral("::") + m_tokens[k + 1].value;
        k += 2;
    }
    if (module.startsWith(u'$')) {
        m_uses.hasUnknownCall = true;
        return;
    }
    if (module.front().isDigit())
        return; // use 5.010
    loads(module);
    m_moduleNames.insert(module.section(QStringLiteral("::"), 0, 0));
    m_moduleTargets.insert(module.section(QStringLiteral("::"), 0, 0), module);
    if (isNameAt(i, u"use"))
        m_starModules.append(module); // its exported names become the program's
    for (qsizetype skip = i + 1; skip < k; ++skip)
        m_skipped.insert(skip);
}

void Analyzer::collectDefinitions()
{
    for (qsizetype i = 0; i + 1 < m_tokens.size(); ++i) {
        const Token &token = m_tokens[i];
        if (token.kind != Token::Kind::name)
            continue;
        const Token &next = m_tokens[i + 1];
        if (next.kind == Token::Kind::name
            && (token.value == u"def" || token.value == u"class" || token.value == u"function" || token.value == u"sub")) {
            m_defined.insert(next.value);
            continue;
        }
        // f = lambda …, const f = (x) => …, const f = function …, f = async …
        if (isSymbolAt(i + 1, u'=') && at(i + 2)
            && (isNameAt(i + 2, u"lambda") || isNameAt(i + 2, u"function") || isNameAt(i + 2, u"async")
                || (isSymbolAt(i + 2, u'(') && closingBracket(m_tokens, i + 2) > 0
                    && isSymbolAt(closingBracket(m_tokens, i + 2), u"=>"))))
            m_defined.insert(token.value);
    }
}

std::optional<Range> Analyzer::receiverOf(qsizetype i) const
{
    if (!isSymbolAt(i - 1, u'.'))
        return std::nullopt;
    qsizetype begin = i - 1;
    int depth = 0;
    while (begin > 0 && begin > i - maxExpressionTokens) {
        const Token &token = m_tokens[begin - 1];
        if (token.kind == Token::Kind::symbol && (token.value == u")" || token.value == u"]")) {
            ++depth;
        } else if (token.kind == Token::Kind::symbol && (token.value == u"(" || token.value == u"[")) {
            if (depth == 0)
                break;
            --depth;
        } else if (depth == 0 && token.kind == Token::Kind::symbol && token.value != u"." && token.value != u"/"
                   && token.value != u"+") {
            break;
        } else if (depth == 0 && token.kind == Token::Kind::name
                   && (token.value == u"with" || token.value == u"print" || token.value == u"return"
                       || token.value == u"in" || token.value == u"for" || token.value == u"not"
                       || token.value == u"and" || token.value == u"or" || token.value == u"if")) {
            break;
        }
        --begin;
    }
    return Range{begin, i - 1};
}

void Analyzer::judgeTextAsCode(const QString &text)
{
    forEachIdentifier(text, [this](const QString &name) {
        const NameKind kind = kindOfNameAnywhere(name);
        if (kind == NameKind::builds || kind == NameKind::runs)
            m_uses.isNotPlaced = true;
    });
}

void Analyzer::namePathExpressions()
{
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const Token &token = m_tokens[i];
        const bool endsCall = isSymbolAt(i, u')');
        if (token.kind != Token::Kind::text && !endsCall)
            continue;
        // Only where an expression ends: each is read once, however long.
        if (isSymbolAt(i + 1, u'+') || isSymbolAt(i + 1, u'/') || isSymbolAt(i + 1, u'.') || isSymbolAt(i + 1, u"->")
            || isSymbolAt(i + 1, u'(') || isSymbolAt(i + 1, u'['))
            continue;
        // The longest expression that ends here: back over joins, names and brackets.
        qsizetype begin = i;
        int depth = 0;
        while (begin > 0 && begin > i - maxExpressionTokens) {
            const Token &before = m_tokens[begin - 1];
            const bool opens = before.kind == Token::Kind::symbol && (before.value == u"(" || before.value == u"[");
            const bool closes = before.kind == Token::Kind::symbol && (before.value == u")" || before.value == u"]");
            if (depth == 0 && opens)
                break;
            if (closes)
                ++depth;
            else if (opens)
                --depth;
            else if (depth == 0 && before.kind == Token::Kind::symbol && before.value != u"." && before.value != u"+"
                     && before.value != u"/" && before.value != u"->")
                break;
            else if (depth == 0 && before.kind == Token::Kind::name && (before.value == u"return" || before.value == u"print"))
                break;
            --begin;
        }
        if (const std::optional<QString> path = pathAt({begin, i + 1}); path && isPathLike(*path))
            namePath(*path);
    }
}

bool Analyzer::assignsEnvironment(qsizetype i, const QString &name, const QString &owner) const
{
    if (pathRoleOf(m_language, QString(), name) == CallAction::environment
        && (isSymbolAt(i + 1, u'[') || isSymbolAt(i + 1, u'{'))) {
        const qsizetype close = closingBracket(m_tokens, i + 1);
        return close > 0 && isSymbolAt(close, u'=');
    }
    return !owner.isEmpty() && pathRoleOf(m_language, QString(), owner.section(u'.', -1)) == CallAction::environment
        && isSymbolAt(i + 1, u'=');
}

void Analyzer::settle()
{
    // A command run with an environment the program changed may run something else entirely.
    if (m_setsEnvironment && m_runs)
        m_uses.isNotPlaced = true;
    if (m_runs && m_rawConnection)
        m_uses.remoteShell = true;
    if (m_sendsUnknown || m_rawConnection) {
        if (m_readsFiles)
            m_uses.sendsFiles = true;
        else
            m_uses.isNotPlaced = true;
    }
}

} // namespace olto::inlineprogram
