#pragma once

#include <QtGlobal>

#include <span>

namespace olto {

// The uses of the programs that have powers: one row per program (or per set of names that
// share their uses), joined to the program's row of the table when it is built. `uses` holds,
// separated by blanks:
//   subcommands  "status", "config/view" (a subcommand of a subcommand), "log~" (one that only
//                reads and prints, where options the row does not list are tolerated), "run^"
//                (the words after it are handed to what it runs, the project's own script)
//   options      "-s", "--silent" (quiet or read by a rule); "-f*" (every option that begins
//                so, as a compiler's -f and -W families; hooks still ask); "-o=" (takes a value); "-i[=]"
//                (takes only an attached value); "--output=OUT" (writes the file its value
//                names, read as a write by the rules); "-m=END" (the words after its value
//                are the program's own); "-exec=CMD" (the words up to ";" or "+" are a command,
//                checked as one); "tag,branch:-l" (only after those subcommands)
//   effects      "remove!destroy", "tag:-d!discard", "--delete!delete,upload": what the use does
//                that a rule asks about (UseEffect); a use listed again in a later row keeps
//                what it was and gains the effects named there
// An option or subcommand not listed here or in the program's row asks. Options that run code
// are not listed: they ask because they are not.
struct ProgramUseRow {
    const char *names;
    const char *uses;
};

std::span<const ProgramUseRow> programUseRows();

enum class ProgramReader : quint8;

// The programs a reader follows, and the powers of theirs it reads ("write delete run net later
// system", as in the table's powers column).
struct ProgramReaderRow {
    ProgramReader reader;
    const char *names;
    const char *powers;
};

std::span<const ProgramReaderRow> programReaderRows();

} // namespace olto
