#include "agent/riskcheck/InlineProgramTokens.h"

#include "agent/riskcheck/InlineCallShapes.h"

namespace olto::inlineprogram {

namespace {

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// How a text names the home folder at its start when it interpolates it: "$ENV{HOME}/.ssh",
// f"{Path.home()}/.ssh", `${os.homedir()}/.ssh`, "#{Dir.home}/.ssh".
constexpr QStringView homeInterpolations[] = {
    u"$ENV{HOME}", u"$ENV{'HOME'}", u"$ENV{\"HOME\"}", u"${HOME}", u"$HOME",
    u"{Path.home()}", u"{pathlib.Path.home()}", u"{os.environ['HOME']}", u"{os.environ[\"HOME\"]}",
    u"{os.getenv('HOME')}", u"{os.getenv(\"HOME\")}", u"{os.path.expanduser('~')}", u"{os.path.expanduser(\"~\")}",
    u"${os.homedir()}", u"${require('os').homedir()}", u"${process.env.HOME}", u"${process.env['HOME']}",
    u"#{Dir.home}", u"#{ENV['HOME']}", u"#{ENV[\"HOME\"]}", u"#{Dir.home()}",
};

bool hasInterpolation(Language language, QStringView text, QChar quote, bool isFormatted)
{
    if (language == Language::python)
        return isFormatted && text.contains(u'{');
    if (language == Language::node)
        return quote == u'`' && text.contains(u"${");
    if (quote == u'\'')
        return false;
    if (language == Language::ruby)
        return text.contains(u"#{");
    if (language == Language::perl || language == Language::php) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if ((text[i] == u'$' || text[i] == u'@') && (isNameStart(text[i + 1]) || text[i + 1] == u'{'))
                return true;
        }
    }
    return false;
}

// The expressions inside a text's interpolations, each up to the brace that closes it: Python's
// f-string fields ("{{" is a brace), JavaScript's ${…}, Ruby's #{…}, Perl's @{[…]} and ${\…}.
QStringList interpolatedCodeOf(Language language, QStringView text, QChar quote, bool isFormatted)
{
    if (!hasInterpolation(language, text, quote, isFormatted))
        return {};
    QStringList code;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype start = -1;
        if (language == Language::python && text[i] == u'{') {
            if (i + 1 < text.size() && text[i + 1] == u'{') {
                ++i;
                continue;
            }
            start = i + 1;
        } else if (language == Language::node && text.mid(i).startsWith(u"${")) {
            start = i + 2;
        } else if (language == Language::ruby && text.mid(i).startsWith(u"#{")) {
            start = i + 2;
        } else if (language == Language::perl && (text.mid(i).startsWith(u"@{") || text.mid(i).startsWith(u"${"))) {
            start = i + 2;
        }
        if (start < 0)
            continue;
        int depth = 1;
        qsizetype end = start;
        for (; end < text.size(); ++end) {
            if (text[end] == u'{')
                ++depth;
            else if (text[end] == u'}' && --depth == 0)
                break;
        }
        code.append(text.mid(start, end - start).toString());
        i = end;
    }
    return code;
}

class Tokenizer {
public:
    Tokenizer(Language language, QStringView program) : m_language(language), m_text(program) {}

    Tokens run()
    {
        while (m_at < m_text.size() && m_tokens.isComplete) {
            const QChar c = m_text[m_at];
            if (c.isSpace()) {
                ++m_at;
            } else if (isCommentStart()) {
                skipComment();
            } else if (isNameStart(c) || ((c == u'$' || c == u'@') && isSigilled())) {
                readName();
            } else if (c.isDigit()) {
                readNumber();
            } else if (c == u'\'' || c == u'"' || (c == u'`' && m_language != Language::lua)) {
                readQuoted(c, false, false);
            } else if (c == u'/' && startsRegex()) {
                readRegex(u'/');
            } else {
                readSymbol();
            }
        }
        return m_tokens;
    }

private:
    bool isSigilled() const
    {
        if (m_language != Language::perl && m_language != Language::php)
            return false;
        return m_at + 1 < m_text.size() && (isNameStart(m_text[m_at + 1]) || m_text[m_at + 1] == u'_');
    }

