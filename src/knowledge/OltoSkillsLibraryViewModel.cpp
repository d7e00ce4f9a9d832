#include "knowledge/OltoSkillsLibraryViewModel.h"

#include "app/AuthManager.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"

namespace olto {

namespace {
std::optional<QString> userID(AuthManager *authManager)
{
    if (!authManager || !authManager->currentUser())
        return std::nullopt;
    return authManager->currentUser()->id;
}
} // namespace

QStringList OltoSkillsLibraryViewModel::skillCategories()
{
    return {QStringLiteral("General"), QStringLiteral("Coding"), QStringLiteral("Writing"),
            QStringLiteral("Design"),  QStringLiteral("Productivity"), QStringLiteral("Video")};
}

OltoSkillsLibraryViewModel::OltoSkillsLibraryViewModel(std::shared_ptr<OltoSkillCatalog> catalog, AuthManager *authManager,
                                                       OltoSkillStore *skillStore, QObject *parent)
    : QObject(parent), m_catalog(std::move(catalog)), m_authManager(authManager), m_skillStore(skillStore),
      m_accountUserID(userID(authManager))
{
    if (authManager) {
        connect(authManager, &AuthManager::currentUserChanged, this, [this] {
            // Also sent when a token is refreshed for the same user; only another account resets.
            const std::optional<QString> user = userID(m_authManager);
            if (user == m_accountUserID)
                return;
            m_accountUserID = user;
            resetAccountState();
            // Another account may see another catalog and its own review queue.
            if (m_hasStarted)
                load();
        });
    }
}

OltoSkillsLibraryViewModel::~OltoSkillsLibraryViewModel() = default;

void OltoSkillsLibraryViewModel::changed()
{
    const std::optional<CatalogSkill> shown = selectedSkill();
    m_rows.setRows(shownList(), shown ? shown->id : QString());
    emit stateChanged();
}

void OltoSkillsLibraryViewModel::resetAccountState()
{
    ++m_accountNumber;
    m_isAdmin = false;
    m_pendingItems.clear();
    if (m_reviewMode) {
        m_reviewMode = false;
        m_selectedID.reset();
    }
    m_moderatingID.reset();
    changed();
}

void OltoSkillsLibraryViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    changed();
}

void OltoSkillsLibraryViewModel::setCategory(const QString &category)
{
    if (category == m_category)
        return;
    m_category = category;
    changed();
}

QStringList OltoSkillsLibraryViewModel::chips() const
{
    return QStringList{QStringLiteral("All")} + skillCategories();
}

#define OLTO_TEXT_SETTER(setter, member)                                                                               \
    void OltoSkillsLibraryViewModel::setter(const QString &text)                                                      \
    {                                                                                                                 \
        if (text == member)                                                                                           \
            return;                                                                                                   \
        member = text;                                                                                                \
        changed();                                                                                                    \
    }
OLTO_TEXT_SETTER(setPubName, m_pubName)
OLTO_TEXT_SETTER(setPubSummary, m_pubSummary)
OLTO_TEXT_SETTER(setPubWhenToUse, m_pubWhenToUse)
OLTO_TEXT_SETTER(setPubInstructions, m_pubInstructions)
OLTO_TEXT_SETTER(setPubCategory, m_pubCategory)
#undef OLTO_TEXT_SETTER

QList<CatalogSkill> OltoSkillsLibraryViewModel::filteredItems() const
{
    QList<CatalogSkill> shown;
    for (const CatalogSkill &skill : m_items) {
        if (m_category != QLatin1String("All") && skill.category != m_category)
            continue;
        if (!m_searchText.isEmpty() && !skill.name.contains(m_searchText, Qt::CaseInsensitive))
            continue;
        shown.append(skill);
    }
    return shown;
}

QList<CatalogSkill> OltoSkillsLibraryViewModel::shownList() const
{
    return m_reviewMode ? m_pendingItems : filteredItems();
}

std::optional<CatalogSkill> OltoSkillsLibraryViewModel::selectedSkill() const
{
    const QList<CatalogSkill> shown = shownList();
    if (shown.isEmpty())
        return std::nullopt;
    if (m_selectedID) {
        for (const CatalogSkill &skill : shown) {
            if (skill.id == *m_selectedID)
                return skill;
        }
    }
    return shown.first();
}

bool OltoSkillsLibraryViewModel::canSubmit() const
{
    return !m_pubName.trimmed().isEmpty() && !m_pubInstructions.trimmed().isEmpty();
}

