#pragma once

namespace olto {

// The languages whose programs the risk check reads without running them. Shared by the program
// table (which interpreter speaks which) and the inline program check (how each is read).
enum class ProgramLanguage { python, perl, ruby, node, php, lua, awk };

} // namespace olto