    bool isCommentStart() const
    {
        const QChar c = m_text[m_at];
        const QChar next = m_at + 1 < m_text.size() ? m_text[m_at + 1] : QChar();
        switch (m_language) {
        case Language::python:
        case Language::ruby:
            return c == u'#';
        case Language::perl:
            return c == u'#' && (m_at == 0 || m_text[m_at - 1] != u'$');
        case Language::node:
            return c == u'/' && (next == u'/' || next == u'*');
        case Language::php:
            return c == u'#' || (c == u'/' && (next == u'/' || next == u'*'));
        case Language::lua:
            return c == u'-' && next == u'-';
        case Language::awk:
            return c == u'#';
        }
        return false;
    }

    void skipComment()
    {
        if (m_text[m_at] == u'/' && m_text[m_at + 1] == u'*') {
            const qsizetype close = m_text.indexOf(u"*/", m_at + 2);
            if (close < 0) {
                m_tokens.isComplete = false;
                return;
            }
            m_at = close + 2;
            return;
        }
        while (m_at < m_text.size() && m_text[m_at] != u'\n')
            ++m_at;
    }

    void readName()
    {
        const qsizetype start = m_at;
        if (m_text[m_at] == u'$' || m_text[m_at] == u'@')
            ++m_at;
        while (m_at < m_text.size() && isNameChar(m_text[m_at]))
            ++m_at;
        const QString name = m_text.mid(start, m_at - start).toString();
        // Python's string prefixes: r'…', b"…", f'…', rb'…'.
        if (m_language == Language::python && m_at < m_text.size() && (m_text[m_at] == u'\'' || m_text[m_at] == u'"')
            && name.size() <= 2) {
            const QString lower = name.toLower();
            if (lower == u"r" || lower == u"b" || lower == u"u" || lower == u"f" || lower == u"rb" || lower == u"br"
                || lower == u"fr" || lower == u"rf") {
                readQuoted(m_text[m_at], lower.contains(u'r'), lower.contains(u'f'));
                return;
            }
        }
        // Perl's and Ruby's quote operators: q(…), qq{…}, qw[…], qx(…), %w(…), %x(…), m/…/, s/…/…/.
        if ((m_language == Language::perl) && m_at < m_text.size()) {
            const QChar delimiter = m_text[m_at];
            const bool isDelimiter = !delimiter.isSpace() && !isNameChar(delimiter) && delimiter != u',' && delimiter != u';'
                && delimiter != u'=' && delimiter != u')';
            if (isDelimiter && (name == u"q" || name == u"qq" || name == u"qw")) {
                readDelimited(delimiter, Token::Kind::text, name != u"q");
                return;
            }
            if (isDelimiter && name == u"qx") {
                readDelimited(delimiter, Token::Kind::command, true);
                return;
            }
            if (isDelimiter && (name == u"m" || name == u"qr")) {
                readRegex(delimiter);
                return;
            }
            if (isDelimiter && (name == u"s" || name == u"tr" || name == u"y")) {
                readRegex(delimiter);
                if (m_tokens.isComplete && !isOpeningBracket(delimiter))
                    readRegexBody(delimiter); // the replacement shares the middle delimiter
                else if (m_tokens.isComplete) {
                    while (m_at < m_text.size() && m_text[m_at].isSpace())
                        ++m_at;
                    if (m_at < m_text.size())
                        readRegex(m_text[m_at]);
                }
                return;
            }
        }
        Token token;
        token.kind = Token::Kind::name;
        token.value = name;
        m_tokens.list.append(token);
    }

    static bool isOpeningBracket(QChar c) { return c == u'(' || c == u'{' || c == u'[' || c == u'<'; }

    static QChar closingOf(QChar c)
    {
        switch (c.unicode()) {
        case u'(': return u')';
        case u'{': return u'}';
        case u'[': return u']';
        case u'<': return u'>';
        default: return c;
        }
    }

