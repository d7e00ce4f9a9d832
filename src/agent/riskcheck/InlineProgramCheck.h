#pragma once

#include "agent/riskcheck/ProgramLanguage.h"

#include <QString>
#include <QStringView>

namespace olto {

// What a program given on an interpreter's command line may do (python -c, perl -e, ruby -e,
// node -e, php -r, lua -e, an awk program), judged by its whole identifiers without running it:
// `print(sys.executable)` names nothing that acts, `os.system(…)` does. A program is plainly
// free of side effects only when none of its identifiers runs programs, changes files, opens a
// connection or builds code at run time; anything it cannot place counts as acting.
class InlineProgramCheck {
public:
    using Language = ProgramLanguage;
    enum class Effect {
        none,
        changesThings, // runs programs, signals them, or writes, moves, deletes or chmods files
        network,       // opens sockets or fetches URLs
        remoteShell,   // both runs programs and opens connections: a shell handed to the network
        buildsCode,    // eval, exec of a text, __import__, getattr, compile, Function …
    };

    // "python3.11", "lua5.4": `base` and a version made of digits and dots.
    static bool isVersionOf(const QString &name, QLatin1StringView base);

    // The interpreter a program name stands for ("python3.11", "nodejs", "gawk"), if any.
    static bool languageOf(const QString &programName, Language *language);

    // The strongest effect the program may have: code built at run time first, then a shell
    // on the network, changes, and the network alone.
    static Effect effectOf(Language language, QStringView program);
};

} // namespace olto
