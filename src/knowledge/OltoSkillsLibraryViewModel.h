#pragma once

#include "knowledge/CatalogSkill.h"
#include "knowledge/CatalogSkillListModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace olto {

class AuthManager;
class OltoSkillCatalog;
class OltoSkillStore;

// The state and actions of the Skills Library window (OltoSkillsLibraryView.qml): browsing the
// shared catalog, installing from it, the review queue of administrators and the publish form.
// Every text, state and enabled flag the view shows is decided here. GUI thread only.
//
// Loads are numbered: the catalog list is written only by the newest load or post-approval reload,
// so a slow, older reply never overwrites a newer one. A change of signed-in user drops everything
// the previous account could see of the review queue.
class OltoSkillsLibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Skills Library window")
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY stateChanged)
    Q_PROPERTY(QStringList chips READ chips CONSTANT)
    Q_PROPERTY(QStringList skillCategories READ skillCategories CONSTANT)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY stateChanged)
    Q_PROPERTY(bool reviewMode READ reviewMode NOTIFY stateChanged)
    Q_PROPERTY(QString listState READ listState NOTIFY stateChanged)
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY stateChanged)
    Q_PROPERTY(CatalogSkillListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString reviewToggleText READ reviewToggleText NOTIFY stateChanged)
    Q_PROPERTY(QString reviewToggleSymbol READ reviewToggleSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelectedSkill READ hasSelectedSkill NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap shownSkill READ shownSkill NOTIFY stateChanged)
    Q_PROPERTY(bool isShownInstalled READ isShownInstalled NOTIFY stateChanged)
    Q_PROPERTY(bool isModeratingShown READ isModeratingShown NOTIFY stateChanged)
    Q_PROPERTY(bool isModerating READ isModerating NOTIFY stateChanged)
    Q_PROPERTY(bool showPublish READ showPublish NOTIFY stateChanged)
    Q_PROPERTY(QString pubName READ pubName WRITE setPubName NOTIFY stateChanged)
    Q_PROPERTY(QString pubSummary READ pubSummary WRITE setPubSummary NOTIFY stateChanged)
    Q_PROPERTY(QString pubWhenToUse READ pubWhenToUse WRITE setPubWhenToUse NOTIFY stateChanged)
    Q_PROPERTY(QString pubInstructions READ pubInstructions WRITE setPubInstructions NOTIFY stateChanged)
    Q_PROPERTY(QString pubCategory READ pubCategory WRITE setPubCategory NOTIFY stateChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY stateChanged)
    Q_PROPERTY(QString publishError READ publishErrorValue NOTIFY stateChanged)
    Q_PROPERTY(bool publishSubmitted READ publishSubmitted NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString publishTitle READ publishTitle NOTIFY stateChanged)
    Q_PROPERTY(QString submitText READ submitText NOTIFY stateChanged)

