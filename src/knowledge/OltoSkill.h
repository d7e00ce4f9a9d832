#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// A reusable instruction the user wrote or installed from the shared catalog, with the line that
// says when it applies.
struct OltoSkill {
    QUuid id;
    QString name;
    QString summary;
    QString whenToUse;
    QString instructions;
    QString category;
    QString iconSystemName;
    bool isActive = true;
    double createdAt = 0; // seconds since 2001-01-01 UTC
    double updatedAt = 0; // same; orders the prompt
    std::optional<QString> authorName; // catalog skills only
    std::optional<QString> remoteID;   // catalog skills only
    std::optional<int> usageCount;     // catalog skills only

    bool operator==(const OltoSkill &) const = default;

    QJsonObject toJson() const;
    // None when one of the ten required keys is missing or any value has the wrong kind.
    static std::optional<OltoSkill> fromJson(const QJsonValue &value);
};

} // namespace olto
