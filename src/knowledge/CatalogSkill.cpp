#include "knowledge/CatalogSkill.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace olto {

QJsonObject CatalogSkill::toJson() const
{
    QJsonObject object{{"id", id},
                       {"name", name},
                       {"summary", summary},
                       {"when_to_use", whenToUse},
                       {"instructions", instructions},
                       {"category", category},
                       {"icon", icon}};
    if (builtFor)
        object.insert("built_for", *builtFor);
    if (goodFor)
        object.insert("good_for", QJsonArray::fromStringList(*goodFor));
    if (authorName)
        object.insert("author_name", *authorName);
    if (usageCount)
        object.insert("usage_count", *usageCount);
    if (isTrending)
        object.insert("is_trending", *isTrending);
    return object;
}

namespace {
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// A JSON number that is a whole value an int can hold.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(number);
}
} // namespace

std::optional<CatalogSkill> CatalogSkill::fromJson(const QJsonValue &value, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<CatalogSkill> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("a catalog skill is not a JSON object"));
    const QJsonObject object = value.toObject();
    CatalogSkill skill;
    const std::pair<const char *, QString *> required[] = {
        {"id", &skill.id},           {"name", &skill.name},         {"summary", &skill.summary},
        {"when_to_use", &skill.whenToUse}, {"instructions", &skill.instructions}, {"category", &skill.category},
        {"icon", &skill.icon}};
    for (const auto &[key, field] : required) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isString())
            return fail(QStringLiteral("\"%1\" is missing or not a string").arg(QLatin1String(key)));
        *field = v.toString();
    }
    if (const QJsonValue v = object.value("built_for"); !isAbsent(v)) {
        if (!v.isString())
            return fail(QStringLiteral("\"built_for\" is not a string"));
        skill.builtFor = v.toString();
    }
    if (const QJsonValue v = object.value("good_for"); !isAbsent(v)) {
        if (!v.isArray())
            return fail(QStringLiteral("\"good_for\" is not a list"));
        QStringList list;
        for (const QJsonValue &element : v.toArray()) {
            if (!element.isString())
                return fail(QStringLiteral("\"good_for\" holds a value that is not a string"));
            list.append(element.toString());
        }
        skill.goodFor = list;
    }
    if (const QJsonValue v = object.value("author_name"); !isAbsent(v)) {
        if (!v.isString())
            return fail(QStringLiteral("\"author_name\" is not a string"));
        skill.authorName = v.toString();
    }
    if (const QJsonValue v = object.value("usage_count"); !isAbsent(v)) {
        const std::optional<int> count = wholeNumber(v);
        if (!count)
            return fail(QStringLiteral("\"usage_count\" is not an integer"));
        skill.usageCount = count;
    }
    if (const QJsonValue v = object.value("is_trending"); !isAbsent(v)) {
        if (!v.isBool())
            return fail(QStringLiteral("\"is_trending\" is not a Boolean"));
        skill.isTrending = v.toBool();
    }
    return skill;
}

std::optional<QList<CatalogSkill>> CatalogSkill::listFromJson(const QByteArray &body, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        if (error)
            *error = QStringLiteral("The answer is not a JSON list.");
        return std::nullopt;
    }
    QList<CatalogSkill> skills;
    const QJsonArray elements = document.array();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        QString why;
        std::optional<CatalogSkill> skill = fromJson(elements.at(i), &why);
        if (!skill) {
            if (error)
                *error = QStringLiteral("Element %1: %2.").arg(i).arg(why);
            return std::nullopt;
        }
        skills.append(std::move(*skill));
    }
    return skills;
}

} // namespace olto
