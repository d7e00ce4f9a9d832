#include "app/AuthManager.h"
#include "core/OltoError.h"
#include "core/OneShot.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/OltoSkillsLibraryViewModel.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/StoreTestRig.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace olto;
using test::runSync;

namespace {
CatalogSkill skill(const QString &id, const QString &name, const QString &category = "Coding",
                   const QString &summary = QString())
{
    CatalogSkill s;
    s.id = id;
    s.name = name;
    s.summary = summary.isNull() ? "Summary of " + name : summary;
    s.category = category;
    s.icon = "hammer";
    return s;
}

QStringList ids(const QList<CatalogSkill> &skills)
{
    QStringList list;
    for (const auto &s : skills)
        list.append(s.id);
    return list;
}

// A catalog whose every request waits until the test answers it.
class FakeCatalog : public OltoSkillCatalog {
public:
    explicit FakeCatalog(OltoSkillStore *store) : OltoSkillCatalog(QString(), nullptr, store) {}

    QList<OneShot<QList<CatalogSkill>>> fetches;
    QList<OneShot<QList<CatalogSkill>>> pendingFetches;
    QList<std::pair<QString, bool>> moderations;
    QList<OneShot<void>> moderationReplies;
    QList<PublishDraft> drafts;
    QList<OneShot<void>> publishReplies;

    QCoro::Task<QList<CatalogSkill>> fetch(std::optional<QString> category, std::optional<QString> query) override
    {
        Q_ASSERT(!category && !query);
        OneShot<QList<CatalogSkill>> reply;
        fetches.append(reply);
        co_return co_await reply.wait();
    }
    QCoro::Task<QList<CatalogSkill>> fetchPending() override
    {
        OneShot<QList<CatalogSkill>> reply;
        pendingFetches.append(reply);
        co_return co_await reply.wait();
    }
    QCoro::Task<void> moderate(QString id, bool approve) override
    {
        OneShot<void> reply;
        moderations.append({id, approve});
        moderationReplies.append(reply);
        co_await reply.wait();
    }
    QCoro::Task<void> publish(PublishDraft draft) override
    {
        OneShot<void> reply;
        drafts.append(draft);
        publishReplies.append(reply);
        co_await reply.wait();
    }

    static std::exception_ptr failure()
    {
        return std::make_exception_ptr(OltoError(errorDomain(), badServerResponse, "failed"));
    }
};

struct Rig {
    test::StoreTestRig stores;
    OltoSkillStore store{stores.debugLog.get()};
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>(&store);
    OltoSkillsLibraryViewModel view{catalog, nullptr, &store};

    // A request a test leaves unanswered would keep its coroutines suspended for good, their
    // frames held only by each other; each is failed and its waiters run before the rig goes
    // (a failed request may lead to the next one, which is failed in turn).
    ~Rig()
    {
        bool isAnyFailed = true;
        while (isAnyFailed) {
            isAnyFailed = false;
            for (auto &reply : catalog->fetches + catalog->pendingFetches)
                isAnyFailed = reply.fail(FakeCatalog::failure()) || isAnyFailed;
            for (auto &reply : catalog->moderationReplies + catalog->publishReplies)
                isAnyFailed = reply.fail(FakeCatalog::failure()) || isAnyFailed;
            settle();
        }
    }

    // Lets posted resumptions run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The first load answered with `items` and the probe with `pending` (none: refused).
    void loadWith(const QList<CatalogSkill> &items, const std::optional<QList<CatalogSkill>> &pending = std::nullopt)
    {
        const auto fetchCount = catalog->fetches.size();
        const auto probeCount = catalog->pendingFetches.size();
        view.retry();
        catalog->fetches[fetchCount].resume(items);
        settle();
        QTEST_ASSERT(catalog->pendingFetches.size() == probeCount + 1);
        if (pending)
            catalog->pendingFetches.last().resume(*pending);
        else
            catalog->pendingFetches.last().fail(FakeCatalog::failure());
        settle();
    }

    QString shownID() const
    {
        const auto s = view.selectedSkill();
        return s ? s->id : QString();
    }
};

const QList<CatalogSkill> kCatalog{skill("a", "alpha Tool"), skill("b", "Beta", "Writing", "alpha in summary"),
                                   skill("c", "Gamma Ray", "Writing"), skill("d", "Delta")};
} // namespace

