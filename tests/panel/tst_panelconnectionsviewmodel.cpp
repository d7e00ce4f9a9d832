#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "core/Scheduler.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "panel/PanelConnectionsViewModel.h"
#include "support/CoroTest.h"
#include "support/FakeUrlOpener.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;
using Row = PanelConnectionsRowListModel::Role;

namespace {
// The companion's integrations manager for a signed-in (or signed-out) user against the local
// backend, the desktop's link opener recording, and time on a manual clock.
struct Rig {
    test::HostedAuthTestEnvironment env;
    test::FakeUrlOpener opener;
    ScopedManualScheduler time;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OltoDebugLog> debugLog;
    std::unique_ptr<OltoIntegrationsManager> integrations;
    QList<CompanionPanelViewModel::PanelPage> shownPages;

    explicit Rig(bool isSignedIn = true)
    {
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        (void)QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        if (isSignedIn)
            test::runSync(auth->signIn("ada@example.com", "secret1"));
        debugLog = std::make_unique<OltoDebugLog>(env.home.path() + "/logs");
        integrations = std::make_unique<OltoIntegrationsManager>(env.backend.baseUrl().toString(), auth.get(), debugLog.get());
    }
    // A connection still waiting for the browser ends as it would on a real clock: the manager
    // goes first and the wait's next poll finds it gone, before this clock goes too.
    ~Rig()
    {
        integrations.reset();
        time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
    }

    // A visit to the page: a new view model on the same manager.
    std::unique_ptr<PanelConnectionsViewModel> visit()
    {
        return std::make_unique<PanelConnectionsViewModel>(
            integrations.get(), [this](CompanionPanelViewModel::PanelPage page) { shownPages.append(page); });
    }

    void connectStatus(const QStringList &providers)
    {
        QJsonArray connected;
        for (const QString &provider : providers)
            connected.append(QJsonObject{{"provider", provider}});
        env.backend.setConnectedIntegrations(connected);
        test::runSync(integrations->refreshStatus());
    }

    // Starts a connection of `provider` from `page` and waits until it waits for the browser.
    bool startConnecting(PanelConnectionsViewModel &page, const QString &provider)
    {
        const qsizetype opened = opener.openedUrls.size();
        page.connect(provider);
        return QTest::qWaitFor([&] { return opener.openedUrls.size() > opened && time.clock.pendingCount() > 0; }, test::realTimeBound(5000));
    }

