#include "localbackend/LocalBackend.h"

#include <QUuid>

namespace localbackend {

// The product proxy's shared skills catalog. Listing is open to anyone; everything else needs a
// signed-in user, and the review queue and moderation need one of the administrators.

namespace {
// The catalog id and action of "/skills/<id>/<action>", read from the raw target so an id with
// encoded "/", "?" or "#" arrives as one segment. None for any other shape.
std::optional<std::pair<QString, QString>> idAndAction(const QByteArray &rawTarget)
{
    QByteArray path = rawTarget;
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    const QList<QByteArray> segments = path.split('/');
    if (segments.size() != 4 || !segments[0].isEmpty() || segments[1] != "skills" || segments[2].isEmpty())
        return std::nullopt;
    return std::make_pair(QString::fromUtf8(QByteArray::fromPercentEncoding(segments[2])), QString::fromUtf8(segments[3]));
}

qsizetype indexOfId(const QJsonArray &skills, const QString &id)
{
    for (qsizetype i = 0; i < skills.size(); ++i) {
        if (skills.at(i).toObject().value("id").toString() == id)
            return i;
    }
    return -1;
}
} // namespace

void LocalBackend::installSkillsRoutes()
{
    m_http.route("GET", QStringLiteral("/skills"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (m_heldSkillsCategories.contains(request.query.queryItemValue("category", QUrl::FullyDecoded))) {
            m_heldSkillsLists.append({request, r});
            return;
        }
        answerSkillsList(request, r);
    });

    m_http.route("POST", QStringLiteral("/skills"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        if (!m_auth->isSignedInRequest(request)) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        if (m_skillsPublishReply) {
            sendScripted(*m_skillsPublishReply, r);
            return;
        }
        QJsonObject submission = request.json().object();
        if (!submission.value("name").isString() || !submission.value("instructions").isString()) {
            r->sendJson(400, QJsonObject{{"error", "name and instructions are required"}});
            return;
        }
        submission.insert("id", QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_pendingSkills.append(submission);
        r->sendJson(201, QJsonObject{{"id", submission.value("id")}});
    });

    m_http.route("", QStringLiteral("/skills/*"), [this](const HttpRequest &request, std::shared_ptr<HttpResponder> r) {
        const std::optional<QString> email = m_auth->signedInEmail(request);
        const bool isAdministrator = email && m_skillAdministrators.contains(*email, Qt::CaseInsensitive);
        if (request.method == "GET" && request.path == QStringLiteral("/skills/pending")) {
            if (m_skillsPendingReply) {
                sendScripted(*m_skillsPendingReply, r);
                return;
            }
            if (!isAdministrator) {
                r->sendJson(403, QJsonObject{{"error", "Forbidden"}});
                return;
            }
            r->sendJson(200, QJsonDocument(m_pendingSkills));
            return;
        }
        const auto target = idAndAction(request.rawTarget);
        if (request.method != "POST" || !target || (target->second != "install" && target->second != "moderate")) {
            r->sendJson(404, QJsonObject{{"error", "Not found"}});
            return;
        }
        if (!email) {
            r->sendJson(401, QJsonObject{{"error", "Unauthorized"}});
            return;
        }
        const QString &id = target->first;
        if (target->second == "install") {
            const qsizetype at = indexOfId(m_catalogSkills, id);
            if (at < 0) {
                r->sendJson(404, QJsonObject{{"error", "Not found"}});
                return;
            }
            QJsonObject skill = m_catalogSkills.at(at).toObject();
            skill.insert("usage_count", skill.value("usage_count").toInt() + 1);
            m_catalogSkills.replace(at, skill);
            r->sendJson(200, QJsonObject{{"ok", true}});
            return;
        }
        if (m_skillsModerateReply) {
            sendScripted(*m_skillsModerateReply, r);
            return;
        }
        if (!isAdministrator) {
            r->sendJson(403, QJsonObject{{"error", "Forbidden"}});
            return;
        }
        const QString action = request.json().object().value("action").toString();
        const qsizetype at = indexOfId(m_pendingSkills, id);
        if (at < 0 || (action != "approve" && action != "reject")) {
            r->sendJson(at < 0 ? 404 : 400, QJsonObject{{"error", at < 0 ? "Not found" : "Unknown action"}});
            return;
        }
        const QJsonValue skill = m_pendingSkills.at(at);
        m_pendingSkills.removeAt(at);
        if (action == "approve")
            m_catalogSkills.append(skill);
        r->sendJson(200, QJsonObject{{"ok", true}});
    });
}

void LocalBackend::answerSkillsList(const HttpRequest &request, std::shared_ptr<HttpResponder> r)
{
    if (m_skillsListReply) {
        sendScripted(*m_skillsListReply, r);
        return;
    }
    const bool hasCategory = request.query.hasQueryItem("category");
    const QString category = request.query.queryItemValue("category", QUrl::FullyDecoded);
    const QString q = request.query.queryItemValue("q", QUrl::FullyDecoded);
    QJsonArray listed;
    for (const QJsonValue &skill : std::as_const(m_catalogSkills)) {
        const QJsonObject object = skill.toObject();
        if (hasCategory && object.value("category").toString() != category)
            continue;
        if (!q.isEmpty() && !object.value("name").toString().contains(q, Qt::CaseInsensitive))
            continue;
        listed.append(skill);
    }
    r->sendJson(200, QJsonDocument(listed));
}

void LocalBackend::releaseSkillsList(const QString &category)
{
    m_heldSkillsCategories.remove(category);
    const auto held = std::exchange(m_heldSkillsLists, {});
    for (const auto &[request, responder] : held) {
        if (request.query.queryItemValue("category", QUrl::FullyDecoded) == category)
            answerSkillsList(request, responder);
        else
            m_heldSkillsLists.append({request, responder});
    }
}

} // namespace localbackend
