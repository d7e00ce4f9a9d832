#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace olto {

// One word of a simple command as the shell would see it before expanding it: quotes removed and
// escapes resolved; parameter, command and arithmetic expansions are kept as written.
struct ShellWord {
    QString text;
    bool isFirstCharQuoted = false; // the word opens with a quote or an escape
    bool hasExpansion = false;      // $name, ${…}, $( ), backticks, $(( )) or a process substitution
    bool isOnlyExpansion = false;   // the word is one expansion and nothing else ("$@", $cmd, $(…))
    bool isProcessSubstitution = false;
    // An unquoted pattern the shell would expand against file names or braces: * ? [ … ] or
    // { … }. The text then names no single program or file.
    bool hasPattern = false;
    // A $'…' escape whose character cannot stand in a word (a NUL ends the word there).
    bool isUnresolved = false;
    QList<int> innerListIDs; // the command lists of the substitutions inside this word
};

// An input or output redirection of a command, group or subshell.
struct ShellRedirect {
    enum class Kind {
        input,       // <, <>, <&
        replace,     // >, >|, n>, &>, >&file: replaces the target's contents
        append,      // >>, n>>, &>>
        duplicate,   // n>&m, >&-: another descriptor, no file
        hereString,  // <<<
        hereDocument // << and <<-: the body is data
    };
    Kind kind = Kind::input;
    ShellWord target;
    bool readsInput = false;   // <&N: the command reads what another descriptor holds
    bool writesInPlace = false; // <>: opened for writing too, over what it holds, without emptying it
    int hereDocumentIndex = -1; // into `ShellScript::hereDocumentBodies`
};

// A simple command: its words and redirections, where it sits among pipelines and which command
// list (the whole text, or one substitution or subshell) holds it. A subshell "( … )" is a command
// without words whose `subshellListIDs` names the list inside.
struct ShellSimpleCommand {
    QList<ShellWord> words;
    QList<ShellRedirect> redirects;
    QList<int> subshellListIDs;
    int listID = 0;
    int pipelineID = 0; // unique over the whole text
    int stage = 0;      // 0 for the first command of a pipeline
    bool isFunctionDefinition = false; // name ( ) …
};

struct ShellCommandList {
    int parentListID = -1; // -1 for the whole text
    bool isOutputSubstitution = false; // >( … ): its commands read what the outer command writes
};

// What the reader found in a command text. Commands are in the order in which they end, so a
// substitution's commands come before the command that holds it.
struct ShellScript {
    QList<ShellSimpleCommand> commands;
    QList<ShellCommandList> lists;
    // The bodies of the here-documents, in the order of their redirections.
    QStringList hereDocumentBodies;
    // The text could not be read the way the shell would: an unterminated quote, backtick, $(, <(,
    // `case` or here-document, unbalanced parentheses, nesting deeper than the bound, or a
    // substitution where bash's reading is not followed (inside arithmetic, an array value or an
    // expanded here-document body).
    bool isUnreadable = false;
    int pipelineCount = 0;
};

} // namespace olto

// Plain aggregates of implicitly shared members: moved in memory as they are.
Q_DECLARE_TYPEINFO(olto::ShellWord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(olto::ShellRedirect, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(olto::ShellSimpleCommand, Q_RELOCATABLE_TYPE);

namespace olto {

// Reads a shell command text into its simple commands without running anything. Splits on ; && ||
// | |& & and line ends, ( ) and { }; follows '…', "…", $'…' (decoded as bash decodes it, so an
// escaped program name reads as the program), backslashes, comments and line
// continuations; descends into $( ), backticks (also inside "…"), <( ) and >( ); skips $(( )) and
// (( )) as arithmetic, `case … esac` patterns as patterns, and keeps here-document bodies as
// text. Each character is looked at once (the
// text of a backtick substitution once more per level of nesting), and nesting is bounded, so any
// input, however long or hostile, is read in linear time and bounded stack.
class ShellCommandReader {
public:
    static constexpr int maxNestingDepth = 48;

    static ShellScript read(QStringView text);

private:
    struct WordScan;
    struct PendingHereDocument {
        QString delimiter;
        bool stripsTabs = false;
        bool expands = false; // an unquoted delimiter: bash expands the body
        int index = -1;
    };

    ShellCommandReader(QStringView text, ShellScript &script, int depthOffset)
        : m_text(text), m_script(script), m_depthOffset(depthOffset)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar();
    }
    void markUnreadable();

    // Reads commands until the end of the text, or until `)` when `closesWithParen`. Returns the
    // id of the new list.
    int readList(int parentListID, bool closesWithParen, int depth);
    void readWord(WordScan &scan, int listID, int depth);
    void readRedirect(ShellSimpleCommand &command, int listID, int depth);
    void readDoubleQuoted(WordScan &scan, int listID, int depth);
    void readAnsiCQuoted(WordScan &scan);
    void readDollar(WordScan &scan, int listID, int depth);
    void readBackticks(WordScan &scan, int listID, int depth);
    void readBracedParameter(WordScan &scan, int listID, int depth);
    void skipArithmetic(bool isCommand);
    void skipBalancedParens();
    void skipBlanks();
    void readHereDocumentBodies();

    QStringView m_text;
    ShellScript &m_script;
    qsizetype m_pos = 0;
    int m_depthOffset = 0;
    QList<PendingHereDocument> m_pendingHereDocuments;
};

} // namespace olto
