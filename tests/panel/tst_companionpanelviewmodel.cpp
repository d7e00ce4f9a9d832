#include "agent/OltoAgentManager.h"
#include "app/AuthManager.h"
#include "app/OltoAuthViewModel.h"
#include "app/Theme.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelPageRegistry.h"
#include "support/DrivenCompanion.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using Page = CompanionPanelViewModel::PanelPage;
using Content = CompanionPanelViewModel::Content;

namespace {
// A companion whose permissions and improved text the test sets.
class PanelCompanion : public test::DrivenCompanion {
public:
    using CompanionManager::setCurrentImprovedText;
    bool allPermissionsGranted() const override { return m_granted; }
    void setGranted(bool granted)
    {
        m_granted = granted;
        emit permissionsChanged();
    }

private:
    bool m_granted = false;
};

// The panel's services on a temporary home with a manual clock, animations off.
struct Rig {
    test::TemporaryHome home;
    ScopedManualScheduler clock;
    PanelCompanion companion;
    AccountPresence account;
    SpotifyNowPlayingManager spotify;
    CompanionPanelViewModel panel{&companion, &account, nullptr, &spotify};
    QSignalSpy resizes{&AppBus::shared(), &AppBus::oltoPanelResize};

    Rig() { Theme::shared().setAnimationsEnabled(false); }
    OltoAgentManager &agent() { return *companion.oltoAgentManager(); }
    void signIn() { account.assign(true, "ada@example.com"); }
};
} // namespace

class TestCompanionPanelViewModel : public QObject {
    Q_OBJECT
private slots:
    void signInFormStartsEmptyEachTimeItAppears()
    {
        // One view model lives for the whole panel: what the last user typed (and the mode)
        // must not be there when the form shows again after a sign-out.
        test::HostedAuthTestEnvironment env;
        QVERIFY(env.isReady);
        auto client = env.makeClient();
        AuthManager manager(*client);
        AccountPresence account;
        CompanionPanelViewModel panel(nullptr, &account, &manager, nullptr);
        auto *form = qobject_cast<OltoAuthViewModel *>(panel.authViewModel());
        QVERIFY(form);
        form->setEmailInput("ada@example.com");
        form->setPasswordInput("secret1");
        form->toggleMode();

        account.assign(true, "ada@example.com");
        QVERIFY(!panel.showsAuthView());
        // While signed in, a refresh that assigns the user again changes nothing of the form.
        account.assign(true, "ada@example.com");
        QCOMPARE(form->emailInput(), QString("ada@example.com"));

        account.assign(false);
        QVERIFY(panel.showsAuthView());
        QCOMPARE(form->emailInput(), QString());
        QCOMPARE(form->passwordInput(), QString());
        QVERIFY(!form->isSignUpMode());
    }

