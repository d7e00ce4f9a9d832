#include "localbackend/LocalBackend.h"

#include <QJsonArray>

namespace localbackend {

namespace {
// The project key of a request or batch item: "api_key", "token" or "$token".
QString keyOf(const QJsonObject &object)
{
    for (const char *name : {"api_key", "token", "$token"}) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// The distinct id at the root, else in "properties"; null or empty is missing, and any other
// value counts in its text form, as the real service reads it.
QString distinctIdOf(const QJsonObject &event)
{
    for (const QJsonValue &value :
         {event.value("distinct_id"), event.value("properties").toObject().value("distinct_id")}) {
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
        if (value.isDouble())
            return QString::number(value.toDouble(), 'g', 17);
        if (value.isBool())
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (value.isArray() || value.isObject())
            return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
    return {};
}
} // namespace

// The analytics capture API: single events on "/i/v0/e/" and "/capture/", batches on "/batch/".
// Validation follows the real service: 401 without a key or with differing keys in one batch,
// 400 without an event name or distinct id, errors as plain text, 200 {"status": 1} on success.
void LocalBackend::installAnalyticsRoutes()
{
    auto capture = [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        const QJsonDocument document = request.json();
        if (!document.isObject()) {
            r->send(400, "failed to parse request: body is not a JSON object", "text/plain");
            return;
        }
        const QJsonObject root = document.object();
        QString key = keyOf(root);
        QList<QJsonObject> events;
        if (request.path.startsWith("/batch")) {
            for (const auto &item : root.value("batch").toArray()) {
                const QJsonObject event = item.toObject();
                const QString itemKey = keyOf(event);
                if (!itemKey.isEmpty()) {
                    if (!key.isEmpty() && itemKey != key) {
                        r->send(401, "batch submitted with inconsistent api_key values", "text/plain");
                        return;
                    }
                    key = itemKey;
                }
                events.append(event);
            }
        } else {
            events.append(root);
        }
        if (key.isEmpty()) {
            r->send(401, "event submitted without an api_key", "text/plain");
            return;
        }
        if (events.isEmpty()) {
            r->send(400, "request holds no event", "text/plain");
            return;
        }
        for (const auto &event : events) {
            if (event.value("event").toString().isEmpty()) {
                r->send(400, "event submitted without a name", "text/plain");
                return;
            }
            if (distinctIdOf(event).isEmpty()) {
                r->send(400, "event submitted without a distinct_id", "text/plain");
                return;
            }
        }
        for (QJsonObject event : events) {
            event.insert("api_key", key);
            m_analyticsEvents.append(event);
        }
        r->sendJson(200, QJsonObject{{"status", 1}});
    };
    for (const char *path : {"/i/v0/e/", "/i/v0/e", "/capture/", "/capture", "/batch/", "/batch"})
        m_http.route("POST", QString::fromLatin1(path), capture);
}

} // namespace localbackend
