#include "panel/PanelSkillsViewModel.h"

#include "app/AuthManager.h"
#include "clients/ProductProxy.h"
#include "core/AppBus.h"
#include "core/ApplicationSingleton.h"
#include "knowledge/CatalogSkillListModel.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/OltoSkillsLibraryWindowController.h"
#include "panel/PanelChrome.h"

#include <algorithm>

namespace olto {

// ---- the rows of "My Skills"

int PanelSkillListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_skills.size());
}

QVariant PanelSkillListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_skills.size())
        return {};
    const OltoSkill &skill = m_skills.at(index.row());
    switch (role) {
    case IdRole:
        return skill.id.toString(QUuid::WithoutBraces);
    case NameRole:
        return skill.name;
    case CategoryRole:
        return skill.category;
    case IconRole:
        return skill.iconSystemName;
    case IsActiveRole:
        return skill.isActive;
    case DescriptionRole:
        return skill.summary.isEmpty() ? skill.whenToUse : skill.summary;
    default:
        return {};
    }
}

QHash<int, QByteArray> PanelSkillListModel::roleNames() const
{
    return {{IdRole, "skillID"},   {NameRole, "name"},         {CategoryRole, "category"},
            {IconRole, "icon"},    {IsActiveRole, "isActive"}, {DescriptionRole, "description"}};
}

void PanelSkillListModel::setSkills(const QList<OltoSkill> &skills)
{
    if (skills == m_skills)
        return;
    beginResetModel();
    m_skills = skills;
    endResetModel();
}

void PanelSkillListModel::updateSkill(const OltoSkill &skill)
{
    for (int row = 0; row < m_skills.size(); ++row) {
        if (m_skills.at(row).id != skill.id || m_skills.at(row) == skill)
            continue;
        m_skills[row] = skill;
        emit dataChanged(index(row), index(row));
    }
}

void PanelSkillListModel::removeSkill(const QUuid &id)
{
    for (int row = int(m_skills.size()) - 1; row >= 0; --row) {
        if (m_skills.at(row).id != id)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_skills.removeAt(row);
        endRemoveRows();
    }
}

// ---- the page

namespace {
std::optional<QUuid> parsedID(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}
} // namespace

PanelSkillsViewModel::PanelSkillsViewModel(OltoSkillStore *skillStore, AuthManager *authManager,
                                           std::function<void()> onBack, QObject *parent)
    : QObject(parent)
    , m_skillStore(skillStore)
    , m_authManager(authManager)
    , m_onBack(std::move(onBack))
    , m_skillsModel(new PanelSkillListModel(this))
    , m_libraryModel(new CatalogSkillListModel(this))
{
    m_makeCatalog = [this] {
        return std::make_unique<OltoSkillCatalog>(ProductProxy::baseURL(), m_authManager.data(), m_skillStore.data());
    };
}

PanelSkillsViewModel::~PanelSkillsViewModel() = default;

QAbstractItemModel *PanelSkillsViewModel::skillsModel() const
{
    return m_skillsModel;
}

const QList<OltoSkill> &PanelSkillsViewModel::skills() const
{
    return m_skillsModel->skills();
}

QString PanelSkillsViewModel::hoveredSkillIDText() const
{
    return m_hoveredSkillID ? m_hoveredSkillID->toString(QUuid::WithoutBraces) : QString();
}

QAbstractItemModel *PanelSkillsViewModel::libraryItemsModel() const
{
    return m_libraryModel;
}

QStringList PanelSkillsViewModel::libraryCategories()
{
    return QStringList{QStringLiteral("All")} + skillCategories();
}

QStringList PanelSkillsViewModel::skillCategories()
{
    return {QStringLiteral("General"), QStringLiteral("Coding"),       QStringLiteral("Writing"),
            QStringLiteral("Design"),  QStringLiteral("Productivity"), QStringLiteral("Video")};
}

QString PanelSkillsViewModel::libraryErrorMessage()
{
    return QStringLiteral("Couldn't load the Library. Check your connection and try again.");
}

void PanelSkillsViewModel::setFormName(const QString &value)
{
    if (value == m_formName)
        return;
    m_formName = value;
    emit formChanged();
}

void PanelSkillsViewModel::setFormSummary(const QString &value)
{
    if (value == m_formSummary)
        return;
    m_formSummary = value;
    emit formChanged();
}

void PanelSkillsViewModel::setFormWhenToUse(const QString &value)
{
    if (value == m_formWhenToUse)
        return;
    m_formWhenToUse = value;
    emit formChanged();
}

