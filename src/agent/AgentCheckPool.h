#pragma once

#include <QThreadPool>

namespace olto::AgentCheckPool {

// How long the agent waits for one look at the disk (a call's check, a file's read), in seconds.
// A look on a network folder whose server has stopped answering never ends: past this the agent
// goes on without its answer.
inline constexpr double timeLimit = 3.0;

// The workers on which the agent looks at the disk. A look that never ends keeps its worker for
// good; here it keeps one of the agent's own, never one of the shared pool on which screenshots
// are encoded and secrets are read. A few such looks fill this pool, and later ones then wait in
// it until their time limit. Never destroyed: a worker may still be stuck as the program exits.
QThreadPool &pool();

} // namespace olto::AgentCheckPool
