#pragma once

// The variables one command text sets for itself, through which the plan resolves its words:
// what a later `cat "$f"` reads once `f=~/.ssh/id_rsa` stood before it. Internal to the risk
// check.

#include "core/LookClock.h"
#include "agent/riskcheck/ShellCommandReader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto::riskcheck {

// What the commands of one script assign, in order: plain assignments, export and its kin, the
// names of `for`, and the names that `read`, `mapfile` and the like fill from data (whose value
// is never known). Built once per script.
class ShellVariables {
public:
    explicit ShellVariables(const ShellScript &script);

    // Every value the commands before `command` give `name`; none when one of them gives it a
    // value only running can tell, or when none gives it one.
    std::optional<QStringList> valuesBefore(QStringView name, const ShellSimpleCommand *command) const;
    // Whether a command before `command` assigns `name` at all, its value known or not.
    bool isAssignedBefore(QStringView name, const ShellSimpleCommand *command) const;
    // `set -a` or `set -o allexport` anywhere in the script: every assignment is exported.
    bool exportsAll() const { return m_exportsAll; }

private:
    struct Assignment {
        qsizetype commandIndex = 0;
        QString value;
        bool isKnown = true;
    };
    const ShellScript *m_script = nullptr;
    QHash<QString, QList<Assignment>> m_assignments;
    bool m_exportsAll = false;
};

// Bounds the looks at the disk that resolving words and looking into files take, over one whole
// check, in number and in time: while one lives on a thread, every look on that thread draws on
// it.
class DiskLookBudget {
public:
    DiskLookBudget();
    ~DiskLookBudget();
    DiskLookBudget(const DiskLookBudget &) = delete;
    DiskLookBudget &operator=(const DiskLookBudget &) = delete;

    // Takes one look at a folder entry or a file's start; false once the bound is reached.
    static bool take(qsizetype looks = 1);
    // A number of its own for each check on this thread; 0 outside one.
    static quint64 checkNumber();
    // Whether this check asked for more looks than the bound allows: what was not looked at is
    // not known, so the command asks.
    static bool isSpent();

    // Spans looks at the disk, whose time the bound counts. Only the disk's answers count, not
    // the check's own work (the first check in a process builds its tables), and only as the
    // thread's own processor time: a busy machine slows every step, and neither may turn a
    // verdict into "could not be checked".
    class Looking {
    public:
        Looking();
        ~Looking();
        Looking(const Looking &) = delete;
        Looking &operator=(const Looking &) = delete;

    private:
        LookClock m_clock{0};
        bool m_isTimed = false;
    };

private:
    bool m_owns = true; // false inside another budget's check, which bounds both
};

} // namespace olto::riskcheck
