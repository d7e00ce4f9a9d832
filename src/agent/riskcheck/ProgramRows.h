#pragma once

#include <QtGlobal>
#include <span>

namespace olto {

// The rows of the program table, as text read once when the table is built (ProgramTable.cpp).
// One line says one thing, so a change to one use is a change to one line. Lines start with a
// keyword; the lines of a block are indented by four blanks; "#" starts a comment line.
//
//   program NAMES      a program, or several names of one program; its lines follow
//       also NAMES     more names of the same program, where one line would be too long
//       powers POWERS  what it may do through its arguments: write delete run net later system
//                      cmd (runs its operands as a command), shell, lang:<language> for an
//                      interpreter, rules (every use is read by a rule), optsfirst (options stop
//                      at the first operand), @file (reads more arguments from "@FILE"), strict
//                      (only reads and prints: every block is read so), nooperands (any operand
//                      asks, as setxkbmap's layout does), chain (a later word that could name one
//                      of its commands starts the next, as xdotool's do), chain; (a ";" word ends
//                      one command and starts the next, as tmux's "\;" does), optsknown (a word
//                      its block does not list is an operand, as echo reads "-x"), desktop
//                      (reaches the X server and the session bus from the contained shell),
//                      net:SUBS (net, but only through those subcommands: "net:fetch,pull"; for
//                      an interpreter, the modules it runs with -m). A
//                      power ending in "?" ("write?") is one it has only through uses its block
//                      does not list, so every such use asks. No powers line: it only reads and
//                      prints.
//       does EFFECTS   what every use of it does that a rule asks about ("secret", as below);
//                      "does EFFECTS unless OPTIONS": every use that names none of those options;
//                      "does EFFECTS with OPTIONS": only the uses that name one of them; an
//                      option there written "-t=TARGETS" counts only with that value
//       why TEXT       why it may run unasked (several why lines are one text)
//       OPTION         one option, quiet or read by a rule (below)
//       ask OPTION     an option whose effect the check does not follow: using it asks
//       sub NAME       one subcommand (below)
//   uses NAMES         more uses of programs whose blocks come before, shared by them all; an
//                      option listed again keeps what it was and gains the effects named here
//
// An OPTION is its spelling with marks: "-s", "--silent"; "-o=" takes a value (the rest of a
// cluster, "=value" or the next word); "-i[=]" takes only an attached value; "--output=OUT"
// writes the file its value names, read as a write by the rules; "-C=DIR" moves the program into
// the folder its value names, so the files later options name lie there; "-m=END" ends the program's
// options after its value; "-exec=CMD" takes the words up to ";" or "+" as a command, checked as
// one; "-f*" is every option that begins so (a compiler's -f and -W families), and "ask -Wl,*"
// every one that begins so and hands its rest to another program, which asks unless a longer
// family ("-Wl,-rpath,*") names the one option it hands on. "tag,branch:-l"
// holds only after those subcommands. "!effects" names what the use does that a rule asks about
// ("-d!delete", "--delete!delete,upload"; the names of UseEffect).
// A subcommand NAME: "status"; "config/view" (a subcommand of a subcommand); "log~" (only reads
// and prints, so options the block does not list are tolerated after it); "run^" (the words after
// it are handed to the project's script it runs); "remove!destroy" (what it does).
//
// A program runs unasked only in the uses its block lists: an option or a subcommand listed
// nowhere asks, also in a program that only reads and prints (no block takes any option), and
// each command of a chain is read as a subcommand. Options that run code are not listed: they
// ask because they are not. A block without powers and without uses takes operands only.
//
// A line the table cannot read as written is an error with its file and line
// (ProgramTable::rowErrors), and the table's test fails on it: a word that is not a power, an
// effect or a language, a line with more than one use, an option without a dash, a program in
// two blocks, uses or names before their program's block, a powers or why line in a uses block,
// a second powers line, a line outside any block or indented otherwise.
const char *readingProgramRows();
const char *searchingProgramRows();
const char *systemStateProgramRows();
const char *archiveProgramRows();
const char *fileProgramRows();
const char *systemProgramRows();
const char *codeProgramRows();
const char *buildProgramRows();
const char *packageProgramRows();
const char *networkProgramRows();
const char *desktopProgramRows();
const char *editorProgramRows();

enum class ProgramReader : quint8;

// The programs a reader follows, and the powers of theirs it reads ("write delete run net later
// system", as in the powers line).
struct ProgramReaderRow {
    ProgramReader reader;
    const char *names;
    const char *powers;
};

std::span<const ProgramReaderRow> programReaderRows();

} // namespace olto
