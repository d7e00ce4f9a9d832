#pragma once

// The calls of interpreters' libraries that the inline program check reads, kept as data: what
// each does and which of its arguments name the file or the command. Internal to the check.

#include "agent/riskcheck/InlineProgramCheck.h"

#include <QString>

namespace olto::inlineprogram {

enum class CallAction {
    none,        // makes or reads a value (subprocess.PIPE, os.umask)
    creates,     // a new file or folder at `path`
    writes,      // creates or replaces the file at `path`
    appends,
    deletes,
    erases,      // truncates
    copies,      // from `path` to `second`
    moves,       // from `path` to `second`
    linksTo,     // a new link named by `path`
    changesMode, // permissions, owner or times of `path`
    reads,       // shows what the file at `path` holds
    looks,       // names `path`: lists it, or asks whether it is there
    opens,       // `path` in the mode given by `second`
    runsText,    // runs the shell text at `path`
    runsWords,   // runs a program and its arguments: a list at `path`, or several texts
};

struct CallShape {
    CallAction action = CallAction::none;
    int path = 0;
    int second = 1;
};

// The shape of `name` reached through `owner` (the module or class: "os", "fs", "FileUtils"; ""
// for a bare name), or null when the check does not know it.
const CallShape *callShapeOf(InlineProgramCheck::Language language, const QString &owner, const QString &name);

} // namespace olto::inlineprogram