QCoro::Task<void> OltoSkillsLibraryViewModel::load()
{
    QPointer<OltoSkillsLibraryViewModel> self(this);
    const std::shared_ptr<OltoSkillCatalog> catalog = m_catalog;
    const quint64 loadNumber = ++m_loadNumber;
    const quint64 listNumber = ++m_listNumber;
    const quint64 accountNumber = m_accountNumber;
    m_loading = true;
    m_errorText.reset();
    changed();

    std::optional<QList<CatalogSkill>> listed;
    try {
        listed = co_await catalog->fetch(std::nullopt, std::nullopt);
    } catch (...) {
    }
    if (!self)
        co_return;
    // A newer load or reload owns the list now; this one's answer is stale.
    if (listNumber == m_listNumber) {
        if (listed) {
            m_items = std::move(*listed);
            refreshInstalledRemoteIDs();
            if (!m_selectedID && !m_items.isEmpty())
                m_selectedID = m_items.first().id;
        } else {
            m_errorText = loadErrorText();
        }
    }
    if (loadNumber == m_loadNumber)
        m_loading = false;
    changed();

    std::optional<QList<CatalogSkill>> pending;
    try {
        pending = co_await catalog->fetchPending();
    } catch (...) {
        // Refused or unreachable: not an administrator, silently.
    }
    if (!self || !pending || loadNumber != m_loadNumber || accountNumber != m_accountNumber)
        co_return;
    m_isAdmin = true;
    m_pendingItems = std::move(*pending);
    changed();
}

void OltoSkillsLibraryViewModel::refreshInstalledRemoteIDs()
{
    QSet<QString> ids;
    if (m_skillStore) {
        for (const OltoSkill &skill : m_skillStore->skills()) {
            if (skill.remoteID)
                ids.insert(*skill.remoteID);
        }
    }
    if (ids == m_installedRemoteIDs)
        return;
    m_installedRemoteIDs = std::move(ids);
    changed();
}

void OltoSkillsLibraryViewModel::installSkill(const CatalogSkill &skill)
{
    m_catalog->install(skill);
    m_installedRemoteIDs.insert(skill.id);
    changed();
}

QCoro::Task<void> OltoSkillsLibraryViewModel::moderate(CatalogSkill skill, bool approve)
{
    if (m_moderatingID)
        co_return;
    QPointer<OltoSkillsLibraryViewModel> self(this);
    const std::shared_ptr<OltoSkillCatalog> catalog = m_catalog;
    const quint64 accountNumber = m_accountNumber;
    m_moderatingID = skill.id;
    changed();

    bool isDone = false;
    try {
        co_await catalog->moderate(skill.id, approve);
        isDone = true;
    } catch (...) {
        // Silent: the entry stays and the buttons come back.
    }
    // Another account since: its state is not this request's to change.
    if (!self || accountNumber != m_accountNumber)
        co_return;
    if (isDone) {
        m_pendingItems.removeIf([&](const CatalogSkill &pending) { return pending.id == skill.id; });
        if (m_selectedID == skill.id)
            m_selectedID = m_pendingItems.isEmpty() ? std::nullopt : std::optional(m_pendingItems.first().id);
        changed();
        if (approve) {
            const quint64 listNumber = ++m_listNumber;
            std::optional<QList<CatalogSkill>> listed;
            try {
                listed = co_await catalog->fetch(std::nullopt, std::nullopt);
            } catch (...) {
            }
            if (!self || accountNumber != m_accountNumber)
                co_return;
            if (listed && listNumber == m_listNumber)
                m_items = std::move(*listed);
        }
    }
    m_moderatingID.reset();
    changed();
}