void PanelSkillsViewModel::setFormInstructions(const QString &value)
{
    if (value == m_formInstructions)
        return;
    m_formInstructions = value;
    emit formChanged();
}

void PanelSkillsViewModel::setFormCategory(const QString &value)
{
    if (value == m_formCategory)
        return;
    m_formCategory = value;
    emit formChanged();
}

bool PanelSkillsViewModel::canSaveSkill() const
{
    // QString::trimmed drops spaces, tabs and line breaks alike; the saved values stay as typed.
    return !m_formName.trimmed().isEmpty() && !m_formInstructions.trimmed().isEmpty();
}

QList<OltoSkill> PanelSkillsViewModel::sortedStoreSkills() const
{
    QList<OltoSkill> sorted = m_skillStore ? m_skillStore->skills() : QList<OltoSkill>();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OltoSkill &a, const OltoSkill &b) { return a.updatedAt > b.updatedAt; });
    return sorted;
}

void PanelSkillsViewModel::setSkills(const QList<OltoSkill> &skills)
{
    const int before = skillCount();
    m_skillsModel->setSkills(skills);
    if (before != skillCount() || !skills.isEmpty())
        emit skillsChanged();
}

void PanelSkillsViewModel::setInstalledRemoteIDs(const QSet<QString> &ids)
{
    m_installedRemoteIDs = ids;
    m_libraryModel->setInstalledIDs(ids);
}

void PanelSkillsViewModel::reloadSkills()
{
    setSkills(sortedStoreSkills());
    refreshInstalledRemoteIDs();
}

void PanelSkillsViewModel::refreshInstalledRemoteIDs()
{
    QSet<QString> ids;
    if (m_skillStore) {
        for (const OltoSkill &skill : m_skillStore->skills())
            if (skill.remoteID)
                ids.insert(*skill.remoteID);
    }
    setInstalledRemoteIDs(ids);
}

void PanelSkillsViewModel::showMySkills()
{
    if (m_segment == Segment::Mine)
        return;
    m_segment = Segment::Mine;
    emit segmentChanged();
}

void PanelSkillsViewModel::showLibrary()
{
    if (m_segment != Segment::Library) {
        m_segment = Segment::Library;
        emit segmentChanged();
    }
    if (m_libraryItems.isEmpty())
        loadLibrary();
}

void PanelSkillsViewModel::startNewSkill()
{
    m_editingSkillID.reset();
    m_formName.clear();
    m_formSummary.clear();
    m_formWhenToUse.clear();
    m_formInstructions.clear();
    m_formCategory = QStringLiteral("General");
    m_editorVisible = true;
    emit formChanged();
    emit editorChanged();
}

void PanelSkillsViewModel::editSkill(const QString &id)
{
    const std::optional<QUuid> skillID = parsedID(id);
    const auto found = std::find_if(skills().cbegin(), skills().cend(),
                                    [&](const OltoSkill &s) { return skillID && s.id == *skillID; });
    if (found == skills().cend())
        return;
    m_editingSkillID = found->id;
    m_formName = found->name;
    m_formSummary = found->summary;
    m_formWhenToUse = found->whenToUse;
    m_formInstructions = found->instructions;
    m_formCategory = found->category;
    m_editorVisible = true;
    emit formChanged();
    emit editorChanged();
}

void PanelSkillsViewModel::setSkillActive(const QString &id, bool isActive)
{
    const std::optional<QUuid> skillID = parsedID(id);
    if (!skillID || !m_skillStore)
        return;
    m_skillStore->setActive(*skillID, isActive);
    // In place: re-sorting now would move the row out from under the pointer. The next reload
    // puts the switched skill first.
    for (const OltoSkill &skill : m_skillStore->skills()) {
        if (skill.id == *skillID)
            m_skillsModel->updateSkill(skill);
    }
    emit skillsChanged();
}

void PanelSkillsViewModel::deleteSkill(const QString &id)
{
    const std::optional<QUuid> skillID = parsedID(id);
    if (!skillID)
        return;
    // The store writes and logs only when it held the skill; the row leaves the page either way.
    if (m_skillStore)
        m_skillStore->remove(*skillID);
    const int before = skillCount();
    m_skillsModel->removeSkill(*skillID);
    if (before != skillCount())
        emit skillsChanged();
}

void PanelSkillsViewModel::hoverSkillRow(const QString &id, bool isInside)
{
    const std::optional<QUuid> skillID = parsedID(id);
    if (!skillID)
        return;
    if (isInside) {
        if (m_hoveredSkillID == skillID)
            return;
        m_hoveredSkillID = skillID;
    } else {
        // A late exit from the previous row must not hide the buttons of the row now hovered.
        if (m_hoveredSkillID != skillID)
            return;
        m_hoveredSkillID.reset();
    }
    emit hoveredSkillChanged();
}