class TestOltoSkillsLibraryViewModel : public QObject {
    Q_OBJECT
private slots:
    void firstLoadSelectsTheFirstEntry()
    {
        Rig rig;
        rig.view.start();
        QCOMPARE(rig.view.listState(), "loading");
        rig.catalog->fetches[0].resume(kCatalog);
        Rig::settle();
        QCOMPARE(rig.view.selectedID(), "a");
        QCOMPARE(rig.view.shownSkill().value("name").toString(), "alpha Tool");
        QCOMPARE(rig.view.listState(), "list");
        QCOMPARE(rig.view.rows()->rowCount(), 4);
        // Appearing again loads again, keeping the selection, and learns what changed elsewhere.
        rig.catalog->install(kCatalog[2]); // as the panel would
        rig.view.start();
        QCOMPARE(rig.catalog->fetches.size(), 2);
        rig.catalog->fetches[1].resume(kCatalog);
        Rig::settle();
        QCOMPARE(rig.view.selectedID(), "a");
        QCOMPARE(rig.view.installedRemoteIDs(), QSet<QString>{"c"});
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("emptyText");
        QTest::newRow("all") << "All" << "" << QStringList{"a", "b", "c", "d"} << "";
        QTest::newRow("name in another case") << "All" << "ALPHA" << QStringList{"a"} << "";
        QTest::newRow("a word only in a summary") << "All" << "summary" << QStringList{} << "No skills match your search.";
        QTest::newRow("a single space") << "All" << " " << QStringList{"a", "c"} << "";
        QTest::newRow("a chip") << "Writing" << "" << QStringList{"b", "c"} << "";
        QTest::newRow("chip and search") << "Writing" << "ray" << QStringList{"c"} << "";
        QTest::newRow("all in lower case is a category") << "all" << "" << QStringList{} << "No skills in this category yet.";
    }
    void filtering()
    {
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        QFETCH(QString, emptyText);
        Rig rig;
        rig.loadWith(kCatalog);
        rig.view.setCategory(category);
        rig.view.setSearchText(search);
        QCOMPARE(ids(rig.view.filteredItems()), shown);
        QCOMPARE(rig.view.rows()->rowCount(), shown.size());
        QCOMPARE(rig.view.emptyListText(), emptyText);

        Rig empty;
        empty.loadWith({});
        empty.view.setCategory(category);
        empty.view.setSearchText(search);
        QCOMPARE(empty.view.emptyListText(), "No skills in the Library yet.");
    }

    void highlightFallsBackWithoutMovingTheSelection()
    {
        Rig rig;
        rig.loadWith(kCatalog);
        rig.view.select("d");
        rig.view.setCategory("Writing");
        QCOMPARE(rig.view.selectedID(), "d");
        QCOMPARE(rig.shownID(), "b");
        const auto row0 = rig.view.rows()->index(0);
        QVERIFY(row0.data(CatalogSkillListModel::IsSelectedRole).toBool());
        rig.view.setCategory("Video"); // nothing in it: the empty state
        QVERIFY(!rig.view.hasSelectedSkill());
        QCOMPARE(rig.view.rows()->rowCount(), 0);
        rig.view.setCategory("All");
        QCOMPARE(rig.shownID(), "d");
    }

    void reviewModeAndBadge()
    {
        Rig rig;
        rig.loadWith(kCatalog, QList<CatalogSkill>{skill("p1", "P1"), skill("p2", "P2"), skill("p3", "P3")});
        QVERIFY(rig.view.isAdmin());
        QCOMPARE(rig.view.reviewToggleText(), "Review queue");
        QCOMPARE(rig.view.reviewToggleSymbol(), "tray.full.fill");
        QCOMPARE(rig.view.badgeText(), "3");
        rig.view.select("c");
        rig.view.toggleReviewMode();
        QCOMPARE(rig.view.selectedID(), std::nullopt);
        QCOMPARE(rig.shownID(), "p1");
        QCOMPARE(rig.view.reviewToggleText(), "Browse");
        QCOMPARE(rig.view.badgeText(), "");
        rig.view.toggleReviewMode();
        QCOMPARE(rig.shownID(), "a");

        Rig empty;
        empty.loadWith(kCatalog, QList<CatalogSkill>{});
        QVERIFY(empty.view.isAdmin());
        QCOMPARE(empty.view.badgeText(), "");
        empty.view.toggleReviewMode();
        QCOMPARE(empty.view.listState(), "empty");
        QVERIFY(!empty.view.hasSelectedSkill());
    }

