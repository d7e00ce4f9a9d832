#pragma once

#include "agent/riskcheck/ProgramLanguage.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace olto {

// What a known program may do through its arguments. A program that only reads and prints has
// none of these.
enum class ProgramPower : quint16 {
    writesFiles = 0x01, // writes or replaces the files it is given
    deletes = 0x02,
    runsCode = 0x04,    // from an option, a script file, stdin, a config or an environment variable
    network = 0x08,
    runsLater = 0x10,   // changes what runs later (services, settings, schedules)
    system = 0x20,      // acts on the system: disks, power, processes, packages
    runsCommand = 0x40, // runs the command that its operands spell (nice, timeout, stdbuf …)
};
Q_DECLARE_FLAGS(ProgramPowers, ProgramPower)
Q_DECLARE_OPERATORS_FOR_FLAGS(ProgramPowers)

// One option spelling of a program: "-x" (a letter that may stand in a cluster), "--name", or
// "-name" (a whole word with one dash). `takesValue`: the rest of a cluster, "=value" or the
// next word is its value; `takesAttachedValue`: only an attached value ("-i.bak",
// "--in-place=.bak"). `subcommands`: only after one of these (git's "clone:-u").
// `writesValue`: its value names a file the program writes ("--output=OUT").
struct ProgramOption {
    QString spelling;
    QStringList subcommands;
    bool takesValue = false;
    bool takesAttachedValue = false;
    bool writesValue = false;
    bool endsOptions = false; // the words after its value are the program's own ("python -m mod …")
    bool takesCommand = false; // the words up to ";" or "+" are a command (find -exec), checked as one
};

struct KnownProgram {
    QString name;
    ProgramPowers powers;
    bool isShell = false;
    bool hasLanguage = false;
    ProgramLanguage language = ProgramLanguage::python;
    // Reads more arguments from an operand "@FILE" (compilers, javac): such an operand asks.
    bool readsResponseFiles = false;
    // Its options stop at the first operand, as getopt stops without permuting: the words after
    // it are a command's or a script's ("ssh host ls -l", "docker run img sh -c …").
    bool optionsBeforeOperands = false;
    bool hasScopedOptions = false; // options that hold only after a subcommand
    // Every listed spelling, hooks first, then valued options, then flags: a word's option is
    // found without a walk over the lists.
    struct IndexEntry {
        const ProgramOption *option;
        bool isHook;
    };
    QHash<QString, QList<IndexEntry>> optionIndex;
    // The options that take a value, so an option scan steps over the value and never stops
    // there.
    QList<ProgramOption> valuedOptions;
    // The options whose effect the check does not follow: using one asks.
    QList<ProgramOption> hooks;
    // The options without a value that are quiet, or that a rule reads.
    QList<ProgramOption> flags;
    // When not empty, the first operand is a subcommand and must be one of these: "config/view"
    // is a subcommand of a subcommand, and a subcommand in `readingSubcommands` only reads and
    // prints, so options the row does not list are tolerated there as in a reading row.
    QStringList subcommands;
    QStringList readingSubcommands;
    // Subcommands that hand the words after them to what they run ("npm run build -- --watch").
    QStringList passingSubcommands;
    // Beginnings that make a quiet option whatever follows ("-f", "-W" of a compiler).
    QStringList optionFamilies;
    QString why;

    // A program with any power is read strictly: an option or subcommand its row does not list
    // asks. One that only reads and prints keeps the tolerant scan (its hooks still ask).
    bool checksUses() const { return powers != ProgramPowers() && !isShell; }
    // Every use of the program is read by a rule (rm, sudo, dd …), so its row needs no uses.
    bool isReadByRules = false;
    bool hasUses() const
    {
        return !flags.isEmpty() || !valuedOptions.isEmpty() || !hooks.isEmpty() || !subcommands.isEmpty();
    }
};

// An option as found in a command's words.
struct FoundOption {
    QString spelling;  // as in the table ("-c", "--upload-pack", "-TT"); a word's own text if unknown
    QString value;     // its value, when it takes one and has one
    qsizetype wordIndex = 0;
    bool isHook = false;
    bool hasValue = false;
    bool isKnown = false;        // listed in the program's row
    bool isAbbreviated = false;  // written as a unique beginning of `spelling`
    bool writesValue = false;
};

// How a program's words use it: the subcommand (path) they name, their options and operands,
// and whether every use is one the row lists.
struct ProgramUse {
    QList<FoundOption> options;
    QList<qsizetype> operands;
    QString subcommand;          // "remote/set-url"; empty when the program has none
    bool isListed = true;        // no subcommand, option or response file the row leaves out
    bool hasUnlistedSubcommand = false;
    QList<qsizetype> subcommandIndexes; // the words that name the subcommand ("config", "view")
};

// The programs the risk check knows, kept as data (ProgramTable.cpp): each with what it may do
// and the options through which it does it. A program that is not here is not understood, so a
// command that runs it asks.
class ProgramTable {
public:
    // The row for a program name ("python3.11" finds "python3", "perl5.36.0" finds "perl").
    static const KnownProgram *find(QStringView name);
    static qsizetype size();

    // Reads a program's words as its option parser would: options anywhere before "--", short
    // options clustered ("-Sc", "-ofile"), values attached ("-c'…'", "--opt=value") or in the
    // next word. Never stops early at a value. `operands` receives the indexes of the words that
    // are not options or their values.
    static QList<FoundOption> scanOptions(const KnownProgram &program, const QStringList &words,
                                          QList<qsizetype> *operands = nullptr);

    // The same reading, with the subcommand the words name and whether the row lists every use.
    // A long option is matched as getopt and git match it: exactly, or by a beginning that only
    // one listed option has; an ambiguous or unknown one is not listed.
    static ProgramUse readUses(const KnownProgram &program, const QStringList &words);

    // Every row, for the table's own test.
    static QList<const KnownProgram *> all();
};

} // namespace olto
