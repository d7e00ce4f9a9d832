// The settings page's view model: the own keys on a fake secret store, and sign-out and account
// deletion with the real account manager against the local backend, through the panel root.
#include "app/AuthManager.h"
#include "app/Theme.h"
#include "app/UserAPIKeys.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelSettingsViewModel.h"
#include "support/CoroTest.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
const QString kService = "io.kelzo.olto.userapikeys";

// A signed-in user on the local backend, the account as the app wires it, and the panel root.
struct AccountRig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    AccountPresence account;
    std::unique_ptr<CompanionPanelViewModel> panel;

    bool start(bool signIn = true)
    {
        Theme::shared().setAnimationsEnabled(false);
        if (!env.isReady)
            return false;
        env.backend.auth().addUser("ada@example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QObject::connect(auth.get(), &AuthManager::currentUserChanged, &account,
                         [this] { account.assign(auth->isSignedIn(), auth->currentUserEmail()); });
        if (!QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000)))
            return false;
        if (signIn)
            test::runSync(auth->signIn("ada@example.com", "secret1"));
        panel = std::make_unique<CompanionPanelViewModel>(nullptr, &account, auth.get(), nullptr);
        panel->showPage(Page::Settings);
        return !signIn || auth->isSignedIn();
    }
    PanelSettingsViewModel *page() const { return qobject_cast<PanelSettingsViewModel *>(panel->pageViewModel()); }
};
} // namespace