    void refusedProbeNeverShowsTheToggle()
    {
        Rig rig;
        for (int i = 0; i < 3; ++i)
            rig.loadWith(kCatalog);
        QVERIFY(!rig.view.isAdmin());
        QCOMPARE(rig.catalog->pendingFetches.size(), 3);
    }

    void failedReloadShowsTheError()
    {
        Rig rig;
        rig.loadWith(kCatalog);
        rig.view.retry();
        rig.catalog->fetches.last().fail(FakeCatalog::failure());
        Rig::settle();
        QCOMPARE(rig.view.listState(), "error");
        QCOMPARE(rig.view.errorText(), "Couldn't load the Library. Check your connection and try again.");
        QCOMPARE(rig.view.items().size(), 4);
        rig.view.retry();
        QCOMPARE(rig.view.listState(), "loading");
        QCOMPARE(rig.view.errorText(), std::nullopt);
    }

    void slowerOlderLoadIsIgnored()
    {
        Rig rig;
        rig.view.start();
        rig.view.retry();
        rig.catalog->fetches[1].resume(QList<CatalogSkill>{skill("new", "New")});
        Rig::settle();
        QVERIFY(!rig.view.loading());
        rig.catalog->fetches[0].resume(kCatalog);
        Rig::settle();
        QCOMPARE(ids(rig.view.items()), QStringList{"new"});
        QVERIFY(!rig.view.loading());
        // Its probe (the second one asked) is dropped too.
        QCOMPARE(rig.catalog->pendingFetches.size(), 2);
        rig.catalog->pendingFetches[0].fail(FakeCatalog::failure());
        rig.catalog->pendingFetches[1].resume(QList<CatalogSkill>{skill("p", "P")});
        Rig::settle();
        QVERIFY(!rig.view.isAdmin());
        QCOMPARE(rig.view.selectedID(), "new");
    }

    void olderFailureAfterANewerSuccessShowsNoError()
    {
        Rig rig;
        rig.view.start();
        rig.view.retry();
        rig.catalog->fetches[1].resume(kCatalog);
        Rig::settle();
        rig.catalog->fetches[0].fail(FakeCatalog::failure());
        Rig::settle();
        QCOMPARE(rig.view.listState(), "list");
        QCOMPARE(rig.view.errorText(), std::nullopt);
        QCOMPARE(rig.view.items().size(), 4);
    }

    void installMarksTheEntry()
    {
        Rig rig;
        rig.loadWith(kCatalog);
        QVERIFY(!rig.view.isShownInstalled());
        rig.view.installShown();
        QVERIFY(rig.view.isShownInstalled());
        QCOMPARE(rig.store.count(), 1);
        rig.view.installShown();
        QCOMPARE(rig.store.count(), 1);
        // A later load learns it from the store, and forgets what was removed there.
        rig.store.remove(rig.store.skills().first().id);
        rig.loadWith(kCatalog);
        QVERIFY(!rig.view.isShownInstalled());
    }

