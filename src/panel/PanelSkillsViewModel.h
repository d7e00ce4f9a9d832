#pragma once

#include "knowledge/CatalogSkill.h"
#include "knowledge/OltoSkill.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class AuthManager;
class CatalogSkillListModel;
class OltoSkillCatalog;
class OltoSkillStore;
class OltoSkillsLibraryWindowController;

// The rows of "My Skills": the page's copy of the local skills, latest `updatedAt` first.
class PanelSkillListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, CategoryRole, IconRole, IsActiveRole, DescriptionRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<OltoSkill> &skills() const { return m_skills; }
    void setSkills(const QList<OltoSkill> &skills);
    // Replaces the row with `skill`'s id where it stands, so the rows around it and the one under
    // the pointer stay put.
    void updateSkill(const OltoSkill &skill);
    // Removes every row with `id` one by one, so the list can animate each removal.
    void removeSkill(const QUuid &id);

private:
    QList<OltoSkill> m_skills;
};

// The skills page: the user's own skills with their switches and the editor ("My Skills"), and
// the shared catalog ("Library"). Made on every visit; it copies the store when shown and after
// each of its own changes, and does not follow changes made elsewhere.
class PanelSkillsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel's page registry")
    Q_PROPERTY(Segment segment READ segment NOTIFY segmentChanged)
    Q_PROPERTY(QAbstractItemModel *skills READ skillsModel CONSTANT)
    Q_PROPERTY(int skillCount READ skillCount NOTIFY skillsChanged)
    Q_PROPERTY(QString hoveredSkillID READ hoveredSkillIDText NOTIFY hoveredSkillChanged)
    Q_PROPERTY(QAbstractItemModel *libraryItems READ libraryItemsModel CONSTANT)
    Q_PROPERTY(int libraryItemCount READ libraryItemCount NOTIFY libraryChanged)
    Q_PROPERTY(bool libraryLoading READ libraryLoading NOTIFY libraryChanged)
    Q_PROPERTY(bool hasLibraryError READ hasLibraryError NOTIFY libraryChanged)
    Q_PROPERTY(QString libraryError READ libraryErrorText NOTIFY libraryChanged)
    Q_PROPERTY(QString libraryCategory READ libraryCategory NOTIFY libraryChanged)
    Q_PROPERTY(QStringList libraryCategories READ libraryCategories CONSTANT)
    Q_PROPERTY(QStringList skillCategories READ skillCategories CONSTANT)
    Q_PROPERTY(bool editorVisible READ editorVisible NOTIFY editorChanged)
    Q_PROPERTY(bool isEditingExisting READ isEditingExisting NOTIFY editorChanged)
    Q_PROPERTY(QString formName READ formName WRITE setFormName NOTIFY formChanged)
    Q_PROPERTY(QString formSummary READ formSummary WRITE setFormSummary NOTIFY formChanged)
    Q_PROPERTY(QString formWhenToUse READ formWhenToUse WRITE setFormWhenToUse NOTIFY formChanged)
    Q_PROPERTY(QString formInstructions READ formInstructions WRITE setFormInstructions NOTIFY formChanged)
    Q_PROPERTY(QString formCategory READ formCategory WRITE setFormCategory NOTIFY formChanged)
    Q_PROPERTY(bool canSaveSkill READ canSaveSkill NOTIFY formChanged)

