#include "agent/riskcheck/ShellCommandReader.h"

#include <QScopeGuard>

namespace olto {

struct ShellCommandReader::WordScan {
    ShellWord word;
    int expansionCount = 0;
    bool hasLiteral = false;
    bool openBracket = false;
    bool openBrace = false;
    bool braceHasList = false; // {a,b} or {1..3}: a brace expansion, not a literal
    bool hasQuote = false;     // a quote or an escape anywhere in the word
    bool isInDoubleQuotes = false; // reading between "…", where ${…} keeps its single quotes
};

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Characters that end an unquoted word.
bool isWordEnd(QChar c)
{
    return isBlank(c) || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'('
        || c == u')';
}

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "NAME=" or "NAME+=": the start of an assignment, whose value may be an array "( … )".
bool isAssignmentPrefix(const QString &text)
{
    if (text.size() < 2 || !isNameStart(text[0]) || !text.endsWith(u'='))
        return false;
    qsizetype end = text.size() - 1;
    if (text[end - 1] == u'+')
        --end;
    for (qsizetype i = 1; i < end; ++i) {
        if (!isNameChar(text[i]))
            return false;
    }
    return end >= 1;
}

// Words that open a compound command or negate one; a `case` after them still opens a case.
bool isLeadingReservedWord(const ShellWord &word)
{
    static const QStringList words = {QStringLiteral("if"), QStringLiteral("then"), QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("while"),
                                      QStringLiteral("until"), QStringLiteral("do"), QStringLiteral("!"), QStringLiteral("{")};
    return !word.isFirstCharQuoted && !word.hasExpansion && words.contains(word.text);
}

} // namespace

ShellScript ShellCommandReader::read(QStringView text)
{
    ShellScript script;
    ShellCommandReader reader(text, script, 0);
    reader.readList(-1, false, 0);
    return script;
}

void ShellCommandReader::markUnreadable()
{
    m_script.isUnreadable = true;
}

void ShellCommandReader::skipBlanks()
{
    while (!atEnd()) {
        if (isBlank(peek()))
            ++m_pos;
        else if (peek() == u'\\' && peek(1) == u'\n')
            m_pos += 2;
        else
            break;
    }
}