void PanelSkillsViewModel::cancelEditing()
{
    if (!m_editorVisible)
        return;
    m_editorVisible = false;
    emit editorChanged();
}

bool PanelSkillsViewModel::closeEditorOnEscape()
{
    if (!m_editorVisible)
        return false;
    cancelEditing();
    return true;
}

void PanelSkillsViewModel::saveSkill()
{
    if (!canSaveSkill())
        return;
    const QString icon = skillIconSystemName(m_formCategory);
    if (m_skillStore) {
        const QList<OltoSkill> &stored = m_skillStore->skills();
        const auto found = m_editingSkillID ? std::find_if(stored.cbegin(), stored.cend(),
                                                           [this](const OltoSkill &s) { return s.id == *m_editingSkillID; })
                                            : stored.cend();
        if (found != stored.cend()) {
            OltoSkill skill = *found;
            skill.name = m_formName;
            skill.summary = m_formSummary;
            skill.whenToUse = m_formWhenToUse;
            skill.instructions = m_formInstructions;
            skill.category = m_formCategory;
            skill.iconSystemName = icon;
            m_skillStore->update(skill);
        } else {
            // Also an edit of a skill deleted elsewhere meanwhile: it is stored anew.
            m_skillStore->add(m_formName, m_formSummary, m_formWhenToUse, m_formInstructions, m_formCategory, icon);
        }
    }
    m_editorVisible = false;
    emit editorChanged();
    setSkills(sortedStoreSkills());
}

void PanelSkillsViewModel::back()
{
    if (m_onBack)
        m_onBack();
}

// ---- the catalog tab

void PanelSkillsViewModel::selectLibraryCategory(const QString &category)
{
    if (category == m_libraryCategory)
        return;
    m_libraryCategory = category;
    emit libraryChanged();
    loadLibrary();
}

QCoro::Task<void> PanelSkillsViewModel::loadLibrary()
{
    QPointer<PanelSkillsViewModel> self(this);
    // Loads may overlap (a chip tapped while one runs): only the latest one's outcome lands, and
    // the spinner stays until that one ends.
    const quint64 generation = ++m_libraryGeneration;
    m_libraryLoading = true;
    m_libraryError.reset();
    emit libraryChanged();

    const std::unique_ptr<OltoSkillCatalog> catalog = m_makeCatalog();
    std::optional<QList<CatalogSkill>> listed;
    try {
        listed = co_await catalog->fetch(m_libraryCategory, std::nullopt);
    } catch (...) {
        // Any failure shows the same message; the error itself is neither shown nor logged.
    }
    if (!self || generation != self->m_libraryGeneration)
        co_return;
    if (listed) {
        m_libraryItems = std::move(*listed);
        m_libraryModel->setRows(m_libraryItems, QString());
        refreshInstalledRemoteIDs();
    } else {
        m_libraryError = libraryErrorMessage();
    }
    m_libraryLoading = false;
    emit libraryChanged();
}

void PanelSkillsViewModel::installLibrarySkill(const QString &id)
{
    const auto found = std::find_if(m_libraryItems.cbegin(), m_libraryItems.cend(),
                                    [&id](const CatalogSkill &s) { return s.id == id; });
    if (found == m_libraryItems.cend())
        return;
    const CatalogSkill entry = *found;
    m_makeCatalog()->install(entry);
    QSet<QString> ids = m_installedRemoteIDs;
    ids.insert(entry.id);
    setInstalledRemoteIDs(ids);
    emit libraryChanged();
    setSkills(sortedStoreSkills());
}

OltoSkillsLibraryWindowController *PanelSkillsViewModel::libraryWindowController(OltoSkillStore *skillStore,
                                                                                 AuthManager *authManager)
{
    return &ApplicationSingleton<OltoSkillsLibraryWindowController>::instance([&] {
        return new OltoSkillsLibraryWindowController(
            std::make_shared<OltoSkillCatalog>(ProductProxy::baseURL(), authManager, skillStore), authManager, skillStore);
    });
}

OltoSkillsLibraryWindowController *PanelSkillsViewModel::existingLibraryWindowController()
{
    return ApplicationSingleton<OltoSkillsLibraryWindowController>::existing();
}

void PanelSkillsViewModel::openFullLibrary()
{
    libraryWindowController(m_skillStore, m_authManager)->show();
    AppBus::shared().postDismissPanel();
}

} // namespace olto