    void whatShows_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVariant>("improvedText");
        QTest::addColumn<Content>("content");
        QTest::newRow("no user, a text waits") << false << QVariant("better") << Content::SignIn;
        QTest::newRow("user, empty text waits") << true << QVariant("") << Content::ImprovedTextBanner;
        QTest::newRow("user, a text waits") << true << QVariant("better") << Content::ImprovedTextBanner;
        QTest::newRow("user, no text") << true << QVariant() << Content::Page;
        QTest::newRow("no user, no text") << false << QVariant() << Content::SignIn;
    }
    void whatShows()
    {
        QFETCH(bool, signedIn);
        QFETCH(QVariant, improvedText);
        QFETCH(Content, content);
        Rig rig;
        if (signedIn)
            rig.signIn();
        rig.companion.setCurrentImprovedText(improvedText.isValid() ? std::optional(improvedText.toString())
                                                                    : std::nullopt);
        QCOMPARE(rig.panel.content(), content);
        QCOMPARE(rig.panel.showsAuthView(), content == Content::SignIn);
    }

    void homeIsWideOnlyWhenOnboardedAndGranted_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("granted");
        QTest::newRow("neither") << false << false;
        QTest::newRow("onboarded only") << true << false;
        QTest::newRow("granted only") << false << true;
        QTest::newRow("both") << true << true;
    }
    void homeIsWideOnlyWhenOnboardedAndGranted()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, granted);
        Rig rig;
        QCOMPARE(rig.panel.homeWidth(), 460.0);
        // Either input changing afterwards re-reads both.
        UserDefaults::standard().setValue("hasCompletedOnboarding", onboarded);
        rig.companion.setGranted(granted);
        QCOMPARE(rig.panel.homeIsWide(), onboarded && granted);
        QCOMPARE(rig.panel.homeWidth(), onboarded && granted ? 720.0 : 460.0);
        if (onboarded && granted) {
            rig.companion.setGranted(false); // a permission revoked: compact again
            QCOMPARE(rig.panel.homeWidth(), 460.0);
        }
    }

    void showPageOnTheCurrentPagePostsNothing()
    {
        Rig rig;
        rig.signIn();
        rig.resizes.clear();
        QSignalSpy pageChanges(&rig.panel, &CompanionPanelViewModel::panelPageChanged);
        rig.panel.showPage(Page::Home);
        QCOMPARE(rig.resizes.count(), 0);
        QCOMPARE(pageChanges.count(), 0);
        rig.panel.showPage(Page::Settings);
        QCOMPARE(rig.resizes.count(), 1);
        QCOMPARE(rig.panel.panelPage(), Page::Settings);
        rig.panel.showPage(Page::Settings);
        QCOMPARE(rig.resizes.count(), 1);
    }

    void followsTheAgent_data()
    {
        QTest::addColumn<Page>("startPage");
        QTest::addColumn<bool>("startRunning");
        QTest::addColumn<bool>("running");
        QTest::addColumn<Page>("endPage");
        QTest::addColumn<int>("posts");
        QTest::newRow("starts on memory") << Page::Memory << false << true << Page::AgentTask << 1;
        QTest::newRow("ends on the task page") << Page::AgentTask << true << false << Page::Home << 1;
        QTest::newRow("ends on settings") << Page::Settings << true << false << Page::Settings << 0;
    }
    void followsTheAgent()
    {
        QFETCH(Page, startPage);
        QFETCH(bool, startRunning);
        QFETCH(bool, running);
        QFETCH(Page, endPage);
        QFETCH(int, posts);
        Rig rig;
        rig.signIn();
        rig.agent().setIsRunningAgentTask(startRunning);
        rig.panel.showPage(startPage);
        rig.resizes.clear();
        rig.agent().setIsRunningAgentTask(running);
        QCOMPARE(rig.panel.panelPage(), endPage);
        QCOMPARE(rig.resizes.count(), posts);
    }

    // A task that starts under the banner or the sign-in form must still bring its Allow and
    // Deny within reach once the page shows again; one that ended must not leave its page.
    void flagChangesUnderCoverWaitThenSync_data()
    {
        QTest::addColumn<bool>("underBanner");
        QTest::newRow("banner") << true;
        QTest::newRow("sign-in form") << false;
    }
    void flagChangesUnderCoverWaitThenSync()
    {
        QFETCH(bool, underBanner);
        Rig rig;
        rig.signIn();
        auto cover = [&] {
            if (underBanner)
                rig.companion.setCurrentImprovedText(QString());
            else
                rig.account.assign(false);
        };
        auto uncover = [&] {
            if (underBanner)
                rig.companion.dismissImprovedText();
            else
                rig.signIn();
        };
        cover();
        rig.agent().setIsRunningAgentTask(true);
        QCOMPARE(rig.panel.panelPage(), Page::Home);
        uncover();
        QCOMPARE(rig.panel.content(), Content::Page);
        QCOMPARE(rig.panel.panelPage(), Page::AgentTask);

        cover();
        rig.agent().setIsRunningAgentTask(false);
        QCOMPARE(rig.panel.panelPage(), Page::AgentTask);
        uncover();
        QCOMPARE(rig.panel.panelPage(), Page::Home);

        // Nothing running and another page: that page stays.
        rig.panel.showPage(Page::Connections);
        cover();
        uncover();
        QCOMPARE(rig.panel.panelPage(), Page::Connections);
    }

    void revealStartsHiddenThenSpringsOnTheNextTurn()
    {
        Rig rig;
        rig.signIn();
        OltoSessionState session;
        QVERIFY(!rig.spotify.isPolling());
        AppBus::shared().postPanelAnimateIn();
        QVERIFY(rig.spotify.isPolling());
        QVERIFY(!rig.panel.isRevealed());
        QCOMPARE(rig.panel.revealProgress(), 0.0);
        rig.clock.clock.advance(0);
        QVERIFY(rig.panel.isRevealed());
        QCOMPARE(rig.panel.revealProgress(), 1.0);

        // A second reveal (first show's appear plus the notification) restarts from hidden.
        AppBus::shared().postPanelAnimateIn();
        QVERIFY(!rig.panel.isRevealed());
        QCOMPARE(rig.panel.revealProgress(), 0.0);
        AppBus::shared().postPanelAnimateIn();
        rig.clock.clock.advance(0);
        QVERIFY(rig.panel.isRevealed());

        // A hide before the deferred step wins.
        AppBus::shared().postPanelAnimateIn();
        AppBus::shared().postPanelAnimateOut();
        rig.clock.clock.advance(0);
        QVERIFY(!rig.panel.isRevealed());
        QVERIFY(!rig.spotify.isPolling());
    }

    void hideAndShowKeepsThePage()
    {
        Rig rig;
        rig.signIn();
        rig.panel.showPage(Page::Connections);
        AppBus::shared().postPanelAnimateOut();
        AppBus::shared().postPanelAnimateIn();
        rig.clock.clock.advance(0);
        QCOMPARE(rig.panel.panelPage(), Page::Connections);
    }

    void pageViewModelIsMadeOnEntryAndDroppedOnExit()
    {
        Rig rig;
        rig.signIn();
        // A page with a view model of its own, as the page issues plug theirs in.
        int made = 0;
        rig.panel.setPageRegistry([&made](Page page) {
            PanelPageEntry entry = panelPageEntry(page);
            if (page == Page::Settings)
                entry.makeViewModel = [&made](const PanelPageContext &context, QObject *parent) {
                    ++made;
                    auto *model = new QObject(parent);
                    // Its navigation closure reaches the root.
                    model->setProperty("canNavigate", bool(context.showPage));
                    return model;
                };
            return entry;
        });
        rig.panel.showPage(Page::Settings);
        QCOMPARE(made, 1);
        QPointer<QObject> first = rig.panel.pageViewModel();
        QVERIFY(first);
        QVERIFY(first->property("canNavigate").toBool());
        rig.panel.showPage(Page::Home);
        QCOMPARE(rig.panel.pageViewModel(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(rig.panel.pageView(), QUrl("qrc:/Olto/Panel/PanelHomeView.qml"));
        rig.panel.showPage(Page::Settings);
        QCOMPARE(made, 2);
        QVERIFY(rig.panel.pageViewModel());
    }

    void resumableSummaryIsReadAtEachReveal()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        Theme::shared().setAnimationsEnabled(false);
        OltoSessionState session;
        CompanionEnvironment environment;
        environment.sessionState = &session;
        CompanionManager companion(nullptr, std::move(environment));
        AccountPresence account;
        CompanionPanelViewModel panel(&companion, &account, nullptr, nullptr);
        panel.animateIn();
        QVERIFY(!panel.hasResumableActivity());
        session.save("Drafting the quarterly report");
        QVERIFY(!panel.hasResumableActivity()); // read at reveals only
        panel.animateIn();
        QCOMPARE(panel.resumableActivitySummary(), QString("Drafting the quarterly report"));
        panel.animateOut();
        QVERIFY(panel.hasResumableActivity()); // never cleared on hide
    }
};

QTEST_MAIN(TestCompanionPanelViewModel)
#include "tst_companionpanelviewmodel.moc"
