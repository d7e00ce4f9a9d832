#pragma once

#include <QStringList>
#include <QStringView>

namespace olto {

// What a sed script does beyond editing the text that flows through it.
struct SedScript {
    // The files its `w` and `W` commands and the `w` flag of `s` write, named as sed opens them:
    // the rest of the line, blanks inside and at the end kept, with no tilde or variable expanded.
    // sed opens (and empties) every one of them before it reads any input, so each counts
    // whether or not its command is ever reached.
    QStringList writtenFiles;
    // The `e` command or the `e` flag of `s`: text run as a shell command.
    bool runsCommands = false;
    // Each `s` command as written: its regex, its replacement (escapes kept) and whether an
    // address limits the lines it acts on.
    struct Substitution {
        QString pattern;
        QString replacement;
        bool hasAddress = false;
    };
    QList<Substitution> substitutions;
    // Something here is not read the way GNU sed reads it (a command it does not know, an
    // unterminated regex, `s` or `y`), so what the rest does cannot be told. What was found up to
    // there is kept.
    bool isUnreadable = false;
};

// Reads a GNU sed script the way sed parses it, without running anything: addresses (numbers,
// first~step, $, /regex/ and \cregexc with their I and M flags, ranges with +N and ~N, !),
// blocks, `;` and line ends between commands, the delimiters and escapes of `s` and `y`, bracket
// expressions in regexes (a delimiter inside [ ] does not end the regex), labels, and the text of
// `a`, `i` and `c` up to an unescaped line end. Scripts given in several pieces (-e, -f) are read
// as sed reads them: joined with line ends. Each character is looked at a bounded number of
// times, so a script of any length is read in linear time.
class SedScriptReader {
public:
    static SedScript read(QStringView script);

private:
    explicit SedScriptReader(QStringView script) : m_text(script) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void skipBlanks();
    void skipToLineEnd();
    QString restOfLine();
    // Each returns false where sed would stop with an error.
    bool readAddress();
    bool readDelimited(QChar delimiter, bool isRegex);
    bool skipBracketExpression();
    bool readWrittenFile();
    bool readSubstitution();
    void readLabel();
    void readText();
    bool readCommand();

    QStringView m_text;
    qsizetype m_pos = 0;
    bool m_hasAddress = false; // the command being read has an address
    SedScript m_script;
};

} // namespace olto
