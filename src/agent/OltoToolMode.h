#pragma once

namespace olto {

// How the agent may act in one interaction.
enum class OltoToolMode {
    // The assistant only shows and explains; the user performs every action. Three tools are
    // offered and every tool that changes anything is refused.
    guidedWalkthrough,
    // The assistant acts for the user: the sixteen agent tools are offered and none is refused.
    agentTask,
};

} // namespace olto
