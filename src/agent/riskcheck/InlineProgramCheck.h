#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace olto {

// What a program given on an interpreter's command line may do (python -c, perl -e, ruby -e,
// node -e, php -r, lua -e, an awk program, a here-document or script file it runs), read the
// way the shell check reads a command: each call the program makes is placed where it can be
// (the command `subprocess.run([...])` runs, the file `open(p, 'w')` writes, whether a fetch
// sends anything), and the rules by effect then judge those uses as they judge a command's.
// An identifier that acts but that no known call shape explains leaves the program not placed.
class InlineProgramCheck {
public:
    enum class Language { python, perl, ruby, node, php, lua, awk };
    // What the rules that read a program as a whole see of it; its files, commands and requests
    // are in its `Uses`.
    enum class Effect {
        none,
        remoteShell, // both runs programs and opens connections: a shell handed to the network
        buildsCode,  // eval, exec of a text, __import__, getattr, compile, Function …
    };

    // A file or folder the program acts on, as it names it: "~/…", "/…", or relative to where it
    // runs. `path` is empty when the program makes the name while it runs.
    struct FileUse {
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

    struct Uses {
        bool buildsCode = false;
        bool remoteShell = false;   // runs programs and opens a raw connection
        bool deletes = false;       // removes files or folders
        bool erases = false;        // truncates a file
        bool stopsPrograms = false; // sends signals
        bool sendsFiles = false;    // a connection or request that carries what it read from a file
        // Acts in a way the check cannot place: a command or a file name made while running, a
        // connection whose payload is not known, an identifier no call shape explains.
        bool isNotPlaced = false;
        QStringList commands;     // bash texts it runs (a list of words joined as quoted words)
        QList<FileUse> files;
        QStringList namedPaths;   // every path it names, for the secret rule

        // The crude effect, for the rules that still read it: code built while running, a shell
        // handed to the network.
        Effect effect() const;
        void merge(const Uses &other);
    };

    // "python3.11", "lua5.4": `base` and a version made of digits and dots.
    static bool isVersionOf(const QString &name, QLatin1StringView base);

    // The interpreter a program name stands for ("python3.11", "nodejs", "gawk"), if any.
    static bool languageOf(const QString &programName, Language *language);

    // The uses of a program text, bounded in its length like the command that holds it.
    static Uses usesOf(Language language, QStringView program);
};

} // namespace olto
