#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "clients/ProductProxy.h"
#include "core/AppBus.h"
#include "core/AppPaths.h"
#include "knowledge/CatalogSkillListModel.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "panel/PanelSkillsViewModel.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/ReadOnlyFolder.h"
#include "support/StoreTestRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::StoreTestRig;
using Segment = PanelSkillsViewModel::Segment;

namespace {
OltoSkill stored(const QString &name, double updatedAt, std::optional<QString> remoteID = std::nullopt)
{
    OltoSkill skill{QUuid::createUuid(), name, "Summary of " + name, "When " + name, "Do " + name, "Coding",
                    "chevron.left.forwardslash.chevron.right", true, 100, updatedAt, std::nullopt, remoteID,
                    std::nullopt};
    return skill;
}

QStringList names(const QList<OltoSkill> &skills)
{
    QStringList list;
    for (const auto &s : skills)
        list.append(s.name);
    return list;
}

QString idText(const OltoSkill &skill)
{
    return skill.id.toString(QUuid::WithoutBraces);
}

QJsonObject entry(const QString &id, const QString &name, const QString &category = "Coding")
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"summary", "Summary of " + name},
                       {"when_to_use", "When " + name},
                       {"instructions", "Do " + name},
                       {"category", category},
                       {"icon", "hammer"}};
}

// My Skills: a store in a private XDG tree on the manual clock.
struct MineRig {
    StoreTestRig rig;
    OltoSkillStore store{rig.debugLog.get()};
    PanelSkillsViewModel page{&store, nullptr, {}};

    void advance() { rig.scheduler.clock.advance(1); }
};

// Library: a signed-in user against the local backend, which the product proxy's address (and so
// the page's catalog) points at.
// The page's catalog client, counting the loads and installs that are over: the page drops its
// client only once it has dealt with the outcome, so a test waits for that instead of a while.
class EndCountingCatalog : public OltoSkillCatalog {
public:
    EndCountingCatalog(AuthManager *auth, OltoSkillStore *store, std::shared_ptr<int> ended)
        : OltoSkillCatalog(ProductProxy::baseURL(), auth, store), m_ended(std::move(ended))
    {
    }
    ~EndCountingCatalog() override { ++*m_ended; }

private:
    std::shared_ptr<int> m_ended;
};

struct LibraryRig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoSkillStore> store;
    std::unique_ptr<PanelSkillsViewModel> page;
    std::shared_ptr<int> endedCatalogs = std::make_shared<int>(0);

    LibraryRig()
    {
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        test::runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        store = std::make_unique<OltoSkillStore>(debugLog.get());
        page = std::make_unique<PanelSkillsViewModel>(store.get(), auth.get(), std::function<void()>());
        page->setCatalogMaker([this] {
            return std::make_unique<EndCountingCatalog>(auth.get(), store.get(), endedCatalogs);
        });
        page->reloadSkills();
    }

    // Waits until `count` catalog clients of this page are done with (loads whose outcome the
    // page has taken or dropped).
    bool waitUntilEnded(int count)
    {
        return QTest::qWaitFor([this, count] { return *endedCatalogs >= count; }, test::realTimeBound(5000));
    }

    QList<localbackend::HttpRequest> listRequests() { return env.backend.http().requestsTo("/skills"); }
    bool waitUntilLoaded() { return QTest::qWaitFor([this] { return !page->libraryLoading(); }, test::realTimeBound(5000)); }
    QStringList itemIDs() const
    {
        QStringList ids;
        for (const auto &item : page->libraryItems())
            ids.append(item.id);
        return ids;
    }
    void failListing()
    {
        localbackend::LocalBackend::ScriptedReply reply;
        reply.status = 500;
        reply.contentType = "application/json";
        reply.body = "{}";
        env.backend.setSkillsListReply(reply);
    }
};
} // namespace

class TestPanelSkillsViewModel : public QObject {
    Q_OBJECT
private slots:
    // ---- My Skills