int ShellCommandReader::readList(int parentListID, bool closesWithParen, int depth)
{
    if (m_depthOffset + depth > maxNestingDepth) {
        // Too deep to follow: give up on the rest, which is read as unreadable.
        markUnreadable();
        m_pos = m_text.size();
        return -1;
    }
    const int listID = int(m_script.lists.size());
    m_script.lists.append(ShellCommandList{parentListID});

    ShellSimpleCommand command;
    command.listID = listID;
    command.pipelineID = m_script.pipelineCount++;
    bool isInDoubleBrackets = false;
    // The open `case` commands of this list, innermost last, and whether the current clause has
    // its pattern yet (an `esac` in the place of a pattern closes the case).
    enum class CaseState { subject, expectsIn, patterns, body };
    QList<CaseState> cases;
    bool clauseHasPattern = false;
    // How many of the command's first words are reserved words (if, !, { …): kept as the words
    // come, so that a command of many words is read in linear time.
    qsizetype leadingReservedWords = 0;

    auto finishCommand = [&] {
        if (!command.words.isEmpty() || !command.redirects.isEmpty() || !command.subshellListIDs.isEmpty()
            || command.isFunctionDefinition) {
            const int pipelineID = command.pipelineID;
            const int stage = command.stage;
            m_script.commands.append(std::move(command));
            command = ShellSimpleCommand();
            command.listID = listID;
            command.pipelineID = pipelineID;
            command.stage = stage;
        }
        isInDoubleBrackets = false;
        leadingReservedWords = 0;
    };
    auto endPipeline = [&] {
        finishCommand();
        command.pipelineID = m_script.pipelineCount++;
        command.stage = 0;
    };
    auto nextStage = [&] {
        finishCommand();
        ++command.stage;
    };
    auto addOperatorWord = [&](qsizetype length) {
        ShellWord word;
        word.text = m_text.mid(m_pos, length).toString();
        m_pos += length;
        command.words.append(std::move(word));
    };

    while (true) {
        if (atEnd()) {
            if (closesWithParen || !cases.isEmpty())
                markUnreadable();
            endPipeline();
            if (depth == 0 && !m_pendingHereDocuments.isEmpty()) {
                markUnreadable();
                m_pendingHereDocuments.clear();
            }
            return listID;
        }
        const QChar c = peek();
        if (isBlank(c)) {
            ++m_pos;
            continue;
        }
        if (c == u'\\' && peek(1) == u'\n') {
            m_pos += 2;
            continue;
        }
        if (c == u'\n') {
            ++m_pos;
            endPipeline();
            if (!m_pendingHereDocuments.isEmpty())
                readHereDocumentBodies();
            continue;
        }
        if (c == u'#') {
            while (!atEnd() && peek() != u'\n')
                ++m_pos;
            continue;
        }
        if (!cases.isEmpty() && cases.last() == CaseState::patterns) {
            if (c == u'(' || c == u'|') {
                ++m_pos;
                continue;
            }
            if (c == u')') {
                ++m_pos;
                cases.last() = CaseState::body;
                continue;
            }
            const qsizetype start = m_pos;
            WordScan pattern;
            readWord(pattern, listID, depth);
            if (m_pos == start) {
                markUnreadable(); // an operator where a pattern belongs
                ++m_pos;
                continue;
            }
            if (!clauseHasPattern && !pattern.hasQuote && pattern.word.text == u"esac")
                cases.removeLast();
            else
                clauseHasPattern = true;
            continue;
        }
        if (isInDoubleBrackets) {
            // Inside [[ ]] these are comparisons and grouping, not redirections or lists.
            if ((c == u'&' && peek(1) == u'&') || (c == u'|' && peek(1) == u'|')) {
                addOperatorWord(2);
                continue;
            }
            if (c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'!') {
                addOperatorWord(1);
                continue;
            }
        }
        if (c == u';') {
            ++m_pos;
            if (peek() == u';' || peek() == u'&') {
                // ;; ;& ;;& end a clause of a case; anywhere else bash refuses the text.
                const bool isDouble = peek() == u';';
                ++m_pos;
                if (isDouble && peek() == u'&')
                    ++m_pos;
                if (!cases.isEmpty() && cases.last() == CaseState::body) {
                    cases.last() = CaseState::patterns;
                    clauseHasPattern = false;
                } else {
                    markUnreadable();
                }
            }
            endPipeline();
            continue;
        }
        if (c == u'&') {
            if (peek(1) == u'&') {
                m_pos += 2;
                endPipeline();
            } else if (peek(1) == u'>') {
                readRedirect(command, listID, depth);
            } else {
                ++m_pos;
                endPipeline();
            }
            continue;
        }
        if (c == u'|') {
            if (peek(1) == u'|') {
                m_pos += 2;
                endPipeline();
            } else {
                m_pos += peek(1) == u'&' ? 2 : 1;
                nextStage();
            }
            continue;
        }
        if (c == u'(') {
            if (peek(1) == u'(') {
                skipArithmetic(true);
                continue;
            }
            if (!command.words.isEmpty()) {
                // Only "name ( )" may follow a word: a function definition.
                ++m_pos;
                skipBlanks();
                if (peek() == u')') {
                    ++m_pos;
                    command.isFunctionDefinition = true;
                } else {
                    markUnreadable();
                }
                continue;
            }
            ++m_pos;
            const int inner = readList(listID, true, depth + 1);
            if (inner >= 0)
                command.subshellListIDs.append(inner);
            continue;
        }
        if (c == u')') {
            ++m_pos;
            if (closesWithParen) {
                if (!cases.isEmpty())
                    markUnreadable();
                endPipeline();
                return listID;
            }
            markUnreadable();
            continue;
        }
        if ((c == u'<' || c == u'>') && peek(1) != u'(') {
            readRedirect(command, listID, depth);
            continue;
        }

        WordScan scan;
        readWord(scan, listID, depth);
        ShellWord &word = scan.word;
        if (!word.isFirstCharQuoted && !word.hasExpansion && isDigits(word.text) && (peek() == u'<' || peek() == u'>')
            && peek(1) != u'(') {
            readRedirect(command, listID, depth); // the digits name the descriptor
            continue;
        }
        const bool isAtCommandStart = leadingReservedWords == command.words.size();
        const bool isPlain = !scan.hasQuote && !word.hasExpansion;
        if (!cases.isEmpty() && cases.last() == CaseState::subject) {
            cases.last() = CaseState::expectsIn; // the word a case tests: data, not a command
            continue;
        }
        if (!cases.isEmpty() && cases.last() == CaseState::expectsIn) {
            if (isPlain && word.text == u"in") {
                cases.last() = CaseState::patterns;
                clauseHasPattern = false;
            } else {
                markUnreadable();
            }
            continue;
        }
        if (isAtCommandStart && isPlain && word.text == u"case") {
            cases.append(CaseState::subject);
            continue;
        }
        if (isAtCommandStart && isPlain && word.text == u"esac" && !cases.isEmpty()) {
            endPipeline(); // the last clause may end without ;;
            cases.removeLast();
            continue;
        }
        if (isPlain) {
            if (isAtCommandStart && word.text == u"[[")
                isInDoubleBrackets = true;
            else if (isInDoubleBrackets && word.text == u"]]")
                isInDoubleBrackets = false;
        }
        if (isAtCommandStart && isLeadingReservedWord(word))
            ++leadingReservedWords;
        command.words.append(std::move(word));
    }
}

