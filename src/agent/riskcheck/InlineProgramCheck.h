#pragma once

#include "agent/riskcheck/InlineProgramUses.h"
#include "agent/riskcheck/ProgramLanguage.h"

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
    using Language = ProgramLanguage;
    using Effect = InlineProgramEffect;
    using FileUse = InlineFileUse;
    using Uses = InlineProgramUses;

    // The interpreter a program name stands for ("python3.11", "nodejs", "gawk"), if any.
    static bool languageOf(const QString &programName, Language *language);

    // The uses of a program text, bounded in its length like the command that holds it.
    static Uses usesOf(Language language, QStringView program);
};

} // namespace olto
