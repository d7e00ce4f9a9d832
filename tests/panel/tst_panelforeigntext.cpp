// olto-test: desktop
// Texts that come from other people, the model, the user or a stored file are shown as they are:
// a skill name, a catalog entry, a track or an activity summary written as markup with an image
// pointing at a local server appears literally, every text item showing it is set to plain text,
// and the server never hears from the view.
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/Theme.h"
#include "knowledge/OltoSkillCatalog.h"
#include "knowledge/OltoSkillStore.h"
#include "knowledge/OltoSkillsLibraryViewModel.h"
#include "knowledge/OltoSkillsLibraryWindowController.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "localbackend/HttpServer.h"
#include "panel/PanelMusicCardViewModel.h"
#include "panel/PanelQmlModule.h"
#include "panel/PanelSkillsViewModel.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace olto;

namespace {
// A loopback server that records every request; the markup's images point at it.
struct ImageTrap {
    localbackend::HttpServer server;

    ImageTrap()
    {
        server.listen();
        server.route("GET", "*", [](const localbackend::HttpRequest &, std::shared_ptr<localbackend::HttpResponder> r) {
            r->send(404, "", "text/plain");
        });
    }
    // `words` in bold after an image: drawn as markup, the text would fetch the image.
    QString markup(const QString &words) const
    {
        return QStringLiteral("<img src=\"%1/x.png\"><b>%2</b>").arg(server.baseUrl().toString(), words);
    }
    qsizetype imageRequests() const { return server.requestsTo("/x.png").size(); }
};

void collectTextItems(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (item->metaObject()->indexOfProperty("textFormat") >= 0)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectTextItems(child, out);
}

// Every text item under `root` that holds one of the trap's addresses is plain text, and once a
// styled text of the test's own has fetched its image (so any fetch the view started came
// first), the view has fetched none.
void verifyShownAsText(QQmlEngine &engine, QQuickItem *root, const ImageTrap &trap)
{
    const QString address = trap.server.baseUrl().toString();
    QList<QQuickItem *> items;
    collectTextItems(root, items);
    int holding = 0;
    for (QQuickItem *item : items) {
        if (!item->property("text").toString().contains(address))
            continue;
        ++holding;
        QVERIFY2(item->property("textFormat").toInt() == 0 /* PlainText */,
                 qPrintable(item->objectName() + " shows " + item->property("text").toString() + " as markup"));
    }
    QVERIFY(holding > 0);

    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.StyledText; text: '<img src=\"%1/control.png\">' }")
                          .arg(address)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> control(component.create());
    QVERIFY2(control, qPrintable(component.errorString()));
    qobject_cast<QQuickItem *>(control.get())->setParentItem(root);
    QTRY_VERIFY(!trap.server.requestsTo("/control.png").isEmpty());
    QCOMPARE(trap.imageRequests(), 0);
}

// Signed in against the local backend, with a skill store in the test's home.
struct SkillsRig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoSkillStore> store;

    bool start()
    {
        if (!env.isReady)
            return false;
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        if (!QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000)))
            return false;
        test::runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        store = std::make_unique<OltoSkillStore>(debugLog.get());
        return true;
    }
};

QJsonObject catalogEntry(const ImageTrap &trap)
{
    return {{"id", "m"},
            {"name", trap.markup("Catalog name")},
            {"summary", trap.markup("Catalog summary")},
            {"when_to_use", trap.markup("Catalog when")},
            {"instructions", trap.markup("Catalog steps")},
            {"category", "Coding"},
            {"icon", "hammer"},
            {"author_name", trap.markup("Catalog author")},
            {"built_for", trap.markup("Catalog builders")},
            {"good_for", QJsonArray{trap.markup("Catalog use")}}};
}
} // namespace