void ShellCommandReader::readRedirect(ShellSimpleCommand &command, int listID, int depth)
{
    ShellRedirect redirect;
    bool mayDuplicate = false;
    bool isHereDocument = false;
    bool stripsTabs = false;
    if (peek() == u'&') { // &> and &>>
        const bool appends = peek(2) == u'>';
        redirect.kind = appends ? ShellRedirect::Kind::append : ShellRedirect::Kind::replace;
        m_pos += appends ? 3 : 2;
    } else if (peek() == u'<') {
        if (peek(1) == u'<' && peek(2) == u'<') {
            redirect.kind = ShellRedirect::Kind::hereString;
            m_pos += 3;
        } else if (peek(1) == u'<') {
            redirect.kind = ShellRedirect::Kind::hereDocument;
            isHereDocument = true;
            stripsTabs = peek(2) == u'-';
            m_pos += stripsTabs ? 3 : 2;
        } else if (peek(1) == u'&') {
            redirect.kind = ShellRedirect::Kind::duplicate;
            redirect.readsInput = true;
            m_pos += 2;
        } else {
            redirect.kind = ShellRedirect::Kind::input;
            redirect.writesInPlace = peek(1) == u'>';
            m_pos += redirect.writesInPlace ? 2 : 1;
        }
    } else { // '>'
        if (peek(1) == u'>') {
            redirect.kind = ShellRedirect::Kind::append;
            m_pos += 2;
        } else if (peek(1) == u'&') {
            redirect.kind = ShellRedirect::Kind::replace;
            mayDuplicate = true;
            m_pos += 2;
        } else {
            redirect.kind = ShellRedirect::Kind::replace;
            m_pos += peek(1) == u'|' ? 2 : 1;
        }
    }
    skipBlanks();
    if (atEnd() || (isWordEnd(peek()) && !((peek() == u'<' || peek() == u'>') && peek(1) == u'('))) {
        markUnreadable(); // a redirection without its target
        return;
    }
    WordScan scan;
    readWord(scan, listID, depth);
    redirect.target = std::move(scan.word);
    if (mayDuplicate && !redirect.target.hasExpansion
        && (isDigits(redirect.target.text) || redirect.target.text == u"-"
            || (redirect.target.text.endsWith(u'-') && isDigits(redirect.target.text.chopped(1)))))
        redirect.kind = ShellRedirect::Kind::duplicate;
    if (isHereDocument) {
        redirect.hereDocumentIndex = int(m_script.hereDocumentBodies.size());
        m_script.hereDocumentBodies.append(QString());
        m_pendingHereDocuments.append(
            PendingHereDocument{redirect.target.text, stripsTabs, !scan.hasQuote, redirect.hereDocumentIndex});
    }
    command.redirects.append(std::move(redirect));
}

