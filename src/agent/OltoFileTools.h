#pragma once

#include "agent/AgentCheckPool.h"
#include "agent/AgentToolExecutionResult.h"
#include "clients/AgentParsedToolCall.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace olto {

class WriteLocation;

// The `read_file` and `write_file` tools: a file's text for the model, and creating or replacing
// a file. Paths are the model's: a leading "~", "~/…" or "~user/…" is expanded, and a relative
// path is taken from the home folder (where `bash` runs too); the texts show the path as sent.
class OltoFileTools {
public:
    static constexpr int maxReadCharacters = 50000;
    // Read at most this much; a larger file reads as its first part, cut at a character.
    static constexpr qsizetype maxReadBytes = 8 * 1024 * 1024;
    // How long a read may take, in seconds, as long as a command's check; past it the read fails
    // and its worker is left to the folder that does not answer.
    static constexpr double readTimeLimit = AgentCheckPool::timeLimit;

    // `homePath` empty: the user's home folder.
    explicit OltoFileTools(QString homePath = QString());

    // Reads off the GUI thread, regular files only (a FIFO or a device would block or never end),
    // within `readTimeLimit` on the scheduler's clock.
    // A store of passwords or keys (`readRiskReason`) is read only when the user allowed that
    // reason for this call (`allowedRiskReason`); otherwise nothing is read.
    QCoro::Task<AgentToolExecutionResult> readFile(AgentParsedToolCall toolCall,
                                                   std::optional<QString> allowedRiskReason = std::nullopt) const;
    // Creates the missing folders, then replaces the file atomically. Overwrites without asking.
    // The path is resolved one component at a time as the kernel does, and the file is written in
    // the folder that resolving found (held open), so the place decided on is the place written.
    // A write there that needs the user's answer (`writeRiskReason`) is made only when the user
    // allowed that reason for this call (`allowedRiskReason`); otherwise nothing is written.
    QCoro::Task<AgentToolExecutionResult> writeFile(AgentParsedToolCall toolCall,
                                                    std::optional<QString> allowedRiskReason = std::nullopt) const;

    // The file location a model's path names.
    QString expandedPath(const QString &path) const;

    // Why a write to the model's path needs the user's answer first: the file (with links
    // followed, ".." after a link applied where the link leads) runs programs or grants access
    // later, a link on the way points into such a place, or the file lies outside the home
    // folder, or it is one of a project's run-later files and `content` is more than plain data
    // or commands the check lets run there. None for an ordinary file in the home folder.
    std::optional<QString> writeRiskReason(const QString &path, const QString &content = QString()) const;
    // Why reading the model's path needs the user's answer first: the file, links followed as a
    // write follows them, is a store of passwords or keys, whose text would go to the model.
    std::optional<QString> readRiskReason(const QString &path) const;

private:
    QString home() const;
    // The model's path made absolute, not cleaned.
    QString writtenPath(const QString &path) const;
    std::optional<QString> riskReason(const QString &absolutePath, const WriteLocation &location,
                                      const QString &content) const;
    QString m_homePath;
};

} // namespace olto