    void reloadSortsNewestFirstKeepingStoreOrderForEqualDates()
    {
        MineRig r;
        r.store.install(stored("Old", 10));
        r.store.install(stored("TieA", 50, QString()));
        r.store.install(stored("New", 90, QString("c-1")));
        r.store.install(stored("TieB", 50));
        r.page.reloadSkills();
        QCOMPARE(names(r.page.skills()), QStringList({"New", "TieA", "TieB", "Old"}));
        QCOMPARE(r.page.skillCount(), 4);
        // An empty remote id counts; a skill without one adds nothing.
        QCOMPARE(r.page.installedRemoteIDs(), QSet<QString>({QString(), QString("c-1")}));
        QCOMPARE(r.page.skillsModel()->rowCount(), 4);
        QCOMPARE(r.page.skillsModel()->index(0, 0).data(PanelSkillListModel::DescriptionRole).toString(),
                 QString("Summary of New"));
    }

    void descriptionFallsBackToWhenToUse()
    {
        MineRig r;
        OltoSkill skill = stored("Quiet", 1);
        skill.summary.clear();
        r.store.install(skill);
        r.page.reloadSkills();
        QCOMPARE(r.page.skillsModel()->index(0, 0).data(PanelSkillListModel::DescriptionRole).toString(),
                 QString("When Quiet"));
    }

    void switchingUpdatesTheRowInPlace()
    {
        MineRig r;
        r.store.install(stored("A", 10));
        r.store.install(stored("B", 20));
        r.page.reloadSkills();
        r.advance();
        QSignalSpy resets(r.page.skillsModel(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(r.page.skillsModel(), &QAbstractItemModel::dataChanged);
        r.page.setSkillActive(idText(r.store.skills().first()), false);
        // The row stays where the pointer is; only its data changes.
        QCOMPARE(names(r.page.skills()), QStringList({"B", "A"}));
        QVERIFY(!r.page.skills().last().isActive);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toModelIndex().row(), 1);
        QCOMPARE(r.rig.infoLines().last(), QStringLiteral("skill off \"A\""));
        // Shown again, the latest switched comes first.
        r.page.reloadSkills();
        QCOMPARE(names(r.page.skills()), QStringList({"A", "B"}));
    }

    void hoverKeepsTheRowEnteredLast()
    {
        MineRig r;
        r.store.install(stored("A", 10));
        r.store.install(stored("B", 20));
        r.page.reloadSkills();
        const QString a = idText(r.store.skills().at(0));
        const QString b = idText(r.store.skills().at(1));
        r.page.hoverSkillRow(a, true);
        r.page.hoverSkillRow(b, true);
        r.page.hoverSkillRow(a, false); // the late exit of the row left before
        QCOMPARE(r.page.hoveredSkillIDText(), b);
        r.page.hoverSkillRow(b, false);
        QVERIFY(!r.page.hoveredSkillID());
    }

    void canSaveSkill_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("both") << "Roaster" << "Roast it" << true;
        QTest::newRow("blank name") << " \t " << "Roast it" << false;
        QTest::newRow("instructions of spaces and newlines") << "Roaster" << "  \n\r\n \t" << false;
        QTest::newRow("empty name") << "" << "Roast it" << false;
        QTest::newRow("outer blanks") << "  Roaster \n" << "\n Roast it " << true;
    }
    void canSaveSkill()
    {
        QFETCH(QString, name);
        QFETCH(QString, instructions);
        QFETCH(bool, canSave);
        MineRig r;
        r.page.startNewSkill();
        r.page.setFormName(name);
        r.page.setFormInstructions(instructions);
        QCOMPARE(r.page.canSaveSkill(), canSave);
        r.page.saveSkill();
        QCOMPARE(r.store.count(), canSave ? 1 : 0);
        QCOMPARE(r.page.editorVisible(), !canSave);
        if (canSave) {
            // Stored as typed, not trimmed.
            QCOMPARE(r.store.skills().first().name, name);
            QCOMPARE(r.store.skills().first().instructions, instructions);
        }
    }

    void createMakesAnActiveSkillAndLogsIt()
    {
        MineRig r;
        r.page.startNewSkill();
        QCOMPARE(r.page.formCategory(), QString("General"));
        r.page.setFormName("Resume Roaster");
        r.page.setFormSummary("Roasts resumes");
        r.page.setFormInstructions("Be blunt.");
        r.page.setFormCategory("Writing");
        r.page.saveSkill();
        QCOMPARE(r.store.count(), 1);
        const OltoSkill skill = r.store.skills().first();
        QVERIFY(skill.isActive);
        QCOMPARE(skill.createdAt, skill.updatedAt);
        QCOMPARE(skill.iconSystemName, QString("pencil.and.outline"));
        QVERIFY(!skill.authorName && !skill.remoteID && !skill.usageCount);
        QCOMPARE(r.page.skills().first().id, skill.id);
        QCOMPARE(r.rig.infoLines(), QStringList({QStringLiteral("skill + \"Resume Roaster\"")}));
        QCOMPARE(r.rig.readJson("skills.json").array().size(), 1);
    }