public:
    enum class Segment { Mine, Library };
    Q_ENUM(Segment)

    // `makeCatalog` makes the catalog client of one load or install (a fresh one each time).
    using CatalogMaker = std::function<std::unique_ptr<OltoSkillCatalog>()>;

    // `skillStore` null: an empty page whose changes go nowhere.
    PanelSkillsViewModel(OltoSkillStore *skillStore, AuthManager *authManager, std::function<void()> onBack,
                         QObject *parent = nullptr);
    ~PanelSkillsViewModel() override;

    // Tests point the catalog elsewhere; the default is the product proxy's.
    void setCatalogMaker(CatalogMaker maker) { m_makeCatalog = std::move(maker); }

    Segment segment() const { return m_segment; }
    QAbstractItemModel *skillsModel() const;
    const QList<OltoSkill> &skills() const;
    int skillCount() const { return int(skills().size()); }
    std::optional<QUuid> hoveredSkillID() const { return m_hoveredSkillID; }
    QString hoveredSkillIDText() const;
    QAbstractItemModel *libraryItemsModel() const;
    const QList<CatalogSkill> &libraryItems() const { return m_libraryItems; }
    int libraryItemCount() const { return int(m_libraryItems.size()); }
    bool libraryLoading() const { return m_libraryLoading; }
    bool hasLibraryError() const { return m_libraryError.has_value(); }
    std::optional<QString> libraryError() const { return m_libraryError; }
    QString libraryErrorText() const { return m_libraryError.value_or(QString()); }
    const QSet<QString> &installedRemoteIDs() const { return m_installedRemoteIDs; }
    QString libraryCategory() const { return m_libraryCategory; }
    static QStringList libraryCategories();
    static QStringList skillCategories();
    bool editorVisible() const { return m_editorVisible; }
    std::optional<QUuid> editingSkillID() const { return m_editingSkillID; }
    bool isEditingExisting() const { return m_editingSkillID.has_value(); }
    QString formName() const { return m_formName; }
    QString formSummary() const { return m_formSummary; }
    QString formWhenToUse() const { return m_formWhenToUse; }
    QString formInstructions() const { return m_formInstructions; }
    QString formCategory() const { return m_formCategory; }
    void setFormName(const QString &value);
    void setFormSummary(const QString &value);
    void setFormWhenToUse(const QString &value);
    void setFormInstructions(const QString &value);
    void setFormCategory(const QString &value);
    bool canSaveSkill() const;

    static QString libraryErrorMessage();

    // The page's operations.
    Q_INVOKABLE void reloadSkills();
    void refreshInstalledRemoteIDs();
    Q_INVOKABLE void showMySkills();
    Q_INVOKABLE void showLibrary();
    Q_INVOKABLE void startNewSkill();
    Q_INVOKABLE void editSkill(const QString &id);
    Q_INVOKABLE void setSkillActive(const QString &id, bool isActive);
    Q_INVOKABLE void deleteSkill(const QString &id);
    Q_INVOKABLE void hoverSkillRow(const QString &id, bool isInside);
    Q_INVOKABLE void cancelEditing();
    // Escape on this page: closes the editor when it is open and says so; otherwise the key is
    // left to the panel (false).
    Q_INVOKABLE bool closeEditorOnEscape();
    Q_INVOKABLE void saveSkill();
    Q_INVOKABLE void back();

    // The catalog tab's operations.
    Q_INVOKABLE void selectLibraryCategory(const QString &category);
    Q_INVOKABLE void retryLibrary() { loadLibrary(); }
    QCoro::Task<void> loadLibrary();
    Q_INVOKABLE void installLibrarySkill(const QString &id);
    Q_INVOKABLE void openFullLibrary();

    // The library window every visit of the page shares: made on first use, kept until the
    // application object goes.
    static OltoSkillsLibraryWindowController *libraryWindowController(OltoSkillStore *skillStore,
                                                                      AuthManager *authManager);
    static OltoSkillsLibraryWindowController *existingLibraryWindowController();

signals:
    void segmentChanged();
    void skillsChanged();
    void hoveredSkillChanged();
    void libraryChanged();
    void editorChanged();
    void formChanged();

private:
    QList<OltoSkill> sortedStoreSkills() const;
    void setSkills(const QList<OltoSkill> &skills);
    void setInstalledRemoteIDs(const QSet<QString> &ids);

    QPointer<OltoSkillStore> m_skillStore;
    QPointer<AuthManager> m_authManager;
    std::function<void()> m_onBack;
    CatalogMaker m_makeCatalog;

    Segment m_segment = Segment::Mine;
    PanelSkillListModel *m_skillsModel = nullptr;
    std::optional<QUuid> m_hoveredSkillID;
    QList<CatalogSkill> m_libraryItems;
    CatalogSkillListModel *m_libraryModel = nullptr;
    bool m_libraryLoading = false;
    std::optional<QString> m_libraryError;
    QSet<QString> m_installedRemoteIDs;
    QString m_libraryCategory = QStringLiteral("All");
    // Each load's number: only the latest load's outcome lands.
    quint64 m_libraryGeneration = 0;
    bool m_editorVisible = false;
    std::optional<QUuid> m_editingSkillID;
    QString m_formName;
    QString m_formSummary;
    QString m_formWhenToUse;
    QString m_formInstructions;
    QString m_formCategory = QStringLiteral("General");
};

} // namespace olto