void ShellCommandReader::readWord(WordScan &scan, int listID, int depth)
{
    ShellWord &word = scan.word;
    if ((peek() == u'<' || peek() == u'>') && peek(1) == u'(') {
        const bool isOutput = peek() == u'>';
        m_pos += 2;
        const int inner = readList(listID, true, depth + 1);
        if (inner >= 0) {
            word.innerListIDs.append(inner);
            m_script.lists[inner].isOutputSubstitution = isOutput;
        }
        word.text = QStringLiteral("<(…)");
        word.hasExpansion = true;
        word.isOnlyExpansion = true;
        word.isProcessSubstitution = true;
        return;
    }
    bool isFirst = true;
    while (!atEnd()) {
        const QChar c = peek();
        if (c == u'(' && !word.hasExpansion && isAssignmentPrefix(word.text)) {
            skipBalancedParens(); // an array value
            word.text += QStringLiteral("(…)");
            continue;
        }
        if (isWordEnd(c))
            break;
        if (c == u'\\') {
            if (peek(1) == u'\n') {
                m_pos += 2;
                continue;
            }
            if (isFirst)
                word.isFirstCharQuoted = true;
            scan.hasQuote = true;
            if (m_pos + 1 < m_text.size())
                word.text += peek(1);
            m_pos += 2;
            scan.hasLiteral = true;
        } else if (c == u'\'') {
            if (isFirst)
                word.isFirstCharQuoted = true;
            scan.hasQuote = true;
            ++m_pos;
            // The quoted text is taken whole, not character by character.
            const qsizetype close = m_text.indexOf(u'\'', m_pos);
            const qsizetype end = close < 0 ? m_text.size() : close;
            word.text += m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            if (atEnd())
                markUnreadable();
            else
                ++m_pos;
            scan.hasLiteral = true;
        } else if (c == u'"') {
            if (isFirst)
                word.isFirstCharQuoted = true;
            scan.hasQuote = true;
            ++m_pos;
            readDoubleQuoted(scan, listID, depth);
        } else if (c == u'$' && peek(1) == u'\'') {
            if (isFirst)
                word.isFirstCharQuoted = true;
            scan.hasQuote = true;
            m_pos += 2;
            readAnsiCQuoted(scan);
        } else if (c == u'$' && peek(1) == u'"') {
            if (isFirst)
                word.isFirstCharQuoted = true;
            scan.hasQuote = true;
            m_pos += 2;
            readDoubleQuoted(scan, listID, depth);
        } else if (c == u'$') {
            readDollar(scan, listID, depth);
        } else if (c == u'`') {
            readBackticks(scan, listID, depth);
        } else {
            if (c == u'*' || c == u'?')
                word.hasPattern = true;
            else if (c == u'[')
                scan.openBracket = true;
            else if (c == u']' && scan.openBracket)
                word.hasPattern = true;
            else if (c == u'{')
                scan.openBrace = true;
            else if ((c == u',' || (c == u'.' && peek(1) == u'.')) && scan.openBrace)
                scan.braceHasList = true;
            else if (c == u'}' && scan.braceHasList)
                word.hasPattern = true;
            word.text += c;
            ++m_pos;
            scan.hasLiteral = true;
        }
        isFirst = false;
    }
    word.isOnlyExpansion = scan.expansionCount > 0 && !scan.hasLiteral;
}