    void createLogsAlsoWhenTheWriteFails()
    {
        MineRig r;
        QDir().mkpath(AppPaths::dataDir());
        test::ReadOnlyFolder readOnly(AppPaths::dataDir());
        if (!readOnly.isEffective())
            QSKIP("Needs a folder its owner cannot write to (not possible as root)");
        r.page.startNewSkill();
        r.page.setFormName("Offline");
        r.page.setFormInstructions("x");
        r.page.saveSkill();
        QCOMPARE(r.store.count(), 1);
        QCOMPARE(r.rig.infoLines(), QStringList({QStringLiteral("skill + \"Offline\"")}));
    }

    void updateKeepsTheStoredFields_data()
    {
        QTest::addColumn<QString>("storedCategory");
        QTest::addColumn<QString>("chosenCategory");
        QTest::addColumn<QString>("icon");
        QTest::newRow("category changed") << "Coding" << "Video" << "video.fill";
        QTest::newRow("uncommon category kept") << "Cooking" << "" << "wand.and.stars";
    }
    void updateKeepsTheStoredFields()
    {
        QFETCH(QString, storedCategory);
        QFETCH(QString, chosenCategory);
        QFETCH(QString, icon);
        MineRig r;
        OltoSkill skill = stored("Catalog", 10, QString("c-9"));
        skill.category = storedCategory;
        skill.isActive = false;
        skill.authorName = "ada@example.com";
        skill.usageCount = 7;
        r.store.install(skill);
        r.page.reloadSkills();
        r.advance();
        r.page.editSkill(idText(skill));
        QVERIFY(r.page.editorVisible());
        QVERIFY(r.page.isEditingExisting());
        QCOMPARE(r.page.formCategory(), storedCategory);
        r.page.setFormName("Renamed");
        if (!chosenCategory.isEmpty())
            r.page.setFormCategory(chosenCategory);
        r.page.saveSkill();
        QCOMPARE(r.store.count(), 1);
        const OltoSkill saved = r.store.skills().first();
        QCOMPARE(saved.id, skill.id);
        QCOMPARE(saved.isActive, false);
        QCOMPARE(saved.createdAt, skill.createdAt);
        QCOMPARE(saved.authorName, skill.authorName);
        QCOMPARE(saved.remoteID, skill.remoteID);
        QCOMPARE(saved.usageCount, skill.usageCount);
        QCOMPARE(saved.name, QString("Renamed"));
        QCOMPARE(saved.category, chosenCategory.isEmpty() ? storedCategory : chosenCategory);
        QCOMPARE(saved.iconSystemName, icon);
        QVERIFY(saved.updatedAt > skill.updatedAt);
        QCOMPARE(r.rig.infoLines().last(), QStringLiteral("skill ↻ \"Renamed\""));
    }

    void editOfASkillDeletedElsewhereCreatesANewOne()
    {
        MineRig r;
        const OltoSkill skill = stored("Gone", 10, QString("c-1"));
        r.store.install(skill);
        r.page.reloadSkills();
        r.page.editSkill(idText(skill));
        r.store.remove(skill.id);
        r.page.saveSkill();
        QCOMPARE(r.store.count(), 1);
        const OltoSkill made = r.store.skills().first();
        QVERIFY(made.id != skill.id);
        QVERIFY(!made.remoteID);
        QVERIFY(made.isActive);
        QCOMPARE(r.rig.infoLines().last(), QStringLiteral("skill + \"Gone\""));
    }

