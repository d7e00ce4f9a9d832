#include "knowledge/OltoSkillStore.h"

#include "app/OltoDebugLog.h"
#include "app/TextGraphemes.h"
#include "knowledge/StoreCoding.h"

#include <QJsonArray>
#include <algorithm>

namespace olto {

OltoSkillStore::OltoSkillStore(OltoDebugLog *debugLog, QObject *parent)
    : QObject(parent), m_debugLog(debugLog), m_file(QStringLiteral("skills.json"), debugLog)
{
    QList<OltoSkill> decoded;
    const bool isDecoded = m_file.load([&decoded](const QJsonDocument &document) {
        if (!document.isArray())
            return false;
        for (const QJsonValue &value : document.array()) {
            auto skill = OltoSkill::fromJson(value);
            if (!skill)
                return false;
            decoded.append(std::move(*skill));
        }
        return true;
    });
    // Taken as stored: no cap and no duplicate check at load.
    if (isDecoded)
        m_skills = std::move(decoded);
}

bool OltoSkillStore::commit(const QString &logMessage)
{
    QJsonArray array;
    for (const OltoSkill &skill : std::as_const(m_skills))
        array.append(skill.toJson());
    // The change stays in memory either way; a failed write is logged once by the file and
    // reported to the caller, and the next change that succeeds writes this one too.
    const bool isSaved = m_file.write(QJsonDocument(array));
    (m_debugLog ? *m_debugLog : OltoDebugLog::shared()).log(OltoDebugLog::Category::info, logMessage);
    emit skillsChanged();
    return isSaved;
}

QList<OltoSkill> OltoSkillStore::activeSkills() const
{
    QList<OltoSkill> active;
    std::copy_if(m_skills.begin(), m_skills.end(), std::back_inserter(active), [](const OltoSkill &s) { return s.isActive; });
    std::stable_sort(active.begin(), active.end(), [](const OltoSkill &a, const OltoSkill &b) { return a.updatedAt > b.updatedAt; });
    return active;
}

QString OltoSkillStore::promptPreamble()
{
    return QStringLiteral("the user has activated these skills — reusable instructions they've taught you. when a request "
                          "matches a skill's \"when to use\", follow that skill's guidance (do not recite the skill back "
                          "or mention that a skill exists):\n");
}

namespace {
// User-perceived characters. Plain ASCII without carriage returns has one per code unit, which
// spares the boundary finder for the common case inside the request's latency budget.
int characterCount(const QString &text)
{
    const bool isSimple = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
    return isSimple ? int(text.size()) : TextGraphemes::count(text);
}
} // namespace

QString OltoSkillStore::promptSection() const
{
    QString body;
    int bodyCount = 0;
    for (const OltoSkill &skill : activeSkills()) {
        const QString block = QStringLiteral("\n## ") + skill.name + QStringLiteral("\nWhen to use: ") + skill.whenToUse
            + QLatin1Char('\n') + skill.instructions;
        const int blockCount = characterCount(block);
        if (bodyCount + blockCount > maxInjectedCharacters)
            break;
        body += block;
        bodyCount += blockCount;
    }
    return body.isEmpty() ? QString() : promptPreamble() + body;
}

bool OltoSkillStore::setActive(const QUuid &id, bool isActive)
{
    const auto found = std::find_if(m_skills.begin(), m_skills.end(), [&id](const OltoSkill &s) { return s.id == id; });
    if (found == m_skills.end())
        return true;
    found->isActive = isActive;
    found->updatedAt = StoreCoding::now();
    return commit(QStringLiteral("skill ") + (isActive ? QStringLiteral("on") : QStringLiteral("off")) + QStringLiteral(" \"")
           + found->name + QLatin1Char('"'));
}

bool OltoSkillStore::update(const OltoSkill &skill)
{
    const auto found = std::find_if(m_skills.begin(), m_skills.end(), [&skill](const OltoSkill &s) { return s.id == skill.id; });
    if (found == m_skills.end())
        return true;
    *found = skill;
    found->updatedAt = StoreCoding::now();
    return commit(QStringLiteral("skill ↻ \"") + skill.name + QLatin1Char('"'));
}

void OltoSkillStore::appendCapped(const OltoSkill &skill)
{
    m_skills.append(skill);
    while (m_skills.size() > maxSkills)
        m_skills.removeFirst();
}

bool OltoSkillStore::install(const OltoSkill &skill)
{
    appendCapped(skill);
    return commit(QStringLiteral("skill installed \"") + skill.name + QLatin1Char('"'));
}

bool OltoSkillStore::add(const QString &name, const QString &summary, const QString &whenToUse,
                              const QString &instructions, const QString &category, const QString &iconSystemName)
{
    const double now = StoreCoding::now();
    OltoSkill skill{StoreCoding::newID(), name, summary, whenToUse, instructions, category, iconSystemName,
                    true, now, now, std::nullopt, std::nullopt, std::nullopt};
    appendCapped(skill);
    return commit(QStringLiteral("skill + \"") + name + QLatin1Char('"'));
}

bool OltoSkillStore::remove(const QUuid &id)
{
    if (m_skills.removeIf([&id](const OltoSkill &s) { return s.id == id; }) == 0)
        return true;
    return commit(QStringLiteral("skill − removed 1"));
}

} // namespace olto