namespace {

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

void ShellCommandReader::readAnsiCQuoted(WordScan &scan)
{
    // Decoded as bash does, so that an escaped program name reads as the program it spells.
    ShellWord &word = scan.word;
    scan.hasLiteral = true;
    QByteArray bytes; // \x and octal escapes give bytes, which together may spell UTF-8
    auto flushBytes = [&] {
        if (!bytes.isEmpty()) {
            word.text += QString::fromUtf8(bytes);
            bytes.clear();
        }
    };
    auto addCode = [&](char32_t code) {
        flushBytes();
        if (code == 0) {
            word.isUnresolved = true;
            return;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            word.isUnresolved = true;
            return;
        }
        word.text += QString::fromUcs4(&code, 1);
    };
    auto addByte = [&](int value) {
        if (value == 0)
            word.isUnresolved = true;
        else
            bytes.append(char(value));
    };
    while (true) {
        if (atEnd()) {
            flushBytes();
            markUnreadable();
            return;
        }
        const QChar c = peek();
        if (c == u'\'') {
            ++m_pos;
            flushBytes();
            return;
        }
        if (c != u'\\' || m_pos + 1 >= m_text.size()) {
            flushBytes();
            word.text += c;
            ++m_pos;
            continue;
        }
        const QChar e = peek(1);
        m_pos += 2;
        switch (e.unicode()) {
        case u'a': addCode(7); break;
        case u'b': addCode(8); break;
        case u'e':
        case u'E': addCode(27); break;
        case u'f': addCode(12); break;
        case u'n': addCode(10); break;
        case u'r': addCode(13); break;
        case u't': addCode(9); break;
        case u'v': addCode(11); break;
        case u'\\': addCode(u'\\'); break;
        case u'\'': addCode(u'\''); break;
        case u'"': addCode(u'"'); break;
        case u'?': addCode(u'?'); break;
        case u'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && hexValue(peek()) >= 0) {
                value = value * 16 + hexValue(peek());
                ++m_pos;
                ++digits;
            }
            if (digits == 0) {
                flushBytes();
                word.text += QStringLiteral("\\x");
            } else {
                addByte(value);
            }
            break;
        }
        case u'u':
        case u'U': {
            const int maxDigits = e == u'u' ? 4 : 8;
            char32_t value = 0;
            int digits = 0;
            while (digits < maxDigits && hexValue(peek()) >= 0) {
                value = value * 16 + char32_t(hexValue(peek()));
                ++m_pos;
                ++digits;
            }
            if (digits == 0) {
                flushBytes();
                word.text += u'\\';
                word.text += e;
            } else {
                addCode(value);
            }
            break;
        }
        case u'c': {
            // A control character: the letter's low five bits (\c? is DEL).
            if (atEnd()) {
                flushBytes();
                word.text += QStringLiteral("\\c");
                break;
            }
            const QChar letter = peek();
            ++m_pos;
            if (letter == u'?')
                addCode(127);
            else
                addCode(letter.unicode() & 0x1f);
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                int value = e.unicode() - u'0';
                int digits = 1;
                while (digits < 3 && peek() >= u'0' && peek() <= u'7') {
                    value = value * 8 + (peek().unicode() - u'0');
                    ++m_pos;
                    ++digits;
                }
                addByte(value & 0xff);
            } else {
                // An unknown escape keeps its backslash.
                flushBytes();
                word.text += u'\\';
                word.text += e;
            }
        }
    }
}