    void createAtTheCapDropsTheFirstStored()
    {
        MineRig r;
        for (int i = 0; i < OltoSkillStore::maxSkills; ++i)
            r.store.install(stored(QString("S%1").arg(i), 1000 - i));
        const QUuid first = r.store.skills().first().id;
        r.page.reloadSkills();
        r.advance();
        r.page.startNewSkill();
        r.page.setFormName("Newest");
        r.page.setFormInstructions("x");
        r.page.saveSkill();
        QCOMPARE(r.store.count(), OltoSkillStore::maxSkills);
        QCOMPARE(r.page.skillCount(), OltoSkillStore::maxSkills);
        QVERIFY(std::none_of(r.store.skills().cbegin(), r.store.skills().cend(),
                             [&](const OltoSkill &s) { return s.id == first; }));
        QCOMPARE(r.page.skills().first().name, QString("Newest"));
        QCOMPARE(r.rig.readJson("skills.json").array().size(), OltoSkillStore::maxSkills);
    }

    void deleteRemovesAndLogsOnlyWhatTheStoreHeld()
    {
        MineRig r;
        const OltoSkill a = stored("A", 10);
        const OltoSkill b = stored("B", 20);
        r.store.install(a);
        r.store.install(b);
        r.page.reloadSkills();
        const int linesBefore = int(r.rig.infoLines().size());
        r.page.deleteSkill(idText(a));
        QCOMPARE(names(r.page.skills()), QStringList({"B"}));
        QCOMPARE(r.rig.infoLines().mid(linesBefore), QStringList({QStringLiteral("skill − removed 1")}));

        // Deleted elsewhere meanwhile: no write, no line, the row still leaves.
        r.store.remove(b.id);
        const QByteArray file = r.rig.readData("skills.json");
        const int linesNow = int(r.rig.infoLines().size());
        QSignalSpy rowsRemoved(r.page.skillsModel(), &QAbstractItemModel::rowsRemoved);
        r.page.deleteSkill(idText(b));
        QCOMPARE(r.page.skillCount(), 0);
        QCOMPARE(rowsRemoved.size(), 1);
        QCOMPARE(r.rig.readData("skills.json"), file);
        QCOMPARE(r.rig.infoLines().size(), linesNow);
    }

    void cancelChangesNothingAndNewStartsEmpty()
    {
        MineRig r;
        const OltoSkill a = stored("A", 10);
        r.store.install(a);
        r.page.reloadSkills();
        r.page.editSkill(idText(a));
        r.page.setFormName("Changed");
        r.page.cancelEditing();
        QVERIFY(!r.page.editorVisible());
        QCOMPARE(r.store.skills().first().name, QString("A"));
        r.page.startNewSkill();
        QCOMPARE(r.page.formName(), QString());
        QCOMPARE(r.page.formInstructions(), QString());
        QCOMPARE(r.page.formCategory(), QString("General"));
        QVERIFY(!r.page.isEditingExisting());
        r.page.editSkill(idText(a));
        QCOMPARE(r.page.formName(), QString("A"));
        QCOMPARE(r.page.formInstructions(), QString("Do A"));
    }

    void exactTexts()
    {
        QCOMPARE(PanelSkillsViewModel::libraryErrorMessage(),
                 QStringLiteral("Couldn't load the Library. Check your connection and try again."));
        QCOMPARE(PanelSkillsViewModel::libraryCategories(),
                 QStringList({"All", "General", "Coding", "Writing", "Design", "Productivity", "Video"}));
        QCOMPARE(PanelSkillsViewModel::skillCategories(),
                 QStringList({"General", "Coding", "Writing", "Design", "Productivity", "Video"}));
    }

    // ---- Library

