#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// The state of one step of an agent task.
enum class AgentStepStatus { running, awaitingConfirmation, denied, completed, failed };

// One tool call of the current task, in call order.
struct AgentStep {
    QUuid id = QUuid::createUuid();
    QString toolName;     // exactly as the model called it
    QString inputSummary; // the short line naming the call, e.g. "take screenshot"
    AgentStepStatus status = AgentStepStatus::running;
    // The start of the tool's result, or how the user ended a guided step; none while it runs
    // and for a denied command.
    std::optional<QString> resultSummary;

    bool operator==(const AgentStep &other) const = default;
};

// A risky shell command waiting for the user's Allow or Deny.
struct AgentConfirmationRequest {
    QString command;    // the whole command as the model gave it
    QString riskReason; // the sentence the risk rules gave for it

    bool operator==(const AgentConfirmationRequest &other) const = default;
};

} // namespace olto