    void moderation_data()
    {
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QStringList>("pendingAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("approve the only entry") << QStringList{"p1"} << "p1" << true << true << QStringList{} << "" << true;
        QTest::newRow("reject") << QStringList{"p1", "p2"} << "p1" << false << true << QStringList{"p2"} << "p2" << false;
        QTest::newRow("another selection kept")
            << QStringList{"p1", "p2", "p3"} << "p3" << true << true << QStringList{"p2", "p3"} << "p3" << true;
        QTest::newRow("a silent failure") << QStringList{"p1", "p2"} << "p1" << true << false << QStringList{"p1", "p2"} << "p1" << false;
    }
    void moderation()
    {
        QFETCH(QStringList, pending);
        QFETCH(QString, selected);
        QFETCH(bool, approve);
        QFETCH(bool, succeeds);
        QFETCH(QStringList, pendingAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, reloads);
        Rig rig;
        QList<CatalogSkill> queue;
        for (const QString &id : pending)
            queue.append(skill(id, id.toUpper()));
        rig.loadWith(kCatalog, queue);
        rig.view.toggleReviewMode();
        rig.view.select(selected);
        const CatalogSkill target = queue.first();
        rig.view.moderate(target, approve);
        QCOMPARE(rig.view.moderatingID(), target.id);
        QVERIFY(rig.view.isModeratingShown() == (selected == target.id));
        rig.view.moderate(queue.last(), true); // another while one runs: nothing
        QCOMPARE(rig.catalog->moderations.size(), 1);
        QCOMPARE(rig.catalog->moderations.first(), std::make_pair(target.id, approve));
        const auto fetchesBefore = rig.catalog->fetches.size();
        if (succeeds)
            rig.catalog->moderationReplies.first().resume();
        else
            rig.catalog->moderationReplies.first().fail(FakeCatalog::failure());
        Rig::settle();
        QCOMPARE(ids(rig.view.pendingItems()), pendingAfter);
        QCOMPARE(rig.view.selectedID().value_or(QString()), selectedAfter);
        QCOMPARE(rig.catalog->fetches.size(), fetchesBefore + (reloads ? 1 : 0));
        if (reloads) {
            QCOMPARE(rig.view.moderatingID(), target.id); // until the reload ends
            rig.catalog->fetches.last().resume(kCatalog + QList<CatalogSkill>{target});
            Rig::settle();
            QCOMPARE(rig.view.items().size(), 5);
        }
        QCOMPARE(rig.view.moderatingID(), std::nullopt);
        QCOMPARE(rig.view.listState(), pendingAfter.isEmpty() ? "empty" : "list");
        QVERIFY(!rig.view.loading());
    }

    void failedReloadAfterApprovalKeepsTheList()
    {
        Rig rig;
        rig.loadWith(kCatalog, QList<CatalogSkill>{skill("p1", "P1")});
        rig.view.toggleReviewMode();
        rig.view.moderateShown(true);
        rig.catalog->moderationReplies.first().resume();
        Rig::settle();
        rig.catalog->fetches.last().fail(FakeCatalog::failure());
        Rig::settle();
        QCOMPARE(rig.view.items().size(), 4);
        QCOMPARE(rig.view.errorText(), std::nullopt);
        QCOMPARE(rig.view.moderatingID(), std::nullopt);
    }

    void canSubmit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<bool>("canSubmit");
        QTest::newRow("both") << "Roaster" << "Roast" << true;
        QTest::newRow("name of spaces") << "   " << "Roast" << false;
        QTest::newRow("instructions of line breaks") << "Roaster" << "\n\n" << false;
        QTest::newRow("tab and line break around a letter") << "\tR\n" << " x " << true;
        QTest::newRow("empty") << "" << "" << false;
    }
    void canSubmit()
    {
        QFETCH(QString, name);
        QFETCH(QString, instructions);
        QFETCH(bool, canSubmit);
        Rig rig;
        rig.view.openPublishForm();
        rig.view.setPubName(name);
        rig.view.setPubInstructions(instructions);
        QCOMPARE(rig.view.canSubmit(), canSubmit);
        rig.view.submit();
        QCOMPARE(rig.catalog->drafts.size(), canSubmit ? 1 : 0);
    }

    void publishing()
    {
        Rig rig;
        rig.view.openPublishForm();
        QCOMPARE(rig.view.pubCategory(), "General");
        rig.view.setPubName("  Resume Roaster ");
        rig.view.setPubInstructions("Roast it");
        rig.view.setPubCategory("Writing");
        rig.view.submit();
        QVERIFY(rig.view.publishing());
        QCOMPARE(rig.view.submitText(), "Submitting…");
        rig.view.setPubName("changed while sending"); // stays editable; the draft was read already
        rig.view.dismissPublishForm();
        QVERIFY(rig.view.showPublish());
        rig.view.submit(); // one at a time
        QCOMPARE(rig.catalog->drafts.size(), 1);
        const auto &draft = rig.catalog->drafts.first();
        QCOMPARE(draft.name, "  Resume Roaster ");
        QCOMPARE(draft.summary, "");
        QCOMPARE(draft.whenToUse, "");
        QCOMPARE(draft.category, "Writing");
        QCOMPARE(draft.icon, "wand.and.stars");

        rig.catalog->publishReplies.first().fail(FakeCatalog::failure());
        Rig::settle();
        QVERIFY(!rig.view.publishing());
        QCOMPARE(rig.view.publishError(), "Couldn't publish. Please try again.");
        QCOMPARE(rig.view.publishTitle(), "Create a skill");
        rig.view.submit();
        QCOMPARE(rig.view.publishError(), std::nullopt);
        rig.catalog->publishReplies.last().resume();
        Rig::settle();
        QVERIFY(rig.view.publishSubmitted());
        QCOMPARE(rig.view.publishTitle(), "Submitted for review");
        QCOMPARE(rig.view.submitText(), "Submit for review");
        rig.view.dismissPublishForm();
        QVERIFY(!rig.view.showPublish());
        QCOMPARE(rig.view.pubName(), "changed while sending"); // kept until the next opening
        rig.view.openPublishForm();
        QCOMPARE(rig.view.pubName(), "");
        QVERIFY(!rig.view.publishSubmitted());
        rig.view.finishPublish();
        QVERIFY(!rig.view.showPublish());
    }