    qsizetype requestsTo(const QString &path) { return env.backend.http().requestsTo(path).size(); }
};

LocalBackend::ScriptedReply jsonReply(int status, const QByteArray &body)
{
    LocalBackend::ScriptedReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

QVariant cell(const PanelConnectionsViewModel &page, int row, Row role)
{
    return page.rowList()->data(page.rowList()->index(row), role);
}
} // namespace

class TestPanelConnectionsViewModel : public QObject {
    Q_OBJECT
private slots:
    void theRowsAndTheirTexts()
    {
        const QList<PanelConnectionRow> &rows = PanelConnectionsViewModel::providerRows();
        QCOMPARE(rows.size(), 5);
        const QStringList titles{"Google Calendar", "GitHub", "Gmail", "Slack", "Notion"};
        const QStringList ids{"google", "github", "", "", ""};
        const QStringList symbols{"calendar", "chevron.left.forwardslash.chevron.right", "envelope.fill", "message.fill",
                                  "doc.text.fill"};
        const QStringList descriptions{"Read your schedule and create events", "Issues and pull requests",
                                       "Read and draft email", "Send and read messages", "Search and create pages"};
        const QStringList paths{"/oauth/google/start", "/oauth/github/start", "", "", ""};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).title, titles.at(i));
            QCOMPARE(rows.at(i).providerID, ids.at(i));
            QCOMPARE(rows.at(i).symbol, symbols.at(i));
            QCOMPARE(rows.at(i).rowDescription, descriptions.at(i));
            QCOMPARE(rows.at(i).startPath, paths.at(i));
        }
        QCOMPARE(PanelConnectionsViewModel::subtitle(), QString("Connect your apps so Olto can do more for you."));
        QCOMPARE(PanelConnectionsViewModel::homeTitle(), QString("Home"));
        QCOMPARE(PanelConnectionsViewModel::pageTitle(), QString("Connections"));
        QCOMPARE(PanelConnectionsViewModel::connectedText(), QString("Connected"));
        QCOMPARE(PanelConnectionsViewModel::disconnectTitle(), QString("Disconnect"));
        QCOMPARE(PanelConnectionsViewModel::connectTitle(), QString("Connect"));
        // One ellipsis character, not three dots.
        QCOMPARE(PanelConnectionsViewModel::connectingTitle().toUtf8(), QByteArray("Connecting\xE2\x80\xA6"));
        QCOMPARE(PanelConnectionsViewModel::soonText(), QString("Soon"));
        QCOMPARE(PanelConnectionsViewModel::startPath("google"), std::optional<QString>("/oauth/google/start"));
        QCOMPARE(PanelConnectionsViewModel::startPath("github"), std::optional<QString>("/oauth/github/start"));
        QCOMPARE(PanelConnectionsViewModel::startPath(""), std::nullopt);
        QCOMPARE(PanelConnectionsViewModel::startPath("Gmail"), std::nullopt);
    }

    // Each connectable row from the manager's two fields; the coming-soon rows never change.
    void connectedByConnectingPerRow_data()
    {
        QTest::addColumn<QStringList>("connected");
        QTest::addColumn<QString>("connecting"); // "" none
        // Per row google, github: connected, connecting, Connect enabled.
        QTest::addColumn<QList<bool>>("google");
        QTest::addColumn<QList<bool>>("github");
        QTest::newRow("none") << QStringList{} << "" << QList<bool>{false, false, true} << QList<bool>{false, false, true};
        QTest::newRow("both connected") << QStringList{"google", "github"} << ""
                                        << QList<bool>{true, false, true} << QList<bool>{true, false, true};
        QTest::newRow("google connecting") << QStringList{} << "google" << QList<bool>{false, true, false}
                                           << QList<bool>{false, false, true};
        QTest::newRow("github connecting, google connected") << QStringList{"google"} << "github"
                                                             << QList<bool>{true, false, true}
                                                             << QList<bool>{false, true, false};
        // Connecting again an account already connected: its row still offers Disconnect.
        QTest::newRow("google connected and connecting") << QStringList{"google"} << "google"
                                                         << QList<bool>{true, true, false}
                                                         << QList<bool>{false, false, true};
        QTest::newRow("an unknown provider") << QStringList{"linear"} << "" << QList<bool>{false, false, true}
                                             << QList<bool>{false, false, true};
    }

    void connectedByConnectingPerRow()
    {
        QFETCH(QStringList, connected);
        QFETCH(QString, connecting);
        QFETCH(QList<bool>, google);
        QFETCH(QList<bool>, github);
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto page = rig.visit();
        QSignalSpy changes(page->rowList(), &QAbstractItemModel::dataChanged);
        rig.connectStatus(connected);
        if (!connecting.isEmpty())
            QVERIFY(rig.startConnecting(*page, connecting));
        QCOMPARE(changes.isEmpty(), connected.isEmpty() && connecting.isEmpty());

        const QList<QList<bool>> expected{google, github};
        for (int row = 0; row < 2; ++row) {
            const QList<bool> &want = expected.at(row);
            QCOMPARE(cell(*page, row, Row::IsConnectableRole).toBool(), true);
            QCOMPARE(cell(*page, row, Row::IsConnectedRole).toBool(), want.at(0));
            QCOMPARE(cell(*page, row, Row::IsConnectingRole).toBool(), want.at(1));
            QCOMPARE(cell(*page, row, Row::IsConnectEnabledRole).toBool(), want.at(2));
            QCOMPARE(cell(*page, row, Row::ConnectTitleRole).toString(),
                     want.at(1) ? QString("Connecting…") : QString("Connect"));
        }
        for (int row = 2; row < 5; ++row) {
            QCOMPARE(cell(*page, row, Row::IsConnectableRole).toBool(), false);
            QCOMPARE(cell(*page, row, Row::IsConnectedRole).toBool(), false);
            QCOMPARE(cell(*page, row, Row::IsConnectingRole).toBool(), false);
            QCOMPARE(cell(*page, row, Row::IsConnectEnabledRole).toBool(), false);
        }
    }

    // Connect acts only for the two providers, each with its own start path; Disconnect passes
    // the id through.
    void dispatchByID_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("startPath"); // "" nothing sent
        QTest::newRow("google") << "google" << "/oauth/google/start";
        QTest::newRow("github") << "github" << "/oauth/github/start";
        QTest::newRow("a coming-soon title") << "Gmail" << "";
        QTest::newRow("another id") << "linear" << "";
        QTest::newRow("empty") << "" << "";
    }

    void dispatchByID()
    {
        QFETCH(QString, id);
        QFETCH(QString, startPath);
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto page = rig.visit();
        QSignalSpy connecting(rig.integrations.get(), &OltoIntegrationsManager::connectingProviderChanged);
        if (!startPath.isEmpty()) {
            QVERIFY(rig.startConnecting(*page, id));
            QCOMPARE(rig.requestsTo(startPath), 1);
            QCOMPARE(rig.integrations->connectingProvider(), std::optional<QString>(id));
            QCOMPARE(rig.opener.openedUrls, QList<QUrl>{QUrl(LocalBackend::oauthSignInUrl(id))});
        } else {
            page->connect(id);
            // A refresh made after it is answered: a start sent before it would have arrived.
            const qsizetype statusBefore = rig.requestsTo("/integrations/status");
            page->refreshOnAppear();
            QTRY_VERIFY(rig.requestsTo("/integrations/status") > statusBefore && !page->isRefreshing());
            QCOMPARE(rig.requestsTo("/oauth/google/start") + rig.requestsTo("/oauth/github/start"), 0);
            QCOMPARE(connecting.size(), 0);
            QVERIFY(!rig.integrations->hasErrorMessage());
        }
        // The other provider's start was not asked.
        const QString other = startPath == "/oauth/google/start" ? "/oauth/github/start" : "/oauth/google/start";
        QCOMPARE(rig.requestsTo(other), 0);

        rig.env.backend.setConnectedIntegrations(QJsonArray{QJsonObject{{"provider", "github"}}});
        page->disconnect(id);
        QTRY_COMPARE(rig.requestsTo("/integrations/disconnect"), 1);
        const auto request = rig.env.backend.http().requestsTo("/integrations/disconnect").first();
        QCOMPARE(request.json().object().value("provider").toString(), id);
    }

    // Connecting, the connection's error and the connected set live in the manager: a later
    // visit shows them, and leaving the page stops no connection.
    void stateOutlivesThePage()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto first = rig.visit();
        QVERIFY(rig.startConnecting(*first, "google"));
        first.reset(); // the page is left while the browser sign-in is under way

        auto second = rig.visit();
        QVERIFY(cell(*second, 0, Row::IsConnectingRole).toBool());
        QVERIFY(!cell(*second, 0, Row::IsConnectEnabledRole).toBool());
        QVERIFY(cell(*second, 1, Row::IsConnectEnabledRole).toBool());

        // The sign-in finishes; the next polling round finds it.
        rig.env.backend.completeSignIn("google");
        rig.time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
        QTRY_VERIFY(cell(*second, 0, Row::IsConnectedRole).toBool());
        QTRY_VERIFY(!cell(*second, 0, Row::IsConnectingRole).toBool());
        second.reset();

        // A failed start leaves its message for every later visit, through refreshes too.
        rig.env.backend.setOAuthStartReply(jsonReply(500, "{}"));
        auto third = rig.visit();
        QSignalSpy errorChanges(third.get(), &PanelConnectionsViewModel::errorMessageChanged);
        third->connect("github");
        QTRY_VERIFY(third->hasErrorMessage());
        QVERIFY(errorChanges.size() >= 1);
        third.reset();
        auto fourth = rig.visit();
        QVERIFY(fourth->hasErrorMessage());
        QCOMPARE(fourth->errorMessage(), QString("Couldn't start the connection. Please try again."));
        fourth->refreshOnAppear();
        QTRY_COMPARE(rig.requestsTo("/integrations/status"), 2);
        QTRY_VERIFY(!fourth->isRefreshing());
        QVERIFY(fourth->hasErrorMessage());
        QVERIFY(cell(*fourth, 0, Row::IsConnectedRole).toBool());
    }

    // The header's spinner follows each refresh; signed out, no refresh is made and none shows.
    void spinnerWhileRefreshing()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto page = rig.visit();
        QSignalSpy spinner(page.get(), &PanelConnectionsViewModel::isRefreshingChanged);
        rig.env.backend.setConnectedIntegrations(QJsonArray{QJsonObject{{"provider", "github"}}});
        rig.env.backend.holdIntegrationsStatus();
        page->refreshOnAppear();
        QTRY_VERIFY(page->isRefreshing());
        QVERIFY(!cell(*page, 1, Row::IsConnectedRole).toBool());
        rig.env.backend.releaseIntegrationsStatus();
        QTRY_VERIFY(!page->isRefreshing());
        QCOMPARE(spinner.size(), 2);
        QVERIFY(cell(*page, 1, Row::IsConnectedRole).toBool());

        Rig signedOut(false);
        QVERIFY(signedOut.env.isReady);
        auto other = signedOut.visit();
        QSignalSpy otherSpinner(other.get(), &PanelConnectionsViewModel::isRefreshingChanged);
        other->refreshOnAppear();
        QTest::qWait(50);
        QCOMPARE(otherSpinner.size(), 0);
        QCOMPARE(signedOut.requestsTo("/integrations/status"), 0);
        // Connect says why it did nothing; the row does not turn to connecting.
        other->connect("google");
        QTRY_COMPARE(other->errorMessage(), QString("Please sign in first."));
        QVERIFY(!cell(*other, 0, Row::IsConnectingRole).toBool());
    }

    // A refresh or a disconnect the proxy refuses leaves the rows as they were, and says nothing.
    void refusedRefreshAndDisconnectKeepTheRows()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto page = rig.visit();
        rig.connectStatus({"google", "github"});
        rig.env.backend.setIntegrationsStatusReply(jsonReply(500, "{}"));
        rig.env.backend.setIntegrationsDisconnectReply(jsonReply(500, "{}"));
        page->refreshOnAppear();
        QTRY_COMPARE(rig.requestsTo("/integrations/status"), 2);
        page->disconnect("google");
        QTRY_COMPARE(rig.requestsTo("/integrations/disconnect"), 1);
        // A refresh made after it, refused too, is answered: the disconnect's answer came first.
        page->refreshOnAppear();
        QTRY_VERIFY(rig.requestsTo("/integrations/status") == 3 && !page->isRefreshing());
        QVERIFY(cell(*page, 0, Row::IsConnectedRole).toBool());
        QVERIFY(cell(*page, 1, Row::IsConnectedRole).toBool());
        QVERIFY(!page->hasErrorMessage());

        // Accepted, the row turns back at once, without a further status request.
        rig.env.backend.setIntegrationsDisconnectReply(std::nullopt);
        page->disconnect("google");
        QTRY_VERIFY(!cell(*page, 0, Row::IsConnectedRole).toBool());
        QVERIFY(cell(*page, 1, Row::IsConnectedRole).toBool());
        QCOMPARE(rig.requestsTo("/integrations/status"), 3);
    }

    void homeAndNoCompanion()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        auto page = rig.visit();
        page->back();
        QCOMPARE(rig.shownPages, QList<CompanionPanelViewModel::PanelPage>{CompanionPanelViewModel::PanelPage::Home});

        // No manager (no companion yet): plain rows, buttons that do nothing.
        PanelConnectionsViewModel bare(nullptr, {});
        bare.refreshOnAppear();
        bare.connect("google");
        bare.disconnect("google");
        bare.back();
        QVERIFY(!bare.isRefreshing());
        QVERIFY(!bare.hasErrorMessage());
        QCOMPARE(bare.rowList()->rowCount(), 5);
        QVERIFY(!cell(bare, 0, Row::IsConnectedRole).toBool());
        QVERIFY(cell(bare, 0, Row::IsConnectEnabledRole).toBool());
    }

    // The local backend's sign-in return: the browser lands there with the link's state.
    void theBackendsSignInReturn()
    {
        Rig rig;
        QVERIFY(rig.env.isReady);
        QNetworkAccessManager network;
        auto get = [&](const QString &pathAndQuery) {
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(rig.env.backend.baseUrl().toString() + pathAndQuery)));
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, test::realTimeBound(5000));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            return status;
        };
        QCOMPARE(get("/oauth/github/callback?state=other"), 400);
        QVERIFY(rig.env.backend.connectedIntegrations().isEmpty());
        QCOMPARE(get(LocalBackend::oauthCallbackPath("github")), 200);
        test::runSync(rig.integrations->refreshStatus());
        QCOMPARE(rig.integrations->connectedProviderList(), QStringList{"github"});
    }
};

QTEST_MAIN(TestPanelConnectionsViewModel)
#include "tst_panelconnectionsviewmodel.moc"