public:
    static QStringList skillCategories();
    static QString loadErrorText() { return QStringLiteral("Couldn't load the Library. Check your connection and try again."); }
    static QString publishErrorText() { return QStringLiteral("Couldn't publish. Please try again."); }
    static QString publishedIcon() { return QStringLiteral("wand.and.stars"); }

    // `catalog` serves every request (it keeps no state); `skillStore` tells which entries are
    // installed.
    OltoSkillsLibraryViewModel(std::shared_ptr<OltoSkillCatalog> catalog, AuthManager *authManager,
                               OltoSkillStore *skillStore, QObject *parent = nullptr);
    ~OltoSkillsLibraryViewModel() override;

    const QList<CatalogSkill> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString errorTextValue() const { return m_errorText.value_or(QString()); }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QString &category() const { return m_category; }
    void setCategory(const QString &category);
    QStringList chips() const;
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    const QSet<QString> &installedRemoteIDs() const { return m_installedRemoteIDs; }
    bool isAdmin() const { return m_isAdmin; }
    const QList<CatalogSkill> &pendingItems() const { return m_pendingItems; }
    bool reviewMode() const { return m_reviewMode; }
    const std::optional<QString> &moderatingID() const { return m_moderatingID; }
    bool isModerating() const { return m_moderatingID.has_value(); }
    bool showPublish() const { return m_showPublish; }
    const QString &pubName() const { return m_pubName; }
    void setPubName(const QString &text);
    const QString &pubSummary() const { return m_pubSummary; }
    void setPubSummary(const QString &text);
    const QString &pubWhenToUse() const { return m_pubWhenToUse; }
    void setPubWhenToUse(const QString &text);
    const QString &pubInstructions() const { return m_pubInstructions; }
    void setPubInstructions(const QString &text);
    const QString &pubCategory() const { return m_pubCategory; }
    void setPubCategory(const QString &category);
    bool publishing() const { return m_publishing; }
    const std::optional<QString> &publishError() const { return m_publishError; }
    QString publishErrorValue() const { return m_publishError.value_or(QString()); }
    bool publishSubmitted() const { return m_publishSubmitted; }

    // The catalog entries the browse list shows: the chosen category ("All": every one) and, when
    // the search text is not empty, a name containing it in any case.
    QList<CatalogSkill> filteredItems() const;
    // The shown list's entry with `selectedID`, else its first entry; none for an empty list.
    std::optional<CatalogSkill> selectedSkill() const;
    bool canSubmit() const;

    // Lists the whole catalog, then probes the review queue. Run each time the view comes on
    // screen, when the signed-in user changes after that, and by "Retry".
    QCoro::Task<void> load();
    void refreshInstalledRemoteIDs();
    void installSkill(const CatalogSkill &skill);
    QCoro::Task<void> moderate(CatalogSkill skill, bool approve);
    QCoro::Task<void> submitPublish();

    // For the view.
    QString listState() const; // "loading", "error", "list" or "empty"
    // What the browse list says when it shows no entry; empty while it shows some.
    QString emptyListText() const;
    CatalogSkillListModel *rows() { return &m_rows; }
    QString reviewToggleText() const;
    QString reviewToggleSymbol() const;
    QString badgeText() const;
    bool hasSelectedSkill() const { return selectedSkill().has_value(); }
    QVariantMap shownSkill() const;
    bool isShownInstalled() const;
    bool isModeratingShown() const;
    QString publishTitle() const;
    QString submitText() const;

    Q_INVOKABLE void start();   // the view came on screen: load
    Q_INVOKABLE void retry();
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void openPublishForm();
    Q_INVOKABLE void toggleReviewMode();
    Q_INVOKABLE void installShown();
    Q_INVOKABLE void moderateShown(bool approve);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void dismissPublishForm();
    Q_INVOKABLE void finishPublish(); // "Done"
    Q_INVOKABLE void close();

signals:
    void stateChanged();
    void closeRequested();

private:
    void changed();
    void resetAccountState();
    QList<CatalogSkill> shownList() const;

    std::shared_ptr<OltoSkillCatalog> m_catalog;
    QPointer<AuthManager> m_authManager;
    QPointer<OltoSkillStore> m_skillStore;
    CatalogSkillListModel m_rows;
    bool m_hasStarted = false;
    quint64 m_loadNumber = 0;      // the newest load
    quint64 m_listNumber = 0;      // the newest writer of `items` (loads and post-approval reloads)
    quint64 m_accountNumber = 0;   // bumped when the signed-in user changes
    std::optional<QString> m_accountUserID;

    QList<CatalogSkill> m_items;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    QString m_searchText;
    QString m_category = QStringLiteral("All");
    std::optional<QString> m_selectedID;
    QSet<QString> m_installedRemoteIDs;
    bool m_isAdmin = false;
    QList<CatalogSkill> m_pendingItems;
    bool m_reviewMode = false;
    std::optional<QString> m_moderatingID;
    bool m_showPublish = false;
    QString m_pubName;
    QString m_pubSummary;
    QString m_pubWhenToUse;
    QString m_pubInstructions;
    QString m_pubCategory = QStringLiteral("General");
    bool m_publishing = false;
    std::optional<QString> m_publishError;
    bool m_publishSubmitted = false;
};

} // namespace olto
