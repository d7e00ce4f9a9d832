#include "knowledge/OltoSkill.h"

#include "knowledge/StoreCoding.h"

#include <cmath>
#include <limits>

namespace olto {

QJsonObject OltoSkill::toJson() const
{
    QJsonObject object{
        {"id", StoreCoding::uuidText(id)},
        {"name", name},
        {"summary", summary},
        {"whenToUse", whenToUse},
        {"instructions", instructions},
        {"category", category},
        {"iconSystemName", iconSystemName},
        {"isActive", isActive},
        {"createdAt", createdAt},
        {"updatedAt", updatedAt},
    };
    StoreCoding::writeOptional(object, "authorName", authorName);
    StoreCoding::writeOptional(object, "remoteID", remoteID);
    if (usageCount)
        object.insert("usageCount", *usageCount);
    return object;
}

namespace {
bool readString(const QJsonObject &object, const char *key, QString *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

// A whole number that fits an int; a fraction or anything else is refused.
bool readOptionalInt(const QJsonObject &object, const char *key, std::optional<int> *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out->reset();
        return true;
    }
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    *out = int(number);
    return true;
}
} // namespace

std::optional<OltoSkill> OltoSkill::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    OltoSkill skill;
    const auto id = StoreCoding::uuidFrom(object.value("id"));
    const auto createdAt = StoreCoding::dateFrom(object.value("createdAt"));
    const auto updatedAt = StoreCoding::dateFrom(object.value("updatedAt"));
    const QJsonValue isActive = object.value("isActive");
    const bool isRead = id && createdAt && updatedAt && isActive.isBool()
        && readString(object, "name", &skill.name) && readString(object, "summary", &skill.summary)
        && readString(object, "whenToUse", &skill.whenToUse) && readString(object, "instructions", &skill.instructions)
        && readString(object, "category", &skill.category) && readString(object, "iconSystemName", &skill.iconSystemName)
        && StoreCoding::readOptionalString(object, "authorName", &skill.authorName)
        && StoreCoding::readOptionalString(object, "remoteID", &skill.remoteID)
        && readOptionalInt(object, "usageCount", &skill.usageCount);
    if (!isRead)
        return std::nullopt;
    skill.id = *id;
    skill.isActive = isActive.toBool();
    skill.createdAt = *createdAt;
    skill.updatedAt = *updatedAt;
    return skill;
}

} // namespace olto
