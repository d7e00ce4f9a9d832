#pragma once

// The calls of interpreters' libraries that the inline program check reads, kept as data: what
// each does and which of its arguments name the file, the command or the address, and the
// modules whose members it reads one by one. The reader holds no names of its own: it asks this
// table what a call does. Internal to the check.

#include "agent/riskcheck/ProgramLanguage.h"

#include <QList>
#include <QString>

namespace olto::inlineprogram {

enum class CallAction {
    none,            // makes or reads a value (subprocess.PIPE, os.umask)
    creates,         // a new file or folder at `path`
    writes,          // creates or replaces the file at `path`
    writesOrAppends, // writes, or appends when the flags at `second` say APPEND
    appends,
    logsToFile,      // writes the file its `filename` keyword names, if any; `filemode` "w" replaces it
    deletes,
    erases,          // truncates
    copies,          // from `path` to `second`
    copiesTree,      // a folder from `path` to `second`: a new one, or merged into one
    moves,           // from `path` to `second`
    linksTo,         // a new link named by `path`
    changesMode,     // permissions, owner or times of `path`
    reads,           // shows what the file at `path` holds
    looks,           // names `path`: lists it, or asks whether it is there
    opens,           // `path` in the mode given by `second`
    opensHandle,     // Perl's open: a handle, then the mode and the path, or the mode joined to the path
    runsText,        // runs the shell text at `path`
    runsWords,       // runs a program and its arguments: a list at `path`, or several texts
    stops,           // sends a signal to a program
    buildsCode,      // runs code made while running, or reaches a name built while running
    // What the check cannot place, wherever the name is reached from (a value it did not follow):
    runs,            // runs or replaces programs
    acts,            // changes files or acts otherwise
    connects,        // opens a connection whose payload is unknown
    // Requests: the address at `path`; what they send at `second` (none when negative) or in a
    // payload keyword.
    fetches,
    changes,            // as fetches, with a method that changes what the address names (post, delete)
    fetchesWithOptions, // the options at `second` carry the body
    downloads,          // the file at `second` is written
    describesRequest,   // a request value, judged where it is sent
    opensSession,       // a value whose calls are the owner's own, when they are made on it at once
                        // (requests.Session().post); kept in a variable, its calls are not followed
    // What a path expression is made of, for the paths a program spells.
    givesHome,          // the home folder
    readsEnvironment,   // the environment variable named at `path`
    environment,        // the environment's table; an assignment into it is setsEnvironment
    setsEnvironment,    // changes the environment the commands it runs then get (putenv)
    givesWorkingFolder,
    makesPath,          // joins its arguments onto its receiver, if that is a path
    joinsTexts,         // as makesPath, but on a text receiver it joins texts, not a path
    extendsPath,        // as makesPath, but only a method of a path value
};

// `path` and `second` are argument positions; these stand for others.
constexpr int valueCalledOn = -1; // the value a method is called on: Path('x') in Path('x').unlink()
constexpr int noArgument = -2;

struct CallShape {
    CallAction action = CallAction::none;
    int path = 0;
    int second = 1;
    bool onlyWhenCalled = false; // found by the beginning of its name (os.execvpe): a call only
    // How many arguments by position the call takes, where that tells it from another of its
    // name (Path.replace(target), not str.replace(old, new)); negative when any.
    int arguments = -1;
};

// The languages a table row names ("python node", "*" for all).
QList<ProgramLanguage> languagesOf(const char *text);

// The shape of `name` reached through `owner` (the module or class: "os", "fs", "FileUtils"; ""
// for a bare name), or null when the check does not know it. Rows are tried in their order, so
// a module's own call comes before the same name reached from anything.
const CallShape *callShapeOf(ProgramLanguage language, const QString &owner, const QString &name);

// Whether some row gives `name` that action, whatever its owner: a cheap test before the owner
// is worked out.
bool mayHaveAction(ProgramLanguage language, const QString &name, CallAction action);

// What a name that makes part of a path does there, or none; with `namedOwner`, only rows that
// name the owner count (Ruby's Dir.home, not any value's home).
CallAction pathRoleOf(ProgramLanguage language, const QString &owner, const QString &name,
                      bool namedOwner = false);

// Whether `name`, in any language and reached from anything, runs programs, builds code, opens
// connections or acts where the check cannot place it: for texts that may be run as code and
// programs that cannot be read token by token.
enum class NameKind { other, builds, runs, connects, acts };
NameKind kindOfNameAnywhere(const QString &name, bool byBeginning = false);

// Modules and classes whose members the check reads one by one.
enum class ModuleKind {
    none,
    acts,     // a member no row names acts where the check cannot place it
    connects, // a member no row names opens a connection
    reads,    // members only make or read values (os.path)
};
// The kind of the module `owner` is in ("os.path", "urllib.request": the longest that is known).
ModuleKind moduleKindOf(ProgramLanguage language, const QString &owner);

} // namespace olto::inlineprogram
