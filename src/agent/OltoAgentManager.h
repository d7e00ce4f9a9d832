#pragma once

#include "clients/ClaudeAPI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace olto {

class AuthManager;

// The agent's observable state: what the notch handle and the panel show about a running task.
// Confined to the GUI thread; one instance per companion manager.
class OltoAgentManager : public QObject {
    Q_OBJECT
    // QML sees the mission as a text plus a presence flag (an empty mission is still a mission).
    Q_PROPERTY(QString missionText READ missionTextOrEmpty NOTIFY missionTextChanged)
    Q_PROPERTY(bool hasMissionText READ hasMissionText NOTIFY missionTextChanged)
    Q_PROPERTY(bool isRunningAgentTask READ isRunningAgentTask NOTIFY isRunningAgentTaskChanged)

public:
    // `claudeAPI` sends every model turn; `authManager` is held for the manager's life. Neither is
    // owned.
    OltoAgentManager(ClaudeAPI *claudeAPI, AuthManager *authManager, QObject *parent = nullptr);

    ClaudeAPI *claudeAPI() const { return m_claudeAPI; }
    AuthManager *authManager() const;

    // The mission line the model's last reply declared for the running task; none without one.
    std::optional<QString> missionText() const { return m_missionText; }
    QString missionTextOrEmpty() const { return m_missionText.value_or(QString()); }
    bool hasMissionText() const { return m_missionText.has_value(); }
    void setMissionText(std::optional<QString> text);

    bool isRunningAgentTask() const { return m_isRunningAgentTask; }
    void setIsRunningAgentTask(bool running);

    // Forgets the running task: no mission, nothing running.
    void reset();

signals:
    void missionTextChanged();
    void isRunningAgentTaskChanged();

private:
    QPointer<ClaudeAPI> m_claudeAPI;
    QPointer<AuthManager> m_authManager;
    std::optional<QString> m_missionText;
    bool m_isRunningAgentTask = false;
};

} // namespace olto