    void readDelimited(QChar open, Token::Kind kind, bool interpolates)
    {
        const QChar close = closingOf(open);
        ++m_at;
        int depth = 1;
        QString value;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'\\' && m_at + 1 < m_text.size()) {
                value += m_text[m_at + 1];
                m_at += 2;
                continue;
            }
            if (c == open && open != close)
                ++depth;
            else if (c == close && --depth == 0)
                break;
            value += c;
            ++m_at;
        }
        if (m_at >= m_text.size()) {
            m_tokens.isComplete = false;
            return;
        }
        ++m_at;
        Token token;
        token.kind = kind;
        token.value = value;
        token.isPlain = !interpolates || !hasInterpolation(m_language, value, u'"', false);
        token.holdsCode = value.contains(u'(') || value.contains(u';');
        if (!token.isPlain)
            token.interpolatedCode = interpolatedCodeOf(m_language, value, u'"', false);
        m_tokens.list.append(token);
    }

    void readNumber()
    {
        while (m_at < m_text.size() && (isNameChar(m_text[m_at]) || m_text[m_at] == u'.'))
            ++m_at;
        Token token;
        token.kind = Token::Kind::number;
        m_tokens.list.append(token);
    }

    void readQuoted(QChar quote, bool isRaw, bool isFormatted)
    {
        const bool isTriple = m_language == Language::python && m_at + 2 < m_text.size() && m_text[m_at + 1] == quote
            && m_text[m_at + 2] == quote;
        m_at += isTriple ? 3 : 1;
        QString value;
        bool closed = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'\\' && !isRaw && m_at + 1 < m_text.size()) {
                const QChar next = m_text[m_at + 1];
                value += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
                m_at += 2;
                continue;
            }
            if (c == quote && (!isTriple || (m_at + 2 < m_text.size() && m_text[m_at + 1] == quote && m_text[m_at + 2] == quote))) {
                m_at += isTriple ? 3 : 1;
                closed = true;
                break;
            }
            value += c;
            ++m_at;
        }
        if (!closed) {
            m_tokens.isComplete = false;
            return;
        }
        Token token;
        token.kind = quote == u'`' && m_language != Language::node ? Token::Kind::command : Token::Kind::text;
        token.isPlain = !hasInterpolation(m_language, value, quote, isFormatted);
        if (!token.isPlain)
            token.interpolatedCode = interpolatedCodeOf(m_language, value, quote, isFormatted);
        if (!token.isPlain) {
            // A home folder interpolated at the start is as good as "~".
            for (const QStringView marker : homeInterpolations) {
                if (value.startsWith(marker)) {
                    const QString rest = value.mid(marker.size());
                    if (!hasInterpolation(m_language, rest, quote, isFormatted)) {
                        value = u'~' + rest;
                        token.isPlain = true;
                    }
                    break;
                }
            }
        }
        token.value = value;
        token.holdsCode = value.contains(u'(') || value.contains(u';');
        m_tokens.list.append(token);
    }

    // A '/' opens a regular expression in JavaScript, Perl and Ruby where a value is expected:
    // after an operator, an opening bracket, a comma or at the start.
    bool startsRegex() const
    {
        if (m_language != Language::node && m_language != Language::perl && m_language != Language::ruby)
            return false;
        if (m_tokens.list.isEmpty())
            return true;
        const Token &last = m_tokens.list.last();
        if (last.kind == Token::Kind::name)
            return last.value == u"return" || last.value == u"typeof" || last.value == u"split" || last.value == u"grep"
                || last.value == u"when" || last.value == u"if" || last.value == u"unless" || last.value == u"and"
                || last.value == u"or" || last.value == u"not";
        if (last.kind != Token::Kind::symbol)
            return false;
        return last.value != u")" && last.value != u"]" && last.value != u"}";
    }

    void readRegex(QChar open)
    {
        readRegexBody(open);
        if (!m_tokens.isComplete)
            return;
        while (m_at < m_text.size() && isNameChar(m_text[m_at]))
            ++m_at; // flags
        Token token;
        token.kind = Token::Kind::regex;
        m_tokens.list.append(token);
    }

    // From the opening delimiter at m_at to just past the closing one.
    void readRegexBody(QChar open)
    {
        const QChar close = closingOf(open);
        if (m_at < m_text.size() && m_text[m_at] == open)
            ++m_at;
        int depth = 1;
        bool inClass = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'\\') {
                m_at += 2;
                continue;
            }
            if (open == u'/' && c == u'[')
                inClass = true;
            else if (inClass && c == u']')
                inClass = false;
            else if (!inClass && c == open && open != close)
                ++depth;
            else if (!inClass && c == close && --depth == 0)
                break;
            if (c == u'\n' && open == u'/') {
                m_tokens.isComplete = false;
                return;
            }
            ++m_at;
        }
        if (m_at >= m_text.size()) {
            m_tokens.isComplete = false;
            return;
        }
        ++m_at;
    }

    void readSymbol()
    {
        static constexpr QStringView pairs[] = {u"::", u"->", u"=>", u"==", u"!=", u"<=", u">=", u"**", u"//", u"=~", u"!~"};
        Token token;
        token.kind = Token::Kind::symbol;
        for (const QStringView pair : pairs) {
            if (m_text.mid(m_at).startsWith(pair)) {
                token.value = pair.toString();
                m_at += pair.size();
                m_tokens.list.append(token);
                return;
            }
        }
        // Ruby's %x(…) runs a command; %w(…), %q(…) and %Q(…) are texts.
        if (m_language == Language::ruby && m_text[m_at] == u'%' && m_at + 2 < m_text.size()) {
            const QChar letter = m_text[m_at + 1];
            if ((letter == u'x' || letter == u'w' || letter == u'q' || letter == u'Q' || letter == u'i')
                && isOpeningBracket(m_text[m_at + 2])) {
                m_at += 2;
                readDelimited(m_text[m_at], letter == u'x' ? Token::Kind::command : Token::Kind::text,
                              letter == u'x' || letter == u'Q');
                return;
            }
        }
        token.value = m_text[m_at];
        ++m_at;
        m_tokens.list.append(token);
    }

    Language m_language;
    QStringView m_text;
    qsizetype m_at = 0;
    Tokens m_tokens;
};