QCoro::Task<void> OltoSkillsLibraryViewModel::submitPublish()
{
    if (!canSubmit() || m_publishing)
        co_return;
    QPointer<OltoSkillsLibraryViewModel> self(this);
    const std::shared_ptr<OltoSkillCatalog> catalog = m_catalog;
    m_publishing = true;
    m_publishError.reset();
    changed();
    const OltoSkillCatalog::PublishDraft draft{m_pubName, m_pubSummary, m_pubWhenToUse, m_pubInstructions, m_pubCategory,
                                               publishedIcon()};
    bool isDone = false;
    try {
        co_await catalog->publish(draft);
        isDone = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (isDone)
        m_publishSubmitted = true;
    else
        m_publishError = publishErrorText();
    m_publishing = false;
    changed();
}

QString OltoSkillsLibraryViewModel::listState() const
{
    if (m_reviewMode)
        return m_pendingItems.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    if (m_loading)
        return QStringLiteral("loading");
    if (m_errorText)
        return QStringLiteral("error");
    return QStringLiteral("list");
}

QString OltoSkillsLibraryViewModel::emptyListText() const
{
    if (m_reviewMode || !filteredItems().isEmpty())
        return {};
    if (m_items.isEmpty())
        return QStringLiteral("No skills in the Library yet.");
    if (!m_searchText.isEmpty())
        return QStringLiteral("No skills match your search.");
    return QStringLiteral("No skills in this category yet.");
}

QString OltoSkillsLibraryViewModel::reviewToggleText() const
{
    return m_reviewMode ? QStringLiteral("Browse") : QStringLiteral("Review queue");
}

QString OltoSkillsLibraryViewModel::reviewToggleSymbol() const
{
    return m_reviewMode ? QStringLiteral("square.grid.2x2.fill") : QStringLiteral("tray.full.fill");
}

QString OltoSkillsLibraryViewModel::badgeText() const
{
    return !m_reviewMode && !m_pendingItems.isEmpty() ? QString::number(m_pendingItems.size()) : QString();
}

QVariantMap OltoSkillsLibraryViewModel::shownSkill() const
{
    const std::optional<CatalogSkill> skill = selectedSkill();
    if (!skill)
        return {};
    QString usageText;
    if (skill->usageCount && *skill->usageCount >= 1) {
        usageText = *skill->usageCount == 1 ? QStringLiteral("1 person used this")
                                            : QString::number(*skill->usageCount) + QStringLiteral(" people used this");
    }
    return {{"id", skill->id},
            {"name", skill->name},
            {"summary", skill->summary},
            {"whenToUse", skill->whenToUse},
            {"instructions", skill->instructions},
            {"icon", skill->icon},
            {"isTrending", skill->isTrending.value_or(false)},
            {"builtFor", skill->builtFor.value_or(QString())},
            {"goodFor", skill->goodFor.value_or(QStringList())},
            {"usageText", usageText},
            {"submittedBy", skill->authorName ? QStringLiteral("Submitted by ") + *skill->authorName : QString()}};
}

bool OltoSkillsLibraryViewModel::isShownInstalled() const
{
    const std::optional<CatalogSkill> skill = selectedSkill();
    return skill && m_installedRemoteIDs.contains(skill->id);
}

bool OltoSkillsLibraryViewModel::isModeratingShown() const
{
    const std::optional<CatalogSkill> skill = selectedSkill();
    return skill && m_moderatingID == skill->id;
}

QString OltoSkillsLibraryViewModel::publishTitle() const
{
    return m_publishSubmitted ? QStringLiteral("Submitted for review") : QStringLiteral("Create a skill");
}

QString OltoSkillsLibraryViewModel::submitText() const
{
    return m_publishing ? QStringLiteral("Submitting…") : QStringLiteral("Submit for review");
}

void OltoSkillsLibraryViewModel::start()
{
    // Every showing loads afresh: skills added or removed elsewhere, and a review queue that
    // changed, show as they are now.
    m_hasStarted = true;
    load();
}

void OltoSkillsLibraryViewModel::retry()
{
    load();
}

void OltoSkillsLibraryViewModel::select(const QString &id)
{
    m_selectedID = id;
    changed();
}

void OltoSkillsLibraryViewModel::openPublishForm()
{
    m_pubName.clear();
    m_pubSummary.clear();
    m_pubWhenToUse.clear();
    m_pubInstructions.clear();
    m_pubCategory = QStringLiteral("General");
    m_publishError.reset();
    m_publishSubmitted = false;
    m_showPublish = true;
    changed();
}

void OltoSkillsLibraryViewModel::toggleReviewMode()
{
    m_reviewMode = !m_reviewMode;
    m_selectedID.reset();
    changed();
}

void OltoSkillsLibraryViewModel::installShown()
{
    if (const std::optional<CatalogSkill> skill = selectedSkill(); skill && !m_reviewMode && !isShownInstalled())
        installSkill(*skill);
}

void OltoSkillsLibraryViewModel::moderateShown(bool approve)
{
    if (const std::optional<CatalogSkill> skill = selectedSkill(); skill && m_reviewMode)
        moderate(*skill, approve);
}

void OltoSkillsLibraryViewModel::submit()
{
    submitPublish();
}

void OltoSkillsLibraryViewModel::dismissPublishForm()
{
    if (m_publishing)
        return;
    m_showPublish = false;
    changed();
}

void OltoSkillsLibraryViewModel::finishPublish()
{
    m_showPublish = false;
    changed();
}

void OltoSkillsLibraryViewModel::close()
{
    emit closeRequested();
}

} // namespace olto
