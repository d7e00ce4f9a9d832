#pragma once

// The calls of interpreters' languages and libraries that are known to be harmless, kept as data:
// printing, reading and parsing, formatting, arithmetic, string work, listing folders. A call of
// a program the check reads is quiet only when it is here or when the call table
// (InlineCallShapes) places what it does; any other call asks. Internal to the check.

#include "agent/riskcheck/ProgramLanguage.h"

#include <QString>

namespace olto::inlineprogram {

// Whether `name` called through `owner` is known harmless: `owner` is "" for a bare name, the
// module or class for a member ("json", "os.path", "Math"), or "." for a method of a value.
bool isQuietCall(ProgramLanguage language, const QString &owner, const QString &name);

// Whether a module the program imports is one whose calls the check knows: the language's own
// library, named in this table or in the call table.
bool isKnownModule(ProgramLanguage language, const QString &module);

// Words of the language that read like calls ("if (", "while (", "print(" in Python 2 form).
bool isKeyword(ProgramLanguage language, const QString &name);

// How many calls the table lists, by name and owner, over all languages (every name of a
// module listed whole counts once).
qsizetype quietCallCount();

} // namespace olto::inlineprogram