class TestPanelSettingsViewModel : public QObject {
    Q_OBJECT
private slots:
    void saveEnabled_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("tab") << "\t" << false;
        QTest::newRow("spaces around a line break") << " \n " << true;
        QTest::newRow("key") << "sk" << true;
        QTest::newRow("key with spaces") << " sk " << true;
    }

    void saveEnabled()
    {
        QFETCH(QString, input);
        QFETCH(bool, canSave);
        PanelSettingsViewModel page(nullptr, {}, {});
        QSignalSpy changed(page.anthropicKey(), &PanelSettingsKeyRow::inputChanged);
        page.anthropicKey()->setInput("x");
        page.anthropicKey()->setInput(input);
        QCOMPARE(page.anthropicKey()->canSave(), canSave);
        QCOMPARE(PanelSettingsKeyRow::canSaveInput(input), canSave);
        QCOMPARE(changed.count(), input == "x" ? 1 : 2);
    }

    void saveStoresTrimmedAndReadsBack_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refusesWrites");
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("isSet");
        QTest::newRow("pasted with blanks and a line break")
            << " sk-ant-1 \n" << false << std::optional<QByteArray>("sk-ant-1") << true;
        QTest::newRow("only blanks and a line break") << " \n " << false << std::optional<QByteArray>() << false;
        QTest::newRow("store refuses the write") << "sk-ant-1" << true << std::optional<QByteArray>() << false;
    }

    void saveStoresTrimmedAndReadsBack()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refusesWrites);
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, isSet);
        test::FakeSecretStore store;
        store.install();
        PanelSettingsViewModel page(nullptr, {}, {});
        page.refreshKeyStatus();
        QVERIFY(!page.anthropicKey()->isSet());
        store.setRefusesWrites(refusesWrites);
        page.anthropicKey()->setInput(typed);
        page.saveAnthropicKey();
        QCOMPARE(store.stored(kService, "anthropic"), stored);
        QCOMPARE(page.anthropicKey()->input(), QString());
        QCOMPARE(page.anthropicKey()->isSet(), isSet);
        QVERIFY(!page.elevenLabsKey()->isSet());
        QCOMPARE(store.stored(kService, "elevenlabs"), std::nullopt);
    }

    void removeShowsWhatIsReallyStored()
    {
        test::FakeSecretStore store;
        store.install();
        store.write(kService, "anthropic", "sk-ant-1");
        store.write(kService, "elevenlabs", "el-1");
        PanelSettingsViewModel page(nullptr, {}, {});
        page.refreshKeyStatus();
        QVERIFY(page.anthropicKey()->isSet());
        QVERIFY(page.elevenLabsKey()->isSet());

        // A removal the keyring refuses leaves the key, and it is still sent: the row says so.
        store.setRefusesWrites(true);
        page.removeAnthropicKey();
        QVERIFY(page.anthropicKey()->isSet());
        QCOMPARE(loadUserAPIKey("anthropic"), std::optional<QString>("sk-ant-1"));

        store.setRefusesWrites(false);
        page.removeAnthropicKey();
        QVERIFY(!page.anthropicKey()->isSet());
        QCOMPARE(store.stored(kService, "anthropic"), std::nullopt);
        // The other key and its row are untouched.
        QVERIFY(page.elevenLabsKey()->isSet());
        QCOMPARE(store.stored(kService, "elevenlabs"), std::optional<QByteArray>("el-1"));

        page.removeElevenLabsKey();
        QVERIFY(!page.elevenLabsKey()->isSet());
        QCOMPARE(store.itemCount(), 0);
    }

    void flagsOnAppear_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("refusesReads");
        QTest::addColumn<bool>("isSet");
        QTest::newRow("no key") << std::optional<QByteArray>() << false << false;
        QTest::newRow("empty stored value") << std::optional<QByteArray>("") << false << false;
        QTest::newRow("key") << std::optional<QByteArray>("el-1") << false << true;
        QTest::newRow("locked keyring") << std::optional<QByteArray>("el-1") << true << false;
    }

    void flagsOnAppear()
    {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, refusesReads);
        QFETCH(bool, isSet);
        test::FakeSecretStore store;
        store.install();
        if (stored)
            store.write(kService, "elevenlabs", *stored);
        store.setRefusesReads(refusesReads);
        PanelSettingsViewModel page(nullptr, {}, {});
        QVERIFY(!page.elevenLabsKey()->isSet()); // read only when the page appears
        page.refreshKeyStatus();
        QCOMPARE(page.elevenLabsKey()->isSet(), isSet);
        QVERIFY(!page.anthropicKey()->isSet());
    }

    void exactTexts()
    {
        PanelSettingsViewModel page(nullptr, {}, {});
        QCOMPARE(PanelSettingsViewModel::apiKeysExplanation(),
                 QString("Your own Anthropic key powers Olto's AI and your ElevenLabs key its voice. While a key is set, "
                         "Olto uses it."));
        QCOMPARE(PanelSettingsViewModel::deleteWarning(),
                 QString("This permanently deletes your Olto account and its connected apps. It can't be undone. "
                         "Memory, skills, saved tasks and keys on this computer are not removed."));
        const PanelSettingsKeyRow *anthropic = page.anthropicKey();
        QCOMPARE(QStringList({anthropic->account(), anthropic->symbol(), anthropic->title(), anthropic->placeholder()}),
                 QStringList({"anthropic", "brain", "Anthropic API key", QString::fromUtf8("sk-ant-\u2026")}));
        const PanelSettingsKeyRow *voice = page.elevenLabsKey();
        QCOMPARE(QStringList({voice->account(), voice->symbol(), voice->title(), voice->placeholder()}),
                 QStringList({"elevenlabs", "waveform", "ElevenLabs API key", "your ElevenLabs key"}));
        QCOMPARE(page.deleteAccountTitle(), QString("Delete account"));
        page.deleteAccountTapped();
        QCOMPARE(page.deleteAccountTitle(), QString("Tap again to permanently delete"));
    }

    void navigation()
    {
        QList<Page> shown;
        int showcases = 0;
        PanelSettingsViewModel page(nullptr, [&](Page p) { shown << p; }, [&] { ++showcases; });
        page.back();
        page.openSkills();
        page.showCapabilities();
        QCOMPARE(shown, QList<Page>({Page::Home, Page::Skills}));
        QCOMPARE(showcases, 1);
    }

    void deletionEndsOnTheSignInView()
    {
        AccountRig rig;
        QVERIFY(rig.start());
        rig.env.backend.completeSignIn("google");
        rig.env.backend.completeSignIn("github");
        PanelSettingsViewModel *page = rig.page();
        QVERIFY(page);
        QVERIFY(page->hasAccountEmail());
        QCOMPARE(page->accountEmail(), QString("ada@example.com"));
        QVERIFY(!page->confirmingDelete());

        page->deleteAccountTapped();
        QVERIFY(page->confirmingDelete());
        QVERIFY(!page->isDeleting());
        QVERIFY(rig.env.backend.auth().hasUser("ada@example.com"));

        page->deleteAccountTapped();
        QVERIFY(page->isDeleting());
        // A further tap while the request runs starts nothing more.
        page->deleteAccountTapped();
        QTRY_VERIFY(rig.panel->showsAuthView());
        QVERIFY(!rig.auth->isSignedIn());
        QVERIFY(!rig.env.backend.auth().hasUser("ada@example.com"));
        QCOMPARE(rig.env.backend.http().requestsTo("/delete-account").size(), 1);
        // The backend keeps nothing of the deleted account's connected apps.
        QCOMPARE(rig.env.backend.connectedIntegrations(), QJsonArray());
        if (QPointer<PanelSettingsViewModel> still = rig.page()) {
            QVERIFY(!still->isDeleting());
            QVERIFY(!still->confirmingDelete());
        }
        QVERIFY(!rig.auth->hasErrorMessage());
    }

    void failedDeletionReturnsToIdleWithTheAccountsMessage()
    {
        AccountRig rig;
        QVERIFY(rig.start());
        rig.env.backend.completeSignIn("google");
        rig.env.backend.auth().setDeleteAccountStatus(500);
        PanelSettingsViewModel *page = rig.page();
        QSignalSpy errors(page, &PanelSettingsViewModel::errorMessageChanged);
        page->deleteAccountTapped();
        page->deleteAccountTapped();
        QVERIFY(page->isDeleting());
        QTRY_VERIFY(!page->isDeleting());
        QVERIFY(!page->confirmingDelete());
        QCOMPARE(page->deleteAccountTitle(), QString("Delete account"));
        QVERIFY(page->hasErrorMessage());
        QCOMPARE(page->errorMessage(), QString("Couldn't delete your account. Please try again."));
        QVERIFY(errors.count() >= 1);
        QVERIFY(rig.auth->isSignedIn());
        QVERIFY(!rig.panel->showsAuthView());
        QCOMPARE(rig.env.backend.connectedIntegrations().size(), 1);

        // The message stays when the page is shown again, until the account clears it.
        rig.panel->showPage(Page::Home);
        rig.panel->showPage(Page::Settings);
        QCOMPARE(rig.page()->errorMessage(), QString("Couldn't delete your account. Please try again."));
    }

    void deletionWithoutASession()
    {
        AccountRig rig;
        QVERIFY(rig.start(false));
        PanelSettingsViewModel page(rig.auth.get(), {}, {});
        QVERIFY(!page.hasAccountEmail());
        page.deleteAccountTapped();
        page.deleteAccountTapped();
        QTRY_VERIFY(!page.isDeleting());
        QVERIFY(!page.confirmingDelete());
        QCOMPARE(page.errorMessage(), QString("You're not signed in."));
        QCOMPARE(rig.env.backend.http().requestsTo("/delete-account").size(), 0);
    }

    void leavingDropsTheConfirmation()
    {
        AccountRig rig;
        QVERIFY(rig.start());
        rig.page()->deleteAccountTapped();
        QVERIFY(rig.page()->confirmingDelete());
        rig.panel->showPage(Page::Home);
        rig.panel->showPage(Page::Settings);
        QVERIFY(!rig.page()->confirmingDelete());
        QCOMPARE(rig.page()->deleteAccountTitle(), QString("Delete account"));
        // One tap on the new page only asks again.
        rig.page()->deleteAccountTapped();
        QVERIFY(rig.page()->confirmingDelete());
        QVERIFY(!rig.page()->isDeleting());
    }

    void leavingWhileDeletingIsSafe()
    {
        AccountRig rig;
        QVERIFY(rig.start());
        QPointer<PanelSettingsViewModel> page = rig.page();
        page->deleteAccountTapped();
        page->deleteAccountTapped();
        QVERIFY(page->isDeleting());
        rig.panel->showPage(Page::Home);
        QTRY_VERIFY(!page);
        // The deletion runs on without the page and still signs the user out.
        QTRY_VERIFY(!rig.auth->isSignedIn());
        QVERIFY(rig.panel->showsAuthView());
        QVERIFY(!rig.env.backend.auth().hasUser("ada@example.com"));
    }

    void signOut()
    {
        AccountRig rig;
        QVERIFY(rig.start());
        // A failed sign-out leaves the user in and shows the account's own words.
        rig.env.backend.auth().setLogoutStatus(500);
        rig.page()->signOut();
        QTRY_VERIFY(rig.page()->hasErrorMessage());
        QVERIFY(rig.auth->isSignedIn());
        QCOMPARE(rig.page()->errorMessage(), rig.auth->errorMessageText());
        QVERIFY(!rig.page()->errorMessage().isEmpty());

        rig.env.backend.auth().setLogoutStatus(0);
        rig.page()->signOut();
        QTRY_VERIFY(rig.panel->showsAuthView());
        QVERIFY(!rig.auth->isSignedIn());
        QCOMPARE(rig.env.backend.auth().activeSessionCount("ada@example.com"), 0);
    }
};

QTEST_MAIN(TestPanelSettingsViewModel)
#include "tst_panelsettingsviewmodel.moc"
