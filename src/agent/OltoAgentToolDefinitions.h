#pragma once

#include <QJsonObject>
#include <QList>

namespace olto {

// The tools offered to the model. Each definition is {"name", "description", "input_schema"} and
// is sent unchanged as one of the request's "tools"; the descriptions are prompts, so their
// wording is part of the behaviour. Every builder returns a fresh object and has no other effect.
namespace OltoAgentToolDefinitions {

QJsonObject bashToolDefinition();
QJsonObject readFileToolDefinition();
QJsonObject writeFileToolDefinition();
QJsonObject computerToolDefinition();
QJsonObject getUIToolDefinition();
QJsonObject axClickToolDefinition();
QJsonObject axTypeToolDefinition();
QJsonObject requestUserStepToolDefinition();
QJsonObject webSearchToolDefinition();
QJsonObject spotifyPlayToolDefinition();
QJsonObject googleCalendarListEventsToolDefinition();
QJsonObject googleCalendarCreateEventToolDefinition();
QJsonObject googleCalendarDeleteEventToolDefinition();
QJsonObject githubListIssuesToolDefinition();
QJsonObject githubListPullRequestsToolDefinition();
QJsonObject githubCreateIssueToolDefinition();
// Offered only while teaching; in agent tasks the model screenshots through "computer".
QJsonObject takeScreenshotToolDefinition();

// The sixteen tools of an agent task, in the order the model sees them.
QList<QJsonObject> agentTaskToolDefinitions();
// The three tools of a guided walkthrough: take_screenshot, get_ui, request_user_step.
QList<QJsonObject> walkthroughToolDefinitions();

} // namespace OltoAgentToolDefinitions

} // namespace olto