    void userChangeResetsTheAdministratorState()
    {
        test::HostedAuthTestEnvironment env;
        env.backend.auth().addUser("admin@example.com", "secret1");
        env.backend.auth().addUser("user@example.com", "secret1");
        auto client = env.makeClient();
        AuthManager auth(*client);
        QTest::qWaitFor([&] { return auth.hasRestoredSession(); }, test::realTimeBound(5000));
        runSync(auth.signIn("admin@example.com", "secret1"));
        OltoSkillStore store;
        auto catalog = std::make_shared<FakeCatalog>(&store);
        OltoSkillsLibraryViewModel view(catalog, &auth, &store);

        view.retry();
        catalog->fetches[0].resume(kCatalog);
        Rig::settle();
        catalog->pendingFetches[0].resume(QList<CatalogSkill>{skill("p1", "P1"), skill("p2", "P2")});
        Rig::settle();
        view.toggleReviewMode();
        view.moderateShown(true);
        QVERIFY(view.isAdmin() && view.reviewMode() && view.moderatingID());

        runSync(auth.signIn("admin@example.com", "secret1")); // the same user again: nothing resets
        QVERIFY(view.isAdmin() && view.reviewMode());

        runSync(auth.signOut());
        QVERIFY(!view.isAdmin());
        QVERIFY(!view.reviewMode());
        QVERIFY(view.pendingItems().isEmpty());
        QCOMPARE(view.moderatingID(), std::nullopt);
        QCOMPARE(view.badgeText(), "");

        // The old account's moderation ends: it changes nothing of the new one's.
        catalog->moderationReplies.first().resume();
        Rig::settle();
        QCOMPARE(catalog->fetches.size(), 1);

        runSync(auth.signIn("user@example.com", "secret1"));
        view.retry();
        catalog->fetches.last().resume(kCatalog);
        Rig::settle();
        QCOMPARE(catalog->pendingFetches.size(), 2); // probed again
        catalog->pendingFetches.last().fail(FakeCatalog::failure());
        Rig::settle();
        QVERIFY(!view.isAdmin());
    }

    void anAdministratorSigningInGetsTheReviewQueue()
    {
        test::HostedAuthTestEnvironment env;
        env.backend.auth().addUser("admin@example.com", "secret1");
        auto client = env.makeClient();
        AuthManager auth(*client);
        QTest::qWaitFor([&] { return auth.hasRestoredSession(); }, test::realTimeBound(5000));
        OltoSkillStore store;
        auto catalog = std::make_shared<FakeCatalog>(&store);
        OltoSkillsLibraryViewModel view(catalog, &auth, &store);
        // Before the window was ever shown, a sign-in loads nothing.
        runSync(auth.signIn("admin@example.com", "secret1"));
        runSync(auth.signOut());
        QVERIFY(catalog->fetches.isEmpty());

        view.start();
        catalog->fetches[0].resume(kCatalog);
        Rig::settle();
        catalog->pendingFetches[0].fail(FakeCatalog::failure()); // signed out: refused
        Rig::settle();
        QVERIFY(!view.isAdmin());

        runSync(auth.signIn("admin@example.com", "secret1"));
        QCOMPARE(catalog->fetches.size(), 2);
        catalog->fetches[1].resume(kCatalog);
        Rig::settle();
        catalog->pendingFetches[1].resume(QList<CatalogSkill>{skill("p1", "P1")});
        Rig::settle();
        QVERIFY(view.isAdmin());
        QCOMPARE(view.badgeText(), "1");
    }
};

QTEST_MAIN(TestOltoSkillsLibraryViewModel)
#include "tst_oltoskillslibraryviewmodel.moc"