class TestPanelForeignText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    // The skills page: the user's own skill, then a catalog entry in the Library tab.
    void skillsPage()
    {
        ImageTrap trap;
        SkillsRig rig;
        QVERIFY(rig.start());
        rig.store->install(OltoSkill{QUuid::createUuid(), trap.markup("Skill name"), trap.markup("Skill summary"),
                                     "When", "Do", trap.markup("Skill category"), "hammer", true, 100, 10,
                                     std::nullopt, std::nullopt, std::nullopt});
        rig.env.backend.setCatalogSkills({catalogEntry(trap)});
        PanelSkillsViewModel page(rig.store.get(), rig.auth.get(), std::function<void()>());
        page.reloadSkills();
        test::ViewTestHarness harness([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        QVERIFY2(harness.load(QUrl("qrc:/Olto/Panel/PanelSkillsContent.qml"), {{"model", QVariant::fromValue(&page)}}),
                 qPrintable(harness.errors()));
        harness.settle(100);
        for (const QString &text : {trap.markup("Skill name"), trap.markup("Skill summary"), trap.markup("Skill category")})
            QVERIFY2(harness.shownTexts().contains(text), qPrintable(text));
        verifyShownAsText(harness.engine(), harness.root(), trap);
        QVERIFY(!harness.savePng("panel-skills-markup-mine").isEmpty());

        QVERIFY(harness.click("libraryPill"));
        QVERIFY(QTest::qWaitFor([&] { return !page.libraryItems().isEmpty() && !page.libraryLoading(); }, test::realTimeBound(5000)));
        harness.settle(100);
        for (const QString &text : {trap.markup("Catalog name"), trap.markup("Catalog summary"),
                                    "by " + trap.markup("Catalog author")})
            QVERIFY2(harness.shownTexts().contains(text), qPrintable(text));
        verifyShownAsText(harness.engine(), harness.root(), trap);
        QVERIFY(!harness.savePng("panel-skills-markup-library").isEmpty());
    }

    // The Skills Library window: the entry's row and its details.
    void skillsLibraryWindow()
    {
        ImageTrap trap;
        SkillsRig rig;
        QVERIFY(rig.start());
        rig.env.backend.setCatalogSkills({catalogEntry(trap)});
        auto catalog = std::make_shared<OltoSkillCatalog>(rig.env.backend.baseUrl().toString(), rig.auth.get(),
                                                          rig.store.get());
        OltoSkillsLibraryWindowController controller(catalog, rig.auth.get(), rig.store.get());
        controller.show();
        QQuickView *window = controller.window();
        QVERIFY(window && QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        OltoSkillsLibraryViewModel *view = controller.viewModel();
        QVERIFY(QTest::qWaitFor([&] { return view->items().size() == 1; }, test::realTimeBound(5000)));
        view->select(QStringLiteral("m"));
        QTest::qWait(100);
        verifyShownAsText(*window->engine(), window->contentItem(), trap);
        QVERIFY(window->grabWindow().save(test::ViewTestHarness::artifactFolder() + "/skills-library-markup.png"));
        controller.hide();
    }

    // The wide home's music card and resume card.
    void homeCards()
    {
        ImageTrap trap;
        SpotifyNowPlayingManager spotify;
        spotify.setCurrentTrack(NowPlayingTrack{trap.markup("Track"), trap.markup("Artist"), "Album", "", true});
        PanelMusicCardViewModel music(&spotify);
        test::ViewTestHarness musicHarness([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        QVERIFY2(musicHarness.load(QUrl("qrc:/Olto/Panel/PanelMusicCard.qml"), {{"model", QVariant::fromValue(&music)}, {"width", 320}}),
                 qPrintable(musicHarness.errors()));
        musicHarness.settle(100);
        QVERIFY(musicHarness.shownTexts().contains(trap.markup("Track")));
        QVERIFY(musicHarness.shownTexts().contains(trap.markup("Artist")));
        verifyShownAsText(musicHarness.engine(), musicHarness.root(), trap);

        test::ViewTestHarness resumeHarness([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        QVERIFY2(resumeHarness.load(QUrl("qrc:/Olto/Panel/PanelResumeCard.qml"),
                                    {{"title", "Continue where you left off"}, {"summary", trap.markup("Drafting")}, {"width", 632}}),
                 qPrintable(resumeHarness.errors()));
        resumeHarness.settle(100);
        QVERIFY(resumeHarness.shownTexts().contains(trap.markup("Drafting")));
        verifyShownAsText(resumeHarness.engine(), resumeHarness.root(), trap);
        QVERIFY(!resumeHarness.savePng("panel-home-wide-resume-markup").isEmpty());
    }
};

QTEST_MAIN(TestPanelForeignText)
#include "tst_panelforeigntext.moc"
