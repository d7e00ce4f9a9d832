#include "agent/riskcheck/SedScriptReader.h"

namespace olto {

namespace {

bool isSedBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isSedDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What sed skips between commands.
bool isSedSeparator(QChar c)
{
    return c == u';' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

SedScript SedScriptReader::read(QStringView script)
{
    SedScriptReader reader(script);
    while (!reader.atEnd()) {
        if (!reader.readCommand()) {
            reader.m_script.isUnreadable = true;
            break;
        }
    }
    return reader.m_script;
}

void SedScriptReader::skipBlanks()
{
    while (!atEnd() && isSedBlank(m_text[m_pos]))
        ++m_pos;
}

void SedScriptReader::skipToLineEnd()
{
    while (!atEnd() && m_text[m_pos] != u'\n')
        ++m_pos;
}

QString SedScriptReader::restOfLine()
{
    const qsizetype start = m_pos;
    skipToLineEnd();
    return m_text.mid(start, m_pos - start).toString();
}

bool SedScriptReader::readAddress()
{
    const QChar c = peek();
    if (isSedDigit(c)) {
        while (isSedDigit(peek()))
            ++m_pos;
        if (peek() == u'~') { // first~step
            ++m_pos;
            while (isSedDigit(peek()))
                ++m_pos;
        }
        return true;
    }
    if (c == u'$') {
        ++m_pos;
        return true;
    }
    QChar delimiter;
    if (c == u'/') {
        delimiter = c;
        ++m_pos;
    } else if (c == u'\\') {
        ++m_pos;
        if (atEnd() || peek() == u'\n' || peek() == u'\\')
            return false;
        delimiter = m_text[m_pos++];
    } else {
        return true; // no address
    }
    if (!readDelimited(delimiter, true))
        return false;
    while (peek() == u'I' || peek() == u'M')
        ++m_pos;
    return true;
}

// From just past the opening delimiter to just past the closing one. A regex can hold bracket
// expressions; the replacement of `s` and both sides of `y` cannot.
bool SedScriptReader::readDelimited(QChar delimiter, bool isRegex)
{
    while (!atEnd()) {
        const QChar c = m_text[m_pos];
        if (c == delimiter) {
            ++m_pos;
            return true;
        }
        if (c == u'\n')
            return false;
        if (c == u'\\')
            m_pos += 2;
        else if (c == u'[' && isRegex) {
            if (!skipBracketExpression())
                return false;
        } else
            ++m_pos;
    }
    return false;
}

// [ … ]: a ] right after the opening [ or [^ belongs to the set, a backslash is itself, and
// [:class:], [.sym.] and [=eq=] run to their own closing pair.
bool SedScriptReader::skipBracketExpression()
{
    ++m_pos;
    if (peek() == u'^')
        ++m_pos;
    if (peek() == u']')
        ++m_pos;
    while (!atEnd()) {
        const QChar c = m_text[m_pos];
        if (c == u']') {
            ++m_pos;
            return true;
        }
        if (c == u'\n')
            return false;
        const QChar next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : QChar();
        if (c == u'[' && (next == u':' || next == u'.' || next == u'=')) {
            m_pos += 2;
            while (m_pos + 1 < m_text.size() && !(m_text[m_pos] == next && m_text[m_pos + 1] == u']')) {
                if (m_text[m_pos] == u'\n')
                    return false;
                ++m_pos;
            }
            if (m_pos + 1 >= m_text.size())
                return false;
            m_pos += 2;
            continue;
        }
        ++m_pos;
    }
    return false;
}

bool SedScriptReader::readWrittenFile()
{
    skipBlanks();
    const QString name = restOfLine();
    if (name.isEmpty())
        return false; // sed refuses a w without a name
    m_script.writtenFiles.append(name);
    return true;
}

bool SedScriptReader::readSubstitution()
{
    if (atEnd())
        return false;
    const QChar delimiter = m_text[m_pos++];
    const qsizetype patternStart = m_pos;
    if (delimiter == u'\n' || delimiter == u'\\' || !readDelimited(delimiter, true))
        return false;
    const qsizetype replacementStart = m_pos;
    if (!readDelimited(delimiter, false))
        return false;
    m_script.substitutions.append({m_text.mid(patternStart, replacementStart - 1 - patternStart).toString(),
                                   m_text.mid(replacementStart, m_pos - 1 - replacementStart).toString(),
                                   m_hasAddress});
    // Flags, blanks between them allowed; w takes the rest of the line as its file.
    while (!atEnd()) {
        const QChar c = m_text[m_pos];
        if (c == u'w') {
            ++m_pos;
            return readWrittenFile();
        }
        if (c == u'e')
            m_script.runsCommands = true;
        else if (!isSedBlank(c) && !isSedDigit(c) && !QStringView(u"gpiImM").contains(c))
            break;
        ++m_pos;
    }
    return true;
}

// A label of :, b, t and T (and v's version) ends at a blank, ;, }, # or the line end.
void SedScriptReader::readLabel()
{
    skipBlanks();
    while (!atEnd() && !isSedSeparator(m_text[m_pos]) && m_text[m_pos] != u'}' && m_text[m_pos] != u'#')
        ++m_pos;
}

// The text of a, i and c. "a\" takes the character after it as the text's first, as it is (a
// line end: the text starts on the next line); after that a backslash escapes the next
// character, so an escaped line end carries the text on to the next line.
void SedScriptReader::readText()
{
    skipBlanks();
    if (peek() == u'\\')
        m_pos += 2;
    while (!atEnd() && m_text[m_pos] != u'\n')
        m_pos += m_text[m_pos] == u'\\' ? 2 : 1;
}

bool SedScriptReader::readCommand()
{
    if (isSedSeparator(peek())) {
        ++m_pos;
        return true;
    }
    const qsizetype commandStart = m_pos;
    if (!readAddress())
        return false;
    m_hasAddress = m_pos != commandStart;
    skipBlanks();
    if (peek() == u',') {
        ++m_pos;
        skipBlanks();
        const QChar c = peek();
        if (c == u'+' || c == u'~') { // addr,+N and addr,~N
            ++m_pos;
            if (!isSedDigit(peek()))
                return false;
            while (isSedDigit(peek()))
                ++m_pos;
        } else if (!isSedDigit(c) && c != u'$' && c != u'/' && c != u'\\') {
            return false;
        } else if (!readAddress()) {
            return false;
        }
        skipBlanks();
    }
    while (peek() == u'!') {
        ++m_pos;
        skipBlanks();
    }
    if (atEnd())
        return false; // an address without a command
    const QChar command = m_text[m_pos++];
    switch (command.unicode()) {
    case u'{': case u'}': case u'=': case u'd': case u'D': case u'g': case u'G': case u'h': case u'H':
    case u'n': case u'N': case u'p': case u'P': case u'x': case u'z': case u'F':
        return true;
    case u'l': case u'L': case u'q': case u'Q':
        skipBlanks();
        while (isSedDigit(peek()))
            ++m_pos;
        return true;
    case u':': case u'b': case u't': case u'T': case u'v':
        readLabel();
        return true;
    case u'a': case u'i': case u'c':
        readText();
        return true;
    case u'#': case u'r': case u'R':
        skipToLineEnd(); // a comment, or the file read in
        return true;
    case u'e':
        m_script.runsCommands = true;
        skipToLineEnd();
        return true;
    case u'w': case u'W':
        return readWrittenFile();
    case u's':
        return readSubstitution();
    case u'y': {
        if (atEnd())
            return false;
        const QChar delimiter = m_text[m_pos++];
        return delimiter != u'\n' && delimiter != u'\\' && readDelimited(delimiter, false)
            && readDelimited(delimiter, false);
    }
    default:
        return false; // not one of sed's commands
    }
}

} // namespace olto
