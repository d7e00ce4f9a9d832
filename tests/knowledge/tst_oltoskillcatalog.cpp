#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "core/OltoError.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using test::runSync;

namespace {
QJsonObject entry(const QString &id, const QString &name, const QString &category = "Coding")
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"summary", "Summary of " + name},
                       {"when_to_use", "When " + name},
                       {"instructions", "Do " + name},
                       {"category", category},
                       {"icon", "hammer"},
                       {"author_name", "ada@example.com"},
                       {"usage_count", 3},
                       {"is_trending", true},
                       {"built_for", "Developers"},
                       {"good_for", QJsonArray{"Reviews", "Refactors"}}};
}

// A user (signed in or not) against the local backend, with a skill store in the private home.
struct Rig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoSkillStore> store;
    std::unique_ptr<OltoSkillCatalog> catalog;

    explicit Rig(bool isSignedIn = true, const QString &email = "ada@example.com")
    {
        env.backend.auth().addUser(email, "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        if (isSignedIn)
            runSync(auth->signIn(email, "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        store = std::make_unique<OltoSkillStore>(debugLog.get());
        catalog = std::make_unique<OltoSkillCatalog>(env.backend.baseUrl().toString(), auth.get(), store.get());
    }

    // Restarts the account from a stored session whose user has no e-mail address (an account
    // made another way), with the same live tokens.
    void restoreWithoutEmail()
    {
        const QString service = "com.kelzo.olto.auth";
        QJsonObject session = QJsonDocument::fromJson(*env.secrets.stored(service, HostedAuthClient::defaultStorageKey())).object();
        QJsonObject user = session.value("user").toObject();
        user.remove("email");
        session.insert("user", user);
        env.secrets.write(service, HostedAuthClient::defaultStorageKey(), QJsonDocument(session).toJson());
        catalog.reset();
        auth.reset();
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        catalog = std::make_unique<OltoSkillCatalog>(env.backend.baseUrl().toString(), auth.get(), store.get());
    }

    // The requests to "/skills/<id>/…" and "/skills/pending", in order.
    QList<localbackend::HttpRequest> entryRequests()
    {
        QList<localbackend::HttpRequest> found;
        for (const auto &request : env.backend.http().requests()) {
            if (request.rawTarget.startsWith("/skills/"))
                found.append(request);
        }
        return found;
    }

    QList<QByteArray> rawTargets(const QByteArray &method = QByteArray())
    {
        QList<QByteArray> targets;
        for (const auto &request : env.backend.http().requests()) {
            if (request.rawTarget.startsWith("/skills") && (method.isEmpty() || request.method == method))
                targets.append(request.rawTarget);
        }
        return targets;
    }

    void script(void (LocalBackend::*setter)(const std::optional<LocalBackend::ScriptedReply> &), int status,
                const QByteArray &body = "[]")
    {
        LocalBackend::ScriptedReply reply;
        reply.status = status;
        reply.contentType = "application/json";
        reply.body = body;
        (env.backend.*setter)(reply);
    }

    // Lets the install-count request started in the background reach the backend.
    void waitForCounts(int count)
    {
        QTest::qWaitFor([&] { return entryRequests().size() >= count; }, test::realTimeBound(3000));
    }
};

int errorCode(const std::function<void()> &call, QString *domain = nullptr)
{
    try {
        call();
    } catch (const OltoError &error) {
        if (domain)
            *domain = error.domain();
        return error.code();
    }
    return 0;
}
} // namespace

class TestOltoSkillCatalog : public QObject {
    Q_OBJECT
private slots:
    void fetchFormsTheTargetExactly_data()
    {
        QTest::addColumn<QVariant>("category");
        QTest::addColumn<QVariant>("query");
        QTest::addColumn<QByteArray>("target");
        const QVariant none;
        QTest::newRow("neither") << none << none << QByteArray("/skills");
        QTest::newRow("All") << QVariant("All") << none << QByteArray("/skills");
        QTest::newRow("all in lower case") << QVariant("all") << none << QByteArray("/skills?category=all");
        QTest::newRow("query of spaces and tabs") << none << QVariant(" \t  ") << QByteArray("/skills");
        QTest::newRow("query sent untrimmed") << none << QVariant(" a ") << QByteArray("/skills?q=%20a%20");
        QTest::newRow("a line break is not trimmed") << none << QVariant("\n") << QByteArray("/skills?q=%0A");
        QTest::newRow("both, category first") << QVariant("Coding") << QVariant("c++ & more")
                                              << QByteArray("/skills?category=Coding&q=c%2B%2B%20%26%20more");
    }
    void fetchFormsTheTargetExactly()
    {
        QFETCH(QVariant, category);
        QFETCH(QVariant, query);
        QFETCH(QByteArray, target);
        Rig rig;
        const auto optional = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        runSync(rig.catalog->fetch(optional(category), optional(query)));
        QCOMPARE(rig.rawTargets(), QList<QByteArray>{target});
        QVERIFY(!rig.env.backend.http().requests().last().hasHeader("Authorization"));
    }

    void fetchDecodesInServerOrder()
    {
        Rig rig;
        QJsonObject sparse{{"id", "s"}, {"name", "Sparse"}, {"summary", ""}, {"when_to_use", ""}, {"instructions", ""},
                           {"category", "General"}, {"icon", "star"}, {"author_name", QJsonValue::Null}};
        rig.env.backend.setCatalogSkills({entry("b", "Beta"), sparse, entry("a", "Alpha")});
        const QList<CatalogSkill> skills = runSync(rig.catalog->fetch(std::nullopt, std::nullopt));
        QCOMPARE(skills.size(), 3);
        QCOMPARE(skills[0].id, "b");
        QCOMPARE(skills[2].id, "a");
        QCOMPARE(skills[0].goodFor, QStringList({"Reviews", "Refactors"}));
        QCOMPARE(skills[0].usageCount, 3);
        QCOMPARE(skills[0].toJson(), entry("b", "Beta"));
        const CatalogSkill &s = skills[1];
        QVERIFY(!s.builtFor && !s.goodFor && !s.authorName && !s.usageCount && !s.isTrending);
    }

    void fetchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QJsonObject noWhen = entry("x", "X");
        noWhen.remove("when_to_use");
        const QByteArray good = QJsonDocument(QJsonArray{entry("a", "A")}).toJson();
        QTest::newRow("201") << 201 << good << "URL" << int(OltoSkillCatalog::badServerResponse);
        QTest::newRow("204") << 204 << QByteArray() << "URL" << int(OltoSkillCatalog::badServerResponse);
        QTest::newRow("500") << 500 << good << "URL" << int(OltoSkillCatalog::badServerResponse);
        QTest::newRow("one entry without when_to_use")
            << 200 << QJsonDocument(QJsonArray{entry("a", "A"), noWhen}).toJson() << "Decoding" << 0;
        QTest::newRow("usage_count a string")
            << 200 << QByteArray(R"([{"id":"a","name":"A","summary":"","when_to_use":"","instructions":"","category":"General","icon":"x","usage_count":"3"}])")
            << "Decoding" << 0;
        QTest::newRow("not a list") << 200 << QByteArray("{}") << "Decoding" << 0;
    }
    void fetchFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, domain);
        QFETCH(int, code);
        Rig rig;
        rig.script(&LocalBackend::setSkillsListReply, status, body);
        QString gotDomain;
        QCOMPARE(errorCode([&] { runSync(rig.catalog->fetch(std::nullopt, std::nullopt)); }, &gotDomain), code);
        QCOMPARE(gotDomain, domain);
    }

    void fetchWithABadBaseIsBadURL()
    {
        Rig rig;
        OltoSkillCatalog catalog("not an address", rig.auth.get(), rig.store.get());
        QCOMPARE(errorCode([&] { runSync(catalog.fetch(std::nullopt, std::nullopt)); }), int(OltoSkillCatalog::badURL));
    }

    void installTwiceKeepsOneCopyAndOneCount()
    {
        Rig rig;
        CatalogSkill skill = *CatalogSkill::fromJson(entry("remote-1", "Roaster", "Writing"));
        skill.icon = "wand.and.stars";
        const OltoSkill first = rig.catalog->install(skill);
        QVERIFY(first.isActive);
        QCOMPARE(first.remoteID, "remote-1");
        QCOMPARE(first.iconSystemName, "wand.and.stars"); // the catalog's icon, not the category's
        QCOMPARE(first.authorName, "ada@example.com");
        QCOMPARE(first.usageCount, 3);
        QCOMPARE(first.createdAt, first.updatedAt);
        rig.waitForCounts(1);
        const QString path = rig.store->filePath();
        const QByteArray bytes = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const QDateTime modified = QFileInfo(path).lastModified();

        const OltoSkill second = rig.catalog->install(skill);
        QCOMPARE(second, first);
        QCOMPARE(rig.store->count(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        // Counts go out in the order of the installs, so a later one shows none was sent between.
        rig.catalog->install(*CatalogSkill::fromJson(entry("marker", "Marker")));
        rig.waitForCounts(2);
        QCOMPARE(rig.rawTargets("POST"), QList<QByteArray>({"/skills/remote-1/install", "/skills/marker/install"}));
        QVERIFY(rig.store->promptSection().contains("Roaster"));

        // Deleted locally: a new copy with a new id, and a new count.
        rig.store->remove(first.id);
        const OltoSkill third = rig.catalog->install(skill);
        QVERIFY(third.id != first.id);
        QCOMPARE(rig.store->count(), 2);
        rig.waitForCounts(3);
        QCOMPARE(rig.rawTargets("POST").value(2), "/skills/remote-1/install");
    }

    void installSignedOutStoresWithoutCounting()
    {
        Rig rig(false);
        rig.catalog->install(*CatalogSkill::fromJson(entry("r", "R")));
        QCOMPARE(rig.store->count(), 1);
        QTest::qWait(100);
        QVERIFY(rig.rawTargets().isEmpty());
    }

    void installCountOutlivesTheClient()
    {
        Rig rig;
        rig.env.backend.setCatalogSkills({entry("r", "R")});
        rig.catalog->install(*CatalogSkill::fromJson(entry("r", "R")));
        rig.catalog.reset();
        rig.waitForCounts(1);
        QCOMPARE(rig.env.backend.catalogSkills().at(0).toObject().value("usage_count").toInt(), 4);
    }

    void fetchPendingFailuresNeedAuthentication_data()
    {
        QTest::addColumn<bool>("isSignedIn");
        QTest::addColumn<int>("status");
        QTest::newRow("403") << true << 403;
        QTest::newRow("500") << true << 500;
        QTest::newRow("201") << true << 201;
        QTest::newRow("signed out") << false << 200;
    }
    void fetchPendingFailuresNeedAuthentication()
    {
        QFETCH(bool, isSignedIn);
        QFETCH(int, status);
        Rig rig(isSignedIn);
        rig.script(&LocalBackend::setSkillsPendingReply, status);
        QString domain;
        QCOMPARE(errorCode([&] { runSync(rig.catalog->fetchPending()); }, &domain), int(OltoSkillCatalog::userAuthenticationRequired));
        QCOMPARE(domain, "URL");
        QCOMPARE(rig.rawTargets().size(), isSignedIn ? 1 : 0);
    }

    void administratorReviewsTheQueue()
    {
        Rig rig;
        rig.env.backend.setSkillAdministrators({"ada@example.com"});
        rig.env.backend.setPendingSkills({entry("p1", "One"), entry("p2", "Two")});
        const QList<CatalogSkill> pending = runSync(rig.catalog->fetchPending());
        QCOMPARE(pending.size(), 2);
        runSync(rig.catalog->moderate("p1", true));
        runSync(rig.catalog->moderate("p2", false));
        QCOMPARE(rig.env.backend.pendingSkills().size(), 0);
        QCOMPARE(rig.env.backend.catalogSkills().size(), 1);
        const auto moderations = rig.entryRequests();
        QCOMPARE(moderations[1].body, QByteArray(R"({"action":"approve"})"));
        QCOMPARE(moderations[2].body, QByteArray(R"({"action":"reject"})"));
        QCOMPARE(moderations[1].header("Content-Type"), "application/json");
        QVERIFY(moderations[1].header("Authorization").startsWith("Bearer "));
    }

    void moderateStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("204 succeeds") << 204 << 0;
        QTest::newRow("299 succeeds") << 299 << 0;
        QTest::newRow("403") << 403 << int(OltoSkillCatalog::badServerResponse);
        // Every 3xx is a redirect refused by the exchange, with or without a target.
        QTest::newRow("300, a redirect refused") << 300 << 300;
    }
    void moderateStatuses()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        Rig rig;
        rig.script(&LocalBackend::setSkillsModerateReply, status, "");
        QCOMPARE(errorCode([&] { runSync(rig.catalog->moderate("p", true)); }), code);
    }

    void idsTravelAsOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("segment");
        QTest::newRow("slash, query, fragment") << "../x?y#z" << QByteArray("..%2Fx%3Fy%23z");
        QTest::newRow("dots") << "..." << QByteArray("...");
        QTest::newRow("percent and space") << "a%2Fb c" << QByteArray("a%252Fb%20c");
        QTest::newRow("unreserved kept") << "Az09-_~" << QByteArray("Az09-_~");
    }
    void idsTravelAsOneEncodedSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, segment);
        Rig rig;
        rig.env.backend.setSkillAdministrators({"ada@example.com"});
        rig.env.backend.setPendingSkills({entry(id, "Odd")});
        runSync(rig.catalog->moderate(id, true));
        QCOMPARE(rig.rawTargets("POST"), QList<QByteArray>{"/skills/" + segment + "/moderate"});
        QCOMPARE(rig.env.backend.catalogSkills().size(), 1); // the server found the entry by its id
        rig.catalog->install(*CatalogSkill::fromJson(entry(id, "Odd")));
        rig.waitForCounts(2);
        QCOMPARE(rig.rawTargets("POST").last(), "/skills/" + segment + "/install");
    }

    void dotSegmentIdsHaveNoAddress_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot-dot") << "..";
        QTest::newRow("empty") << "";
    }
    void dotSegmentIdsHaveNoAddress()
    {
        QFETCH(QString, id);
        Rig rig;
        rig.env.backend.setSkillAdministrators({"ada@example.com"});
        QCOMPARE(errorCode([&] { runSync(rig.catalog->moderate(id, true)); }), int(OltoSkillCatalog::userAuthenticationRequired));
        runSync(rig.catalog->recordInstall(id));
        QVERIFY(rig.rawTargets().isEmpty());
    }

    void publishSendsTheDraft_data()
    {
        QTest::addColumn<bool>("hasEmail");
        QTest::newRow("with e-mail") << true;
        QTest::newRow("without e-mail") << false;
    }
    void publishSendsTheDraft()
    {
        QFETCH(bool, hasEmail);
        Rig rig;
        if (!hasEmail)
            rig.restoreWithoutEmail();
        QCOMPARE(rig.auth->currentUser()->email.has_value(), hasEmail);
        runSync(rig.catalog->publish({" Roaster ", "", "", "Roast it", "Writing", "wand.and.stars"}));
        const auto requests = rig.env.backend.http().requestsTo("/skills");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Content-Type"), "application/json");
        QJsonObject expected{{"name", " Roaster "}, {"summary", ""}, {"when_to_use", ""}, {"instructions", "Roast it"},
                             {"category", "Writing"}, {"icon", "wand.and.stars"}};
        if (hasEmail)
            expected.insert("author_name", "ada@example.com");
        QCOMPARE(requests[0].json().object(), expected);
        QCOMPARE(rig.env.backend.pendingSkills().size(), 1);
    }

    void publishFailures_data()
    {
        QTest::addColumn<bool>("isSignedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("signed out") << false << 0 << int(OltoSkillCatalog::userAuthenticationRequired);
        QTest::newRow("500") << true << 500 << int(OltoSkillCatalog::badServerResponse);
        QTest::newRow("204 succeeds") << true << 204 << 0;
    }
    void publishFailures()
    {
        QFETCH(bool, isSignedIn);
        QFETCH(int, status);
        QFETCH(int, code);
        Rig rig(isSignedIn);
        if (status)
            rig.script(&LocalBackend::setSkillsPublishReply, status, "");
        QCOMPARE(errorCode([&] { runSync(rig.catalog->publish({"N", "", "", "I", "General", "wand.and.stars"})); }), code);
        QCOMPARE(rig.rawTargets().size(), isSignedIn ? 1 : 0);
    }
};

QTEST_MAIN(TestOltoSkillCatalog)
#include "tst_oltoskillcatalog.moc"
