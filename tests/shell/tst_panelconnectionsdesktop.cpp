// olto-test: desktop
// Connecting an account from the real panel window: a real click on Connect hands the proxy's
// https sign-in link to the desktop's opener (a recording `xdg-open` first on PATH), the browser's
// return to the local backend finishes the sign-in, a polling round turns the row to
// "Connected", and Disconnect turns it back.
#include "app/AuthManager.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoIntegrationsManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/QtPanelDesktop.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace olto;
using localbackend::LocalBackend;

namespace {
class SignedInCompanion : public CompanionManager {
public:
    explicit SignedInCompanion(AuthManager *auth) : CompanionManager(auth) {}
    bool allPermissionsGranted() const override { return true; }
};

// The real panel of a signed-in user against the local backend; time on a manual clock.
struct Rig {
    test::HostedAuthTestEnvironment env;
    ScopedManualScheduler time;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<SignedInCompanion> companion;
    AccountPresence account;
    QtPanelDesktop *desktop = nullptr;
    std::unique_ptr<MenuBarPanelManager> manager;

    bool start()
    {
        if (!env.isReady)
            return false;
        Theme::shared().setAnimationsEnabled(false);
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        (void)QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        test::runSync(auth->signIn("ada@example.com", "secret1"));
        companion = std::make_unique<SignedInCompanion>(auth.get());
        account.assign(true, "ada@example.com");
        auto qtDesktop = std::make_unique<QtPanelDesktop>(companion.get(), &account, auth.get());
        desktop = qtDesktop.get();
        manager = std::make_unique<MenuBarPanelManager>(companion.get(), &account, std::move(qtDesktop));
        return true;
    }
    QQuickView *window() const { return desktop->panelWindow(); }
    QQuickItem *root() const { return window() ? window()->rootObject() : nullptr; }
    CompanionPanelViewModel *model() const
    {
        return root() ? qobject_cast<CompanionPanelViewModel *>(root()->property("model").value<QObject *>()) : nullptr;
    }
    // Depth-first over the visual tree: a Repeater's rows are no QObject children of the page.
    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &name) const { return findIn(root(), name); }
    bool visible(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    QPoint centreOf(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? window()->mapToGlobal(found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint())
                     : QPoint();
    }
    int statusRequests() { return int(env.backend.http().requestsTo("/integrations/status").size()); }
};

// Every argument each run of `xdg-open` got, one a line.
QStringList recordedOpens(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class TestPanelConnectionsDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir m_bin;
    QString m_record;

private slots:
    void initTestCase()
    {
        // The desktop's opener as the test's own program, found first on PATH.
        QVERIFY(m_bin.isValid());
        m_record = m_bin.filePath("opened.txt");
        QFile script(m_bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m_record.toUtf8() + "'; done\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", m_bin.path().toUtf8() + ':' + qgetenv("PATH"));
    }

    void connectAndDisconnectGoogleFromThePanel()
    {
        Rig rig;
        QVERIFY(rig.start());
        test::XTestPointer pointer;
        QVERIFY(pointer.open());

        // A user past onboarding with every permission: the panel opens on the wide home.
        UserDefaults::standard().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        rig.manager->showPanel();
        rig.time.clock.advance(0);
        QVERIFY(rig.window());
        QTRY_VERIFY(rig.window()->isExposed());
        QTRY_VERIFY(rig.model() && rig.model()->isRevealed());
        QVERIFY(rig.model()->homeIsWide());

        // The home's connections chip leads to the page.
        QTRY_VERIFY(rig.visible("connectionsChip"));
        pointer.click(rig.centreOf("connectionsChip"));
        QTRY_COMPARE(rig.model()->panelPage(), CompanionPanelViewModel::PanelPage::Connections);
        rig.time.clock.advance(0);
        QTRY_VERIFY(rig.visible("panelConnectionsContent"));
        QTRY_COMPARE(rig.window()->height(), 540);
        QTRY_VERIFY(rig.statusRequests() == 1 && !rig.companion->oltoIntegrationsManager()->isRefreshing());
        QTRY_VERIFY(rig.visible("connectButton_google"));
        QCOMPARE(rig.text("connectTitle_google"), QString("Connect"));

        // A real click on Connect: the sign-in link goes to xdg-open, the row waits for it.
        pointer.click(rig.centreOf("connectButton_google"));
        QTRY_COMPARE_WITH_TIMEOUT(recordedOpens(m_record).size(), 1, test::realTimeBound(10000));
        const QString opened = recordedOpens(m_record).first();
        QCOMPARE(opened, LocalBackend::oauthSignInUrl("google"));
        QVERIFY(opened.startsWith("https://"));
        QTRY_COMPARE(rig.text("connectTitle_google"), QString("Connecting…"));
        QVERIFY(!rig.item("connectButton_google")->isEnabled());
        QVERIFY(rig.item("connectButton_github")->isEnabled());

        // The browser comes back to the proxy: the sign-in is done there.
        QNetworkAccessManager network;
        QNetworkReply *callback =
            network.get(QNetworkRequest(QUrl(rig.env.backend.baseUrl().toString() + LocalBackend::oauthCallbackPath("google"))));
        QTRY_VERIFY(callback->isFinished());
        QCOMPARE(callback->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        callback->deleteLater();

        // One polling round later the row shows the account.
        rig.time.clock.advance(OltoIntegrationsManager::connectionPollSeconds);
        QTRY_VERIFY(rig.visible("disconnectButton_google"));
        QTRY_VERIFY(!rig.companion->oltoIntegrationsManager()->connectingProvider());
        QVERIFY(rig.visible("connectionStatus_Google Calendar"));
        QCOMPARE(rig.text("connectionStatus_Google Calendar"), QString("Connected"));
        QCOMPARE(rig.statusRequests(), 2);
        QTest::qWait(100);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QVERIFY(rig.window()->grabWindow().save(test::ViewTestHarness::artifactFolder() + "/panel-connections-window-connected.png"));

        // Disconnect: the proxy forgets the account and the row offers Connect again.
        pointer.click(rig.centreOf("disconnectButton_google"));
        QTRY_VERIFY(rig.visible("connectButton_google"));
        QVERIFY(rig.env.backend.connectedIntegrations().isEmpty());
        QCOMPARE(rig.text("connectTitle_google"), QString("Connect"));
        QVERIFY(rig.visible("connectionDescription_Google Calendar"));
        QCOMPARE(recordedOpens(m_record).size(), 1);

        // The Home pill goes home; back on the page, its close control dismisses the panel.
        pointer.click(rig.centreOf("connectionsHomeTab"));
        QTRY_COMPARE(rig.model()->panelPage(), CompanionPanelViewModel::PanelPage::Home);
        rig.model()->showPage(CompanionPanelViewModel::PanelPage::Connections);
        rig.time.clock.advance(0);
        QTRY_VERIFY(rig.visible("connectionsCloseButton"));
        QTRY_COMPARE(rig.window()->height(), 540);
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        pointer.click(rig.centreOf("connectionsCloseButton"));
        QTRY_COMPARE(dismiss.count(), 1);
    }
};

QTEST_MAIN(TestPanelConnectionsDesktop)
#include "tst_panelconnectionsdesktop.moc"