bool isSymbol(const Token &token, QStringView value)
{
    return token.kind == Token::Kind::symbol && token.value == value;
}

bool isSymbol(const Token &token, QChar value)
{
    return token.kind == Token::Kind::symbol && token.value.size() == 1 && token.value[0] == value;
}

bool isOpening(const Token &token)
{
    return isSymbol(token, u'(') || isSymbol(token, u'[') || isSymbol(token, u'{');
}

bool isClosing(const Token &token)
{
    return isSymbol(token, u')') || isSymbol(token, u']') || isSymbol(token, u'}');
}

// The index of the bracket that opens the one closing at `close`, or -1.
qsizetype openingBracket(const QList<Token> &tokens, qsizetype close)
{
    int depth = 0;
    for (qsizetype i = close; i >= 0 && i > close - maxExpressionTokens; --i) {
        if (isClosing(tokens[i]))
            ++depth;
        else if (isOpening(tokens[i]) && --depth == 0)
            return i;
    }
    return -1;
}

QString joined(const QString &base, const QString &part)
{
    if (part.startsWith(u'/') || part.startsWith(u'~') || base.isEmpty())
        return part;
    if (part.isEmpty())
        return base;
    return base.endsWith(u'/') ? base + part : base + u'/' + part;
}

bool isHomeKey(const QList<Token> &tokens, Range range)
{
    return range.end - range.begin == 1
        && ((tokens[range.begin].kind == Token::Kind::text && tokens[range.begin].value == u"HOME")
            || (tokens[range.begin].kind == Token::Kind::name && tokens[range.begin].value == u"HOME"));
}

// The environment's table: os.environ, process.env, ENV, $ENV, $_SERVER, $_ENV.
bool isEnvironmentTable(Language language, const Token &token)
{
    return token.kind == Token::Kind::name && pathRoleOf(language, QString(), token.value) == CallAction::environment;
}

// Paths nest a few calls deep (os.path.join(os.path.expanduser('~'), …)); deeper is not read.
constexpr int maxPathDepth = 6;

std::optional<QString> termOf(Language language, const QList<Token> &tokens, Range range, int depth);
std::optional<QString> pathAt(Language language, const QList<Token> &tokens, Range range, int depth);

