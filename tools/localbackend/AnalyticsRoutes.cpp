#include "localbackend/LocalBackend.h"

#include <QJsonArray>

namespace localbackend {

// The analytics capture API: single events on "/i/v0/e/" and "/capture/", batches on "/batch/".
// Validation follows the real service: 401 without a key, 400 without an event or distinct id,
// errors as plain text, 200 {"status": 1} on success.
void LocalBackend::installAnalyticsRoutes()
{
    auto capture = [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        const QJsonDocument document = request.json();
        if (!document.isObject()) {
            r->send(400, "failed to parse request: body is not a JSON object", "text/plain");
            return;
        }
        const QJsonObject root = document.object();
        const QString key = root.value("api_key").toString(root.value("token").toString());
        if (key.isEmpty()) {
            r->send(401, "event submitted without an api_key", "text/plain");
            return;
        }
        QList<QJsonObject> events;
        if (request.path.startsWith("/batch")) {
            for (const auto &item : root.value("batch").toArray())
                events.append(item.toObject());
            if (events.isEmpty()) {
                r->send(400, "request holds no event", "text/plain");
                return;
            }
        } else {
            events.append(root);
        }
        for (const auto &event : events) {
            if (event.value("event").toString().isEmpty()) {
                r->send(400, "event submitted without a name", "text/plain");
                return;
            }
            const QString distinct = event.value("distinct_id").toString(
                event.value("properties").toObject().value("distinct_id").toString());
            if (distinct.isEmpty()) {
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