void ShellCommandReader::readDoubleQuoted(WordScan &scan, int listID, int depth)
{
    ShellWord &word = scan.word;
    const bool wasInDoubleQuotes = std::exchange(scan.isInDoubleQuotes, true);
    const auto restore = qScopeGuard([&scan, wasInDoubleQuotes] { scan.isInDoubleQuotes = wasInDoubleQuotes; });
    bool isEmpty = true;
    while (true) {
        if (atEnd()) {
            markUnreadable();
            return;
        }
        const QChar c = peek();
        if (c == u'"') {
            ++m_pos;
            if (isEmpty)
                scan.hasLiteral = true; // "" is an empty word, not nothing
            return;
        }
        isEmpty = false;
        if (c == u'\\') {
            const QChar next = peek(1);
            if (next == u'\n') {
                m_pos += 2;
            } else if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                word.text += next;
                m_pos += 2;
                scan.hasLiteral = true;
            } else {
                word.text += c;
                ++m_pos;
                scan.hasLiteral = true;
            }
        } else if (c == u'$') {
            readDollar(scan, listID, depth);
        } else if (c == u'`') {
            readBackticks(scan, listID, depth);
        } else {
            word.text += c;
            ++m_pos;
            scan.hasLiteral = true;
        }
    }
}

void ShellCommandReader::readDollar(WordScan &scan, int listID, int depth)
{
    ShellWord &word = scan.word;
    const QChar next = peek(1);
    if (next == u'(') {
        ++m_pos;
        if (peek(1) == u'(') {
            skipArithmetic(false);
            word.text += QStringLiteral("$((…))");
        } else {
            ++m_pos;
            const int inner = readList(listID, true, depth + 1);
            if (inner >= 0)
                word.innerListIDs.append(inner);
            word.text += QStringLiteral("$(…)");
        }
    } else if (next == u'{') {
        readBracedParameter(scan, listID, depth);
    } else if (isNameStart(next)) {
        const qsizetype start = m_pos;
        m_pos += 2;
        while (!atEnd() && isNameChar(peek()))
            ++m_pos;
        word.text += m_text.mid(start, m_pos - start);
    } else if ((next >= u'0' && next <= u'9') || next == u'@' || next == u'*' || next == u'#' || next == u'?'
               || next == u'$' || next == u'!' || next == u'-') {
        word.text += m_text.mid(m_pos, 2);
        m_pos += 2;
    } else {
        word.text += u'$'; // a lone dollar is itself
        ++m_pos;
        scan.hasLiteral = true;
        return;
    }
    word.hasExpansion = true;
    ++scan.expansionCount;
}

void ShellCommandReader::readBracedParameter(WordScan &scan, int listID, int depth)
{
    if (m_depthOffset + depth > maxNestingDepth) {
        markUnreadable();
        m_pos = m_text.size();
        return;
    }
    ShellWord &word = scan.word;
    word.text += QStringLiteral("${");
    m_pos += 2;
    int open = 1;
    while (true) {
        if (atEnd()) {
            markUnreadable();
            return;
        }
        const QChar c = peek();
        if (c == u'}') {
            word.text += c;
            ++m_pos;
            if (--open == 0)
                return;
        } else if (c == u'{') {
            word.text += c;
            ++m_pos;
            ++open;
        } else if (c == u'\\') {
            word.text += m_text.mid(m_pos, 2);
            m_pos += 2;
        } else if (c == u'"') {
            ++m_pos;
            readDoubleQuoted(scan, listID, depth + 1);
        } else if (c == u'\'' && scan.isInDoubleQuotes) {
            // "${x:-'…'}": bash keeps these quotes as characters and expands what they hold.
            word.text += c;
            ++m_pos;
        } else if (c == u'\'') {
            ++m_pos;
            while (!atEnd() && peek() != u'\'')
                word.text += m_text[m_pos++];
            if (atEnd())
                markUnreadable();
            else
                ++m_pos;
        } else if (c == u'$') {
            const int before = scan.expansionCount;
            readDollar(scan, listID, depth + 1);
            scan.expansionCount = before;
        } else if (c == u'`') {
            const int before = scan.expansionCount;
            readBackticks(scan, listID, depth + 1);
            scan.expansionCount = before;
        } else {
            word.text += c;
            ++m_pos;
        }
    }
}