std::optional<QString> joinedArguments(Language language, const QList<Token> &tokens, const QList<Range> &arguments,
                                       std::optional<QString> base, int depth)
{
    QString path = base.value_or(QString());
    for (const Range &argument : positionalArguments(tokens, arguments)) {
        const std::optional<QString> part = pathAt(language, tokens, argument, depth + 1);
        if (!part)
            return std::nullopt;
        path = joined(path, *part);
    }
    return path;
}

std::optional<QString> termOf(Language language, const QList<Token> &tokens, Range range, int depth)
{
    if (range.isEmpty() || depth > maxPathDepth)
        return std::nullopt;
    const Token &last = tokens[range.end - 1];
    if (range.end - range.begin == 1) {
        if (last.kind == Token::Kind::text && last.isPlain)
            return last.value;
        return std::nullopt;
    }
    // Dir.home (Ruby calls without parentheses), process.env.HOME
    if (last.kind == Token::Kind::name && range.end - range.begin >= 3 && isSymbol(tokens[range.end - 2], u'.')) {
        const Token &owner = tokens[range.end - 3];
        if ((language == Language::ruby && owner.kind == Token::Kind::name
             && pathRoleOf(language, owner.value, last.value, true) == CallAction::givesHome)
            || (isHomeKey(tokens, {range.end - 1, range.end}) && isEnvironmentTable(language, owner)))
            return QStringLiteral("~");
        return std::nullopt;
    }
    if (!isClosing(last))
        return std::nullopt;
    const qsizetype open = openingBracket(tokens, range.end - 1);
    if (open < range.begin)
        return std::nullopt;
    const Range inside{open + 1, range.end - 1};
    if (open == range.begin)
        return isSymbol(last, u')') ? pathAt(language, tokens, inside, depth + 1) : std::nullopt; // ( … )
    const Token &callee = tokens[open - 1];
    // os.environ['HOME'], ENV['HOME'], $ENV{HOME}
    if (isSymbol(last, u']') || isSymbol(last, u'}'))
        return isEnvironmentTable(language, callee) && isHomeKey(tokens, inside) ? std::optional<QString>(QStringLiteral("~")) : std::nullopt;
    if (callee.kind != Token::Kind::name)
        return std::nullopt;
    const QList<Range> arguments = splitArguments(tokens, inside);
    const QList<Range> positional = positionalArguments(tokens, arguments);
    // What the callee does, read from the call table; a method's receiver is its owner.
    const bool isMethod = open - 1 > range.begin
        && (isSymbol(tokens[open - 2], u'.') || isSymbol(tokens[open - 2], u"->") || isSymbol(tokens[open - 2], u"::"));
    const QString owner = isMethod && tokens[open - 3].kind == Token::Kind::name ? tokens[open - 3].value : QString();
    const CallAction role = pathRoleOf(language, owner, callee.value);
    if (role == CallAction::givesHome)
        return QStringLiteral("~");
    if (role == CallAction::readsEnvironment)
        return !positional.isEmpty() && isHomeKey(tokens, positional.first()) ? std::optional<QString>(QStringLiteral("~"))
                                                                               : std::nullopt;
    if (role == CallAction::givesWorkingFolder)
        return QStringLiteral(".");
    if (role != CallAction::makesPath && role != CallAction::joinsTexts && role != CallAction::extendsPath)
        return std::nullopt;
    // A method of a path value (Path('x').expanduser(), p.joinpath('a')), or a function of a
    // module (os.path.join, File.join, path.resolve).
    std::optional<QString> base;
    if (isMethod) {
        const Range receiver{range.begin, open - 2};
        const Token &end = tokens[receiver.end - 1];
        if (end.kind != Token::Kind::name) {
            base = termOf(language, tokens, receiver, depth + 1);
            if (!base)
                return std::nullopt;
        } else if (role == CallAction::extendsPath || positional.isEmpty()) {
            return std::nullopt; // a method of a variable's path (p.joinpath('a'), p.resolve())
        }
    }
    if (role == CallAction::joinsTexts && base)
        return std::nullopt; // "sep".join(parts): a text, not a path
    return joinedArguments(language, tokens, arguments, base, depth);
}

