#include "knowledge/OltoMemory.h"

#include "app/OltoDebugLog.h"
#include "knowledge/StoreCoding.h"

#include <QJsonArray>

namespace olto {

QJsonObject OltoMemoryItem::toJson() const
{
    QJsonObject object{{"id", StoreCoding::uuidText(id)}, {"text", text}, {"createdAt", createdAt}};
    StoreCoding::writeOptional(object, "appBundleID", appBundleID);
    return object;
}

std::optional<OltoMemoryItem> OltoMemoryItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    OltoMemoryItem item;
    const auto id = StoreCoding::uuidFrom(object.value("id"));
    const QJsonValue text = object.value("text");
    const auto createdAt = StoreCoding::dateFrom(object.value("createdAt"));
    if (!id || !text.isString() || !createdAt || !StoreCoding::readOptionalString(object, "appBundleID", &item.appBundleID))
        return std::nullopt;
    item.id = *id;
    item.text = text.toString();
    item.createdAt = *createdAt;
    return item;
}

OltoMemory::OltoMemory(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog), m_file(QStringLiteral("memory.json"), debugLog)
{
    load();
}

void OltoMemory::load()
{
    QList<OltoMemoryItem> decoded;
    const bool isDecoded = m_file.load([&decoded](const QJsonDocument &document) {
        if (!document.isArray())
            return false;
        for (const QJsonValue &value : document.array()) {
            auto item = OltoMemoryItem::fromJson(value);
            if (!item)
                return false;
            decoded.append(std::move(*item));
        }
        return true;
    });
    // Taken as stored: the cap, trimming and the duplicate rule apply to changes only.
    if (isDecoded)
        m_items = std::move(decoded);
}

bool OltoMemory::commit(const QString &logMessage)
{
    QJsonArray array;
    for (const OltoMemoryItem &item : std::as_const(m_items))
        array.append(item.toJson());
    // The change stays in memory either way; a failed write is logged once by the file and
    // reported to the caller, and the next change that succeeds writes this one too.
    const bool isSaved = m_file.write(QJsonDocument(array));
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::info, logMessage);
    emit itemsChanged();
    return isSaved;
}

bool OltoMemory::add(const QString &text, const std::optional<QString> &appBundleID)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    for (const OltoMemoryItem &item : std::as_const(m_items)) {
        if (item.text.compare(trimmed, Qt::CaseInsensitive) == 0)
            return true;
    }
    m_items.append(OltoMemoryItem{StoreCoding::newID(), trimmed, appBundleID, StoreCoding::now()});
    while (m_items.size() > maxItems)
        m_items.removeFirst();
    QString message = QStringLiteral("memory + \"") + trimmed + QLatin1Char('"');
    if (appBundleID)
        message += QStringLiteral(" [") + *appBundleID + QLatin1Char(']');
    return commit(message);
}

bool OltoMemory::forget(const QString &query)
{
    const QString needle = query.toLower().trimmed();
    if (needle.isEmpty())
        return true;
    const auto removed = m_items.removeIf([&needle](const OltoMemoryItem &item) { return item.text.toLower().contains(needle); });
    if (removed == 0)
        return true;
    return commit(QStringLiteral("memory − matching \"") + query + QLatin1Char('"'));
}

bool OltoMemory::remove(const QUuid &id)
{
    if (m_items.removeIf([&id](const OltoMemoryItem &item) { return item.id == id; }) == 0)
        return true;
    return commit(QStringLiteral("memory − removed 1 (id)"));
}

bool OltoMemory::removeAll()
{
    if (m_items.isEmpty())
        return true;
    m_items.clear();
    return commit(QStringLiteral("memory − cleared all"));
}

QString OltoMemory::promptHeading()
{
    return QStringLiteral("what you remember about this user (use it naturally to be helpful — do NOT recite it back or "
                          "mention that you remember):\n");
}

QString OltoMemory::promptText(const std::optional<QString> &appBundleID) const
{
    QString lines;
    for (const OltoMemoryItem &item : m_items) {
        if (item.appBundleID && item.appBundleID != appBundleID)
            continue;
        if (!lines.isEmpty())
            lines += QLatin1Char('\n');
        lines += QStringLiteral("- ") + item.text;
    }
    return lines.isEmpty() ? QString() : promptHeading() + lines;
}

} // namespace olto
