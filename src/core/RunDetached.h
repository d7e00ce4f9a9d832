#pragma once

#include <QCoroTask>

namespace olto {

// Starts `task` and lets it run to its end with nobody awaiting it: the call returns at the task's
// first suspension. The task reports its outcome through its owner's state, so whatever it throws
// stays inside it. It must guard its owner's lifetime itself (a QPointer after every co_await).
inline QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    co_await std::move(task);
}

} // namespace olto
