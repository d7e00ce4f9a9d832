#pragma once

#include "agent/riskcheck/InlineProgramCheck.h"

#include <QFlags>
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
// next word is its value. `subcommand`: only after that subcommand (git's "clone:-u").
struct ProgramOption {
    QString spelling;
    QString subcommand;
    bool takesValue = false;
};

struct KnownProgram {
    QString name;
    ProgramPowers powers;
    bool isShell = false;
    bool hasLanguage = false;
    InlineProgramCheck::Language language = InlineProgramCheck::Language::python;
    // The options that take a value, so an option scan steps over the value and never stops
    // there.
    QList<ProgramOption> valuedOptions;
    // The options whose effect the check does not follow: using one asks.
    QList<ProgramOption> hooks;
    // When not empty, the first operand is a subcommand and must be one of these.
    QStringList subcommands;
    QString why;
};

// An option as found in a command's words.
struct FoundOption {
    QString spelling;  // as in the table ("-c", "--upload-pack", "-TT"); a word's own text if unknown
    QString value;     // its value, when it takes one and has one
    qsizetype wordIndex = 0;
    bool isHook = false;
    bool hasValue = false;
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
};

} // namespace olto
