// olto-test: desktop
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "panel/PanelConnectionsViewModel.h"
#include "panel/PanelQmlModule.h"
#include "support/CoroTest.h"
#include "support/FakeUrlOpener.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;

namespace {
// The page on the integrations manager of a signed-in user against the local backend, in a
// window; the desktop's link opener records and time runs on a manual clock.
struct ViewRig {
    test::HostedAuthTestEnvironment env;
    test::FakeUrlOpener opener;
    ScopedManualScheduler time;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoIntegrationsManager> integrations;
    std::unique_ptr<PanelConnectionsViewModel> page;
    std::unique_ptr<test::ViewTestHarness> harness;
    QList<CompanionPanelViewModel::PanelPage> shownPages;

    // A connection still waiting for the browser ends as it would on a real clock: the page and
    // the manager go first and the wait's next poll finds them gone, before this clock goes too.
    ~ViewRig()
    {
        harness.reset();
        page.reset();
        integrations.reset();
        time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
    }

    bool start()
    {
        if (!env.isReady)
            return false;
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        (void)QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        test::runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        integrations = std::make_unique<OltoIntegrationsManager>(env.backend.baseUrl().toString(), auth.get(), debugLog.get());
        return true;
    }

    // A visit: a new view model and view on the same manager (its refresh starts on load).
    bool visit()
    {
        harness.reset();
        page = std::make_unique<PanelConnectionsViewModel>(
            integrations.get(), [this](CompanionPanelViewModel::PanelPage p) { shownPages.append(p); });
        harness = std::make_unique<test::ViewTestHarness>([](QQmlEngine &engine) { registerPanelQmlModule(&engine); });
        return harness->load(QUrl("qrc:/Olto/Panel/PanelConnectionsContent.qml"), {{"model", QVariant::fromValue(page.get())}});
    }

    void setConnected(const QStringList &providers)
    {
        QJsonArray connected;
        for (const QString &provider : providers)
            connected.append(QJsonObject{{"provider", provider}, {"scopes", "local"}});
        env.backend.setConnectedIntegrations(connected);
    }
    int statusRequests() { return int(env.backend.http().requestsTo("/integrations/status").size()); }
    // The refresh the visit started has come back.
    bool settled(int requests) { return QTest::qWaitFor([&] { return statusRequests() == requests && !integrations->isRefreshing(); }, test::realTimeBound(5000)); }

    QQuickItem *item(const QString &name) const { return harness->find(name); }
    bool visible(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    bool enabled(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isEnabled();
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    void shoot(const QString &name)
    {
        harness->settle(150);
        QVERIFY(!harness->savePng(name).isEmpty());
    }
};
} // namespace

class TestPanelConnectionsViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    void noneConnected()
    {
        ViewRig r;
        QVERIFY(r.start());
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(1));
        r.harness->settle();
        QCOMPARE(r.harness->root()->width(), 720.0);
        QCOMPARE(r.harness->root()->height(), 540.0);
        QCOMPARE(r.text("connectionsSubtitle"), QString("Connect your apps so Olto can do more for you."));
        QVERIFY(!r.visible("connectionsErrorBanner"));
        QVERIFY(!r.visible("connectionsRefreshSpinner"));
        for (const QString id : {"google", "github"}) {
            QVERIFY(r.visible("connectButton_" + id));
            QVERIFY(r.enabled("connectButton_" + id));
            QVERIFY(!r.visible("disconnectButton_" + id));
            QVERIFY(!r.visible("connectSpinner_" + id));
            QCOMPARE(r.text("connectTitle_" + id), QString("Connect"));
        }
        QCOMPARE(r.text("connectionDescription_Google Calendar"), QString("Read your schedule and create events"));
        QCOMPARE(r.text("connectionDescription_GitHub"), QString("Issues and pull requests"));
        QVERIFY(!r.visible("connectionStatus_Google Calendar"));
        // The coming-soon rows: dimmed, a badge, no button.
        for (const QString title : {"Gmail", "Slack", "Notion"}) {
            QQuickItem *row = r.item("connectionRow_" + title);
            QVERIFY(row);
            QCOMPARE(row->opacity(), 0.6);
            QVERIFY(r.visible("soonBadge_" + title));
            QVERIFY(!r.visible("connectButton_"));
        }
        QCOMPARE(r.text("connectionDescription_Notion"), QString("Search and create pages"));
        r.shoot("panel-connections-none");

        // The tabs and the close control.
        QVERIFY(r.harness->click("connectionsTab"));
        QVERIFY(r.shownPages.isEmpty());
        QVERIFY(r.harness->click("connectionsCloseButton")); // no root in this window: nothing to post to
        QVERIFY(r.harness->click("connectionsHomeTab"));
        QCOMPARE(r.shownPages, QList<CompanionPanelViewModel::PanelPage>{CompanionPanelViewModel::PanelPage::Home});
    }

    // Google connected, GitHub waiting for its browser sign-in: only GitHub's button is disabled,
    // and Google's Disconnect still works.
    void googleConnectedGithubConnecting()
    {
        ViewRig r;
        QVERIFY(r.start());
        r.setConnected({"google", "linear"});
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(1));
        QVERIFY(r.harness->click("connectButton_github"));
        QTRY_COMPARE(r.opener.openedUrls, QList<QUrl>{QUrl(LocalBackend::oauthSignInUrl("github"))});
        r.harness->settle();

