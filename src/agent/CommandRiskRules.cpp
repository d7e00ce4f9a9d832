#include "agent/CommandRiskRules.h"

namespace olto {

std::optional<QString> commandRiskReason(const QString &command)
{
    const QString lower = command.toLower();
    const auto has = [&lower](const char *text) { return lower.contains(QLatin1String(text)); };
    const auto startsWith = [&lower](const char *text) { return lower.startsWith(QLatin1String(text)); };

    if (has("rm ") || has("rm\t"))
        return QStringLiteral("This command will permanently delete files.");
    if (has("rmdir "))
        return QStringLiteral("This command will remove a directory.");
    if (startsWith("sudo ") || has("; sudo ") || has("&& sudo "))
        return QStringLiteral("This command runs with administrator privileges.");
    if (has("diskutil") || startsWith("dd ") || startsWith("mkfs") || has("shred "))
        return QStringLiteral("This command modifies disk volumes or irreversibly erases data.");
    // The redirect rule reads the command as written, not lowered.
    if (command.contains(QLatin1String(" > ")) && !command.contains(QLatin1String(" >> "))
        && !command.contains(QLatin1String("/dev/null")))
        return QStringLiteral("This command will overwrite a file's contents using a shell redirect.");
    if (startsWith("truncate "))
        return QStringLiteral("This command will erase a file's contents.");
    if ((startsWith("chmod ") || startsWith("chown ")) && has("-r"))
        return QStringLiteral("This command will recursively change file permissions.");
    return std::nullopt;
}

} // namespace olto
