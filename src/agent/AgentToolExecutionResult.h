#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace olto {

// The outcome of one tool call, as the model is told it. Refusals and failures are results too
// (`isError` true); nothing a tool does is ever thrown to the agent loop.
struct AgentToolExecutionResult {
    QString toolUseID; // always the id of the call this answers
    QString textContent;
    std::optional<QByteArray> screenshotImageData; // JPEG, only from the screen tools
    bool isError = false;

    bool operator==(const AgentToolExecutionResult &other) const = default;
};

} // namespace olto