        QVERIFY(r.visible("disconnectButton_google"));
        QVERIFY(!r.visible("connectButton_google"));
        QVERIFY(r.visible("connectionStatus_Google Calendar"));
        QCOMPARE(r.text("connectionStatus_Google Calendar"), QString("Connected"));
        QVERIFY(!r.visible("connectionDescription_Google Calendar"));
        QVERIFY(r.visible("connectButton_github"));
        QVERIFY(!r.enabled("connectButton_github"));
        QVERIFY(r.visible("connectSpinner_github"));
        QCOMPARE(r.text("connectTitle_github"), QString("Connecting…"));
        r.shoot("panel-connections-google-connected-github-connecting");

        // The disabled button takes no click: no second start.
        QVERIFY(!r.harness->click("connectButton_github"));
        QCOMPARE(r.env.backend.http().requestsTo("/oauth/github/start").size(), 1);

        // A visit later the row is still connecting.
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(2));
        r.harness->settle();
        QVERIFY(!r.enabled("connectButton_github"));
        QCOMPARE(r.text("connectTitle_github"), QString("Connecting…"));

        QVERIFY(r.harness->click("disconnectButton_google"));
        QTRY_VERIFY(r.visible("connectButton_google"));
        QVERIFY(r.enabled("connectButton_google"));
        QCOMPARE(r.text("connectionDescription_Google Calendar"), QString("Read your schedule and create events"));
    }

    void errorBanner()
    {
        ViewRig r;
        QVERIFY(r.start());
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(1));
        LocalBackend::ScriptedReply reply;
        reply.status = 200;
        reply.contentType = "application/json";
        reply.body = R"({"authUrl":"file:///etc/passwd"})";
        r.env.backend.setOAuthStartReply(reply);
        QVERIFY(r.harness->click("connectButton_google"));
        QTRY_VERIFY(r.visible("connectionsErrorBanner"));
        QCOMPARE(r.text("connectionsErrorText"), QString("Got an invalid sign-in link from the server."));
        QVERIFY(r.opener.openedUrls.isEmpty());
        QVERIFY(r.enabled("connectButton_google"));
        QCOMPARE(r.text("connectTitle_google"), QString("Connect"));

        // The banner is there at once on the next visit, and stays through its refresh.
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.visible("connectionsErrorBanner"));
        QVERIFY(r.settled(2));
        r.harness->settle();
        QVERIFY(r.visible("connectionsErrorBanner"));
        r.shoot("panel-connections-error");

        // The next attempt clears it before it sends anything.
        r.env.backend.setOAuthStartReply(std::nullopt);
        QVERIFY(r.harness->click("connectButton_google"));
        QTRY_VERIFY(!r.visible("connectionsErrorBanner"));
    }

    // A connect that cannot open a browser ends its spinner with the reason in the banner; one
    // whose sign-in never finishes ends after the 30 s wait with a line that says so.
    void connectThatCannotFinishSaysSo_data()
    {
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no browser") << false << OltoIntegrationsManager::browserFailedMessage()
                                    << "panel-connections-browser-failed";
        QTest::newRow("sign-in never finished") << true << OltoIntegrationsManager::signInNotFinishedMessage()
                                                << "panel-connections-sign-in-unfinished";
    }
    void connectThatCannotFinishSaysSo()
    {
        QFETCH(bool, canOpen);
        QFETCH(QString, message);
        QFETCH(QString, shot);
        ViewRig r;
        QVERIFY(r.start());
        r.opener.canOpen = canOpen;
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(1));
        QVERIFY(r.harness->click("connectButton_google"));
        QTRY_COMPARE(r.opener.openedUrls.size(), 1);
        for (int attempt = 1; canOpen && attempt <= OltoIntegrationsManager::maxConnectionAttempts; ++attempt) {
            QTRY_VERIFY(r.time.clock.pendingCount() > 0);
            r.time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
            QVERIFY(r.settled(1 + attempt));
        }
        QTRY_VERIFY(r.visible("connectionsErrorBanner"));
        QCOMPARE(r.text("connectionsErrorText"), message);
        QTRY_COMPARE(r.text("connectTitle_google"), QString("Connect"));
        QVERIFY(r.enabled("connectButton_google"));
        QVERIFY(!r.visible("connectSpinner_google"));
        r.shoot(shot);
    }

    void refreshSpinner()
    {
        ViewRig r;
        QVERIFY(r.start());
        r.setConnected({"github"});
        r.env.backend.holdIntegrationsStatus();
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QTRY_VERIFY(r.visible("connectionsRefreshSpinner"));
        QVERIFY(r.visible("connectButton_github")); // the answer is not in yet
        r.shoot("panel-connections-refreshing");
        r.env.backend.releaseIntegrationsStatus();
        QTRY_VERIFY(!r.visible("connectionsRefreshSpinner"));
        QTRY_VERIFY(r.visible("disconnectButton_github"));
    }

    // In a window too low for the rows the list scrolls, its scroll bar inside the panel's body,
    // clear of the flared edge that clips the content.
    void shortWindowScrollsInsideTheBody()
    {
        ViewRig r;
        QVERIFY(r.start());
        QVERIFY2(r.visit(), qPrintable(r.harness->errors()));
        QVERIFY(r.settled(1));
        r.harness->root()->setHeight(300);
        r.harness->window()->resize(r.harness->window()->width(), 300);
        r.harness->settle();
        QQuickItem *list = r.item("connectionsList");
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        list->setProperty("contentY", 80);
        const QRectF handle = r.harness->scrollBarHandle("connectionsList");
        r.shoot("panel-connections-short-scrolled");
        QVERIFY2(handle.width() > 0 && handle.right() <= list->width() - 24,
                 qPrintable(QStringLiteral("handle %1..%2 in %3").arg(handle.left()).arg(handle.right()).arg(list->width())));
    }
};

QTEST_MAIN(TestPanelConnectionsViews)
#include "tst_panelconnectionsviews.moc"
