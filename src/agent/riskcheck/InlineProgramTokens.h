#pragma once

// The tokens of an interpreter's program text, and the paths its expressions spell. Internal to
// the inline program check.

#include "agent/riskcheck/InlineProgramUses.h"
#include "agent/riskcheck/ProgramLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto::inlineprogram {

using Language = ProgramLanguage;

struct Token {
    enum class Kind {
        name,    // an identifier, with Perl's and PHP's sigil ("$ENV")
        text,    // a quoted text; `value` is what it holds
        command, // a backquoted text in Perl, Ruby or PHP: a shell command
        number,
        symbol,  // one character, or "::", "->", "=>", "==", "!=", "<=", ">=", "**", "//"
        regex,   // a regular expression literal, skipped
    };
    Kind kind = Kind::symbol;
    QString value;
    // A text with no interpolation in it (an f-string's {…}, a template's ${…}, Perl's "$x" …),
    // apart from a leading home folder, which `value` then shows as "~".
    bool isPlain = true;
    bool holdsCode = false; // a text whose words look like code rather than data ("(" or ";")
    // The code its interpolations run when the text is made (f"{…}", `${…}`, "#{…}", "@{[…]}"),
    // read as the program's own.
    QStringList interpolatedCode;
};

// Each character is looked at once. `isComplete` is false when the text ends inside a quote or
// a comment: then nothing about it can be read with confidence.
struct Tokens {
    QList<Token> list;
    bool isComplete = true;
};

Tokens tokenize(Language language, QStringView program);

// How far an expression, a call's arguments or a chain of names is followed, in tokens: far past
// what a path or a command is written with, and short enough that a program of many calls is
// still read in linear time. Past it the expression is not read (and what it does is not placed).
constexpr qsizetype maxExpressionTokens = 256;

// The index just past the bracket that closes the one at `open`, or -1 (also when it closes
// more than `maxExpressionTokens` later).
qsizetype closingBracket(const QList<Token> &tokens, qsizetype open);

// Top-level parts of [begin, end) split at commas: a call's arguments.
struct Range {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool isEmpty() const { return begin >= end; }
};
QList<Range> splitArguments(const QList<Token> &tokens, Range inside);

// The keyword argument `name=…` (Python) or the object key `name: …` (JavaScript) among them.
std::optional<Range> keywordArgument(const QList<Token> &tokens, const QList<Range> &arguments, QLatin1StringView name);
QList<Range> positionalArguments(const QList<Token> &tokens, const QList<Range> &arguments);

// The path an expression spells, when it is made of texts, the home folder (Path.home(),
// os.homedir(), $ENV{HOME} …) and joins (os.path.join, Path / "x", +, File.join …): "~/…",
// "/…" or relative. None when anything in it is made while running.
std::optional<QString> pathOf(Language language, const QList<Token> &tokens, Range range);

} // namespace olto::inlineprogram
