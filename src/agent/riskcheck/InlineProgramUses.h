#pragma once

// What an interpreter's program does, call by call, as the inline program check finds it: the
// readers of its text fill these, and the rules by effect judge them.

#include <QList>
#include <QString>
#include <QStringList>

namespace olto {

// What the rules that read a program as a whole see of it; its files, commands and requests
// are in its `Uses`.
enum class InlineProgramEffect {
    none,
    remoteShell, // both runs programs and opens connections: a shell handed to the network
    buildsCode,  // eval, exec of a text, __import__, getattr, compile, Function …
};

// A file or folder the program acts on, as it names it: "~/…", "/…", or relative to where it
// runs. `path` is empty when the program makes the name while it runs.
struct InlineFileUse {
    enum class Kind {
        writes,      // creates or replaces
        appends,
        creates,     // a new file or folder; an existing one is left as it is
        copiesTo,    // a copy's target: a file, or a folder the copy lands in
        movesTo,     // a move's target
        movesFrom,   // a move's source: the file leaves its place
        linksTo,     // the name of a new link
        changesMode, // permissions, owner, times
        edits,       // changed in place line by line (perl -i)
    };
    Kind kind = Kind::writes;
    QString path;
    QString sourceName; // copies and moves: the source's file name, for a target folder
    // A shell word's own expansion ($HOME) and pattern, for files named on the command line.
    bool hasExpansion = false;
    bool hasPattern = false;
};

struct InlineProgramUses {
    bool buildsCode = false;
    bool remoteShell = false;   // runs programs and opens a raw connection
    bool deletes = false;       // removes files or folders
    bool erases = false;        // truncates a file
    bool stopsPrograms = false; // sends signals
    bool sendsFiles = false;    // a connection or request that carries what it read from a file
    // A request that changes what its address names: a method other than GET, HEAD or OPTIONS,
    // or a body of any kind, literal or not (a comment posted, a repository deleted).
    bool changesRemotely = false;
    // Acts in a way the check cannot place: a command or a file name made while running, a
    // connection whose payload is not known, an identifier no call shape explains.
    bool isNotPlaced = false;
    QStringList commands;     // bash texts it runs (a list of words joined as quoted words)
    QList<InlineFileUse> files;
    QStringList namedPaths;   // every path it names, for the secret rule
    // Code it loads: modules by name (import json, require('lodash'), use Foo::Bar), and files
    // by path (require('./x.js'), do 'x.pl', require_relative). Where they are found decides
    // whether they are the language's own, the project's, or code nobody read.
    QStringList modules;
    QStringList loadedFiles;
    // A call that neither the table of quiet calls nor the call table knows: it asks.
    bool hasUnknownCall = false;

    // The crude effect, for the rules that still read it: code built while running, a shell
    // handed to the network.
    InlineProgramEffect effect() const;
    void merge(const InlineProgramUses &other);
};

} // namespace olto
