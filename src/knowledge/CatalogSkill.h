#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace olto {

// One published (or pending) skill of the shared catalog, as the product proxy sends it.
struct CatalogSkill {
    QString id; // the catalog's identity of the entry
    QString name;
    QString summary;
    QString whenToUse;
    QString instructions;
    QString category;
    QString icon; // a symbol name
    std::optional<QString> builtFor;
    std::optional<QStringList> goodFor;
    std::optional<QString> authorName;
    std::optional<int> usageCount;
    std::optional<bool> isTrending;

    bool operator==(const CatalogSkill &) const = default;

    // Optional fields that are none are left out.
    QJsonObject toJson() const;
    // None when a required key is missing or any present value has the wrong kind; `error` then
    // says which. An optional key that is absent or null leaves its field none.
    static std::optional<CatalogSkill> fromJson(const QJsonValue &value, QString *error = nullptr);
    // A JSON array of entries; one bad element fails the whole list.
    static std::optional<QList<CatalogSkill>> listFromJson(const QByteArray &body, QString *error = nullptr);
};

} // namespace olto