    void categoriesReachTheCatalogWithoutAuthorization()
    {
        LibraryRig r;
        QVERIFY(r.env.isReady);
        r.env.backend.setCatalogSkills({entry("a", "Alpha", "Coding"), entry("w", "Writer", "Writing")});
        r.page->showLibrary();
        QCOMPARE(r.page->segment(), Segment::Library);
        QVERIFY(r.page->libraryLoading());
        QVERIFY(r.waitUntilLoaded());
        QCOMPARE(r.itemIDs(), QStringList({"a", "w"}));
        r.page->selectLibraryCategory("Coding");
        QVERIFY(r.waitUntilLoaded());
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
        // The selected chip starts nothing; a switch back and forth keeps the entries.
        r.page->selectLibraryCategory("Coding");
        r.page->showMySkills();
        r.page->showLibrary();
        QVERIFY(!r.page->libraryLoading());
        const auto requests = r.listRequests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests.at(0).query.hasQueryItem("category"));
        QCOMPARE(requests.at(1).query.queryItemValue("category"), QString("Coding"));
        for (const auto &request : requests)
            QVERIFY(!request.hasHeader("Authorization"));
    }

    void errorThenRetryThenEmpty()
    {
        LibraryRig r;
        r.failListing();
        r.page->showLibrary();
        QVERIFY(r.waitUntilLoaded());
        QCOMPARE(r.page->libraryError(), PanelSkillsViewModel::libraryErrorMessage());
        r.env.backend.setSkillsListReply(std::nullopt);
        r.env.backend.setCatalogSkills({entry("a", "Alpha")});
        r.page->retryLibrary();
        QVERIFY(!r.page->hasLibraryError());
        QVERIFY(r.waitUntilLoaded());
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
        // A later failure keeps the entries behind the error.
        r.failListing();
        r.page->selectLibraryCategory("Video");
        QVERIFY(r.waitUntilLoaded());
        QVERIFY(r.page->hasLibraryError());
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
        // An empty answer is no error.
        r.env.backend.setSkillsListReply(std::nullopt);
        r.page->retryLibrary();
        QVERIFY(r.waitUntilLoaded());
        QVERIFY(!r.page->hasLibraryError());
        QCOMPARE(r.page->libraryItemCount(), 0);
    }

    void rowMeta_data()
    {
        QTest::addColumn<QJsonValue>("author");
        QTest::addColumn<QJsonValue>("count");
        QTest::addColumn<QJsonValue>("trending");
        QTest::addColumn<QString>("authorText");
        QTest::addColumn<QString>("usageText");
        QTest::addColumn<bool>("isTrending");
        QTest::newRow("nothing") << QJsonValue() << QJsonValue() << QJsonValue() << "" << "" << false;
        QTest::newRow("zero, not trending") << QJsonValue("ada") << QJsonValue(0) << QJsonValue(false) << "by ada" << ""
                                            << false;
        QTest::newRow("one") << QJsonValue("ada") << QJsonValue(1) << QJsonValue(true) << "by ada" << "1" << true;
        QTest::newRow("no grouping") << QJsonValue() << QJsonValue(12345) << QJsonValue(true) << "" << "12345" << true;
    }
    void rowMeta()
    {
        QFETCH(QJsonValue, author);
        QFETCH(QJsonValue, count);
        QFETCH(QJsonValue, trending);
        QFETCH(QString, authorText);
        QFETCH(QString, usageText);
        QFETCH(bool, isTrending);
        LibraryRig r;
        QJsonObject e = entry("m", "Meta");
        if (!author.isUndefined() && !author.isNull())
            e.insert("author_name", author);
        if (!count.isUndefined() && !count.isNull())
            e.insert("usage_count", count);
        if (!trending.isUndefined() && !trending.isNull())
            e.insert("is_trending", trending);
        r.env.backend.setCatalogSkills({e});
        r.page->showLibrary();
        QVERIFY(r.waitUntilLoaded());
        const QModelIndex row = r.page->libraryItemsModel()->index(0, 0);
        QCOMPARE(row.data(CatalogSkillListModel::AuthorTextRole).toString(), authorText);
        QCOMPARE(row.data(CatalogSkillListModel::UsageTextRole).toString(), usageText);
        QCOMPARE(row.data(CatalogSkillListModel::IsTrendingRole).toBool(), isTrending);
    }

    void addInstallsOnceAndReportsWithTheToken()
    {
        LibraryRig r;
        r.env.backend.setCatalogSkills({entry("a/b c", "Odd"), entry("k", "Kept")});
        OltoSkill kept = stored("Kept already", 10, QString("k"));
        r.store->install(kept);
        r.page->reloadSkills();
        r.page->showLibrary();
        QVERIFY(r.waitUntilLoaded());
        const QModelIndex odd = r.page->libraryItemsModel()->index(0, 0);
        const QModelIndex keptRow = r.page->libraryItemsModel()->index(1, 0);
        QVERIFY(!odd.data(CatalogSkillListModel::IsInstalledRole).toBool());
        QVERIFY(keptRow.data(CatalogSkillListModel::IsInstalledRole).toBool());

        r.page->installLibrarySkill("a/b c");
        QVERIFY(odd.data(CatalogSkillListModel::IsInstalledRole).toBool()); // "Added" at once
        QCOMPARE(r.page->skills().first().remoteID, std::optional<QString>("a/b c"));
        QCOMPARE(r.store->count(), 2);
        QVERIFY(QTest::qWaitFor([&] { return !r.env.backend.http().requestsTo("/skills/a%2Fb%20c/install").isEmpty()
                                             || r.env.backend.http().requests().size() > 2; },
                                test::realTimeBound(5000)));
        localbackend::HttpRequest install;
        for (const auto &request : r.env.backend.http().requests())
            if (request.method == "POST" && request.rawTarget.endsWith("/install"))
                install = request;
        QCOMPARE(install.rawTarget, QByteArray("/skills/a%2Fb%20c/install"));
        QVERIFY(install.header("Authorization").startsWith("Bearer "));

        // Already stored (the same remote id): nothing new.
        r.page->installLibrarySkill("k");
        QCOMPARE(r.store->count(), 2);
    }

    void latestLoadWins()
    {
        LibraryRig r;
        r.env.backend.setCatalogSkills({entry("a", "Alpha", "Coding"), entry("w", "Writer", "Writing")});
        r.env.backend.holdSkillsList(QString()); // "All" answers late
        r.page->showLibrary();
        QVERIFY(QTest::qWaitFor([&] { return r.listRequests().size() == 1; }, test::realTimeBound(5000)));
        r.page->selectLibraryCategory("Coding");
        QVERIFY(QTest::qWaitFor([&] { return r.page->libraryItemCount() == 1; }, test::realTimeBound(5000)));
        // The latest load (Coding) ended: its entries show and the spinner is gone.
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
        QVERIFY(!r.page->libraryLoading());
        QCOMPARE(*r.endedCatalogs, 1);
        r.env.backend.releaseSkillsList(QString());
        QVERIFY(r.waitUntilEnded(2)); // the stale answer has been dealt with: nothing changed
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
        QVERIFY(!r.page->libraryLoading());

        // A newer load still running keeps the spinner after an older one ends.
        r.env.backend.holdSkillsList("Writing");
        r.page->selectLibraryCategory("Writing");
        r.page->selectLibraryCategory("Coding");
        QVERIFY(QTest::qWaitFor([&] { return r.listRequests().size() == 4; }, test::realTimeBound(5000)));
        QVERIFY(r.waitUntilLoaded());
        // An older failure after a newer success shows no error.
        QCOMPARE(*r.endedCatalogs, 3);
        r.failListing();
        r.env.backend.releaseSkillsList("Writing");
        QVERIFY(r.waitUntilEnded(4));
        QVERIFY(!r.page->hasLibraryError());
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
    }

    void spinnerStaysUntilTheLatestLoadEnds()
    {
        LibraryRig r;
        r.env.backend.setCatalogSkills({entry("a", "Alpha", "Coding")});
        r.env.backend.holdSkillsList("Coding");
        r.page->showLibrary();
        QVERIFY(r.waitUntilLoaded());
        r.page->selectLibraryCategory("Coding");
        r.page->selectLibraryCategory("Video");
        r.page->selectLibraryCategory("Coding");
        QVERIFY(QTest::qWaitFor([&] { return r.listRequests().size() == 4; }, test::realTimeBound(5000)));
        QVERIFY(r.waitUntilEnded(2)); // the first load and Video's are over; both Coding loads are held
        QCOMPARE(*r.endedCatalogs, 2);
        QVERIFY(r.page->libraryLoading());
        r.env.backend.releaseSkillsList("Coding");
        QVERIFY(r.waitUntilLoaded());
        QCOMPARE(r.itemIDs(), QStringList({"a"}));
    }

    void aLoadEndingAfterThePageIsGoneIsDropped()
    {
        LibraryRig r;
        r.env.backend.holdSkillsList(QString());
        r.page->showLibrary();
        QVERIFY(QTest::qWaitFor([&] { return r.listRequests().size() == 1; }, test::realTimeBound(5000)));
        r.page.reset();
        r.env.backend.releaseSkillsList(QString());
        QVERIFY(r.waitUntilEnded(1)); // the answer came to a page that is gone: no crash
    }
};

QTEST_MAIN(TestPanelSkillsViewModel)
#include "tst_panelskillsviewmodel.moc"