void ShellCommandReader::readBackticks(WordScan &scan, int listID, int depth)
{
    ShellWord &word = scan.word;
    ++m_pos;
    QString inner;
    while (true) {
        if (atEnd()) {
            markUnreadable();
            return;
        }
        const QChar c = peek();
        if (c == u'`') {
            ++m_pos;
            break;
        }
        if (c == u'\\' && (peek(1) == u'`' || peek(1) == u'\\' || peek(1) == u'$')) {
            inner += peek(1);
            m_pos += 2;
        } else {
            inner += c;
            ++m_pos;
        }
    }
    // The text between backticks is a command text of its own, read once more one level deeper.
    ShellCommandReader innerReader(inner, m_script, m_depthOffset + depth + 1);
    const int innerID = innerReader.readList(listID, false, 0);
    if (!innerReader.m_pendingHereDocuments.isEmpty())
        markUnreadable();
    if (innerID >= 0)
        word.innerListIDs.append(innerID);
    word.text += QStringLiteral("`…`");
    word.hasExpansion = true;
    ++scan.expansionCount;
}

void ShellCommandReader::skipArithmetic(bool isCommand)
{
    // At "((": the expression ends where the parentheses balance again. bash runs substitutions
    // inside it, and reads "((cmd) )" as a subshell in a subshell (or a substitution): neither is
    // followed here, so both leave the text unreadable. The command form evaluates a parameter's
    // value as an expression too, where `a[$(cmd)]` runs cmd, so a ${…} there is not followed
    // either.
    m_pos += 2;
    int open = 2;
    while (!atEnd()) {
        const QChar c = peek();
        ++m_pos;
        if (c == u'(') {
            ++open;
        } else if (c == u')') {
            --open;
            if (open == 1 && peek() != u')')
                markUnreadable();
            if (open == 0)
                return;
        } else if (c == u'\\') {
            ++m_pos;
        } else if ((c == u'$' && peek() == u'(' && peek(1) != u'(') || c == u'`') {
            markUnreadable();
        } else if (isCommand && c == u'$' && peek() == u'{') {
            markUnreadable();
        }
    }
    markUnreadable();
}

void ShellCommandReader::skipBalancedParens()
{
    ++m_pos;
    int open = 1;
    while (!atEnd()) {
        const QChar c = peek();
        ++m_pos;
        if (c == u'(') {
            ++open;
        } else if (c == u')') {
            if (--open == 0)
                return;
        } else if (c == u'\\') {
            ++m_pos;
        } else if ((c == u'$' && peek() == u'(') || c == u'`' || ((c == u'<' || c == u'>') && peek() == u'(')) {
            markUnreadable(); // a substitution in an array value is not followed
        } else if (c == u'\'' || c == u'"') {
            while (!atEnd() && peek() != c) {
                if (c == u'"' && peek() == u'\\')
                    ++m_pos;
                else if (c == u'"' && ((peek() == u'$' && peek(1) == u'(') || peek() == u'`'))
                    markUnreadable();
                ++m_pos;
            }
            if (atEnd())
                break;
            ++m_pos;
        }
    }
    markUnreadable();
}

void ShellCommandReader::readHereDocumentBodies()
{
    const QList<PendingHereDocument> pending = std::exchange(m_pendingHereDocuments, {});
    for (const PendingHereDocument &document : pending) {
        QString body;
        while (true) {
            if (atEnd()) {
                markUnreadable(); // the body never ends
                return;
            }
            qsizetype start = m_pos;
            while (!atEnd() && peek() != u'\n')
                ++m_pos;
            QStringView line = m_text.mid(start, m_pos - start);
            const bool hasLineEnd = !atEnd();
            if (hasLineEnd)
                ++m_pos;
            if (document.stripsTabs) {
                while (line.startsWith(u'\t'))
                    line = line.mid(1);
            }
            if (line == document.delimiter)
                break;
            if (!hasLineEnd) {
                markUnreadable();
                return;
            }
            // bash runs the substitutions of an expanded body; they are not read here.
            if (document.expands && (line.contains(u"$(") || line.contains(u'`')))
                markUnreadable();
            body += line;
            body += u'\n';
        }
        m_script.hereDocumentBodies[document.index] = body;
    }
}

} // namespace olto