std::optional<QString> pathAt(Language language, const QList<Token> &tokens, Range range, int depth)
{
    // Parts joined by "+" (and Perl's "."), or by "/" (pathlib): each a term.
    QString path;
    bool first = true;
    bool joinsAsPath = false;
    int brackets = 0;
    qsizetype start = range.begin;
    auto take = [&](qsizetype end) -> bool {
        const std::optional<QString> part = termOf(language, tokens, {start, end}, depth);
        if (!part)
            return false;
        path = first ? *part : (joinsAsPath ? joined(path, *part) : path + *part);
        first = false;
        return true;
    };
    for (qsizetype i = range.begin; i < range.end; ++i) {
        if (isOpening(tokens[i])) {
            ++brackets;
        } else if (isClosing(tokens[i])) {
            --brackets;
        } else if (brackets == 0
                   && (isSymbol(tokens[i], u'+') || (isSymbol(tokens[i], u'/') && language == Language::python)
                       || (isSymbol(tokens[i], u'.') && (language == Language::perl || language == Language::php)))) {
            if (!take(i))
                return std::nullopt;
            joinsAsPath = isSymbol(tokens[i], u'/');
            start = i + 1;
        }
    }
    if (!take(range.end))
        return std::nullopt;
    return path;
}

} // namespace

Tokens tokenize(Language language, QStringView program)
{
    return Tokenizer(language, program).run();
}

qsizetype closingBracket(const QList<Token> &tokens, qsizetype open)
{
    int depth = 0;
    const qsizetype end = qMin(tokens.size(), open + maxExpressionTokens);
    for (qsizetype i = open; i < end; ++i) {
        if (isOpening(tokens[i]))
            ++depth;
        else if (isClosing(tokens[i]) && --depth == 0)
            return i + 1;
    }
    return -1;
}

QList<Range> splitArguments(const QList<Token> &tokens, Range inside)
{
    QList<Range> arguments;
    int depth = 0;
    qsizetype start = inside.begin;
    for (qsizetype i = inside.begin; i < inside.end; ++i) {
        if (isOpening(tokens[i]))
            ++depth;
        else if (isClosing(tokens[i]))
            --depth;
        else if (depth == 0 && (isSymbol(tokens[i], u',') || isSymbol(tokens[i], u';'))) {
            arguments.append({start, i});
            start = i + 1;
        }
    }
    if (start < inside.end)
        arguments.append({start, inside.end});
    return arguments;
}

std::optional<Range> keywordArgument(const QList<Token> &tokens, const QList<Range> &arguments, QLatin1StringView name)
{
    for (const Range &argument : arguments) {
        if (argument.end - argument.begin >= 2 && tokens[argument.begin].kind == Token::Kind::name
            && tokens[argument.begin].value == name
            && (isSymbol(tokens[argument.begin + 1], u'=') || isSymbol(tokens[argument.begin + 1], u':')
                || isSymbol(tokens[argument.begin + 1], u"=>")))
            return Range{argument.begin + 2, argument.end};
        if (argument.end - argument.begin >= 2 && tokens[argument.begin].kind == Token::Kind::text
            && tokens[argument.begin].value == name
            && (isSymbol(tokens[argument.begin + 1], u':') || isSymbol(tokens[argument.begin + 1], u"=>")))
            return Range{argument.begin + 2, argument.end};
    }
    return std::nullopt;
}

QList<Range> positionalArguments(const QList<Token> &tokens, const QList<Range> &arguments)
{
    QList<Range> positional;
    for (const Range &argument : arguments) {
        const bool isKeyword = argument.end - argument.begin >= 2
            && (tokens[argument.begin].kind == Token::Kind::name || tokens[argument.begin].kind == Token::Kind::text)
            && (isSymbol(tokens[argument.begin + 1], u'=') || isSymbol(tokens[argument.begin + 1], u':'));
        if (!isKeyword && !argument.isEmpty())
            positional.append(argument);
    }
    return positional;
}

std::optional<QString> pathOf(Language language, const QList<Token> &tokens, Range range)
{
    return pathAt(language, tokens, range, 0);
}

} // namespace olto::inlineprogram
