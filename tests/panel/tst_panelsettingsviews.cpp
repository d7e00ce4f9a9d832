// olto-test: desktop
// The settings page in a window: the key rows on a fake secret store, the account section with a
// signed-in user of the local backend, and its screenshots.
#include "app/AuthManager.h"
#include "app/Theme.h"
#include "panel/PanelQmlModule.h"
#include "panel/PanelSettingsViewModel.h"
#include "support/CoroTest.h"
#include "support/FakeCommandContainment.h"
#include "support/HostedAuthTestEnvironment.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>

using namespace olto;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
const QString kService = "io.kelzo.olto.userapikeys";

struct ViewRig {
    test::HostedAuthTestEnvironment env;
    std::unique_ptr<HostedAuthClient> client;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<PanelSettingsViewModel> page;
    QList<Page> shownPages;
    int showcases = 0;
    test::ViewTestHarness harness{[](QQmlEngine &engine) { registerPanelQmlModule(&engine); }};

    bool start()
    {
        if (!env.isReady)
            return false;
        env.backend.auth().addUser("ada.lovelace.with.a.long.address@analytical-engine.example.com", "secret1");
        client = env.makeClient();
        auth = std::make_unique<AuthManager>(*client);
        QTest::qWaitFor([this] { return auth->hasRestoredSession(); }, test::realTimeBound(5000));
        test::runSync(auth->signIn("ada.lovelace.with.a.long.address@analytical-engine.example.com", "secret1"));
        page = std::make_unique<PanelSettingsViewModel>(auth.get(), [this](Page p) { shownPages << p; },
                                                        [this] { ++showcases; });
        return harness.load(QUrl("qrc:/Olto/Panel/PanelSettingsContent.qml"), {{"model", QVariant::fromValue(page.get())}});
    }

    bool visible(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        return item && item->isVisible();
    }
    QString text(const QString &name)
    {
        QQuickItem *item = harness.find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // The account section sits under the keys: scroll the page to its end.
    void scrollToEnd()
    {
        harness.settle(20);
        QQuickItem *scroll = harness.find("settingsScroll");
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        harness.settle(20);
    }
    void shoot(const QString &name)
    {
        harness.settle(150);
        QVERIFY(!harness.savePng(name).isEmpty());
    }
};
} // namespace

class TestPanelSettingsViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Theme::shared().setAnimationsEnabled(false); }

    void noKeyThenOneKeySet()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QCOMPARE(r.harness.root()->width(), 720.0);
        QCOMPARE(r.harness.root()->height(), 540.0);
        // Everything fits: no scroll bar.
        QVERIFY(!r.visible("settingsScrollBar"));
        QCOMPARE(r.text("apiKeysHeading"), QString("USE YOUR OWN API KEYS"));
        QCOMPARE(r.text("apiKeysExplanation"), PanelSettingsViewModel::apiKeysExplanation());
        for (const QString &account : {QString("anthropic"), QString("elevenlabs")}) {
            QQuickItem *field = r.harness.find(account + "KeyField");
            QVERIFY(field && field->isVisible());
            QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
            QVERIFY(field->width() <= 260 + 16);
            QVERIFY(!r.harness.find(account + "SaveButton")->isEnabled());
            QVERIFY(!r.visible(account + "RemoveButton"));
        }
        QCOMPARE(r.harness.find("anthropicKeyField")->property("placeholderText").toString(),
                 QString::fromUtf8("sk-ant-\u2026"));
        r.shoot("panel-settings-no-key");

        // Spaces keep Save disabled; Return in the field stores nothing.
        QVERIFY(r.harness.typeText("anthropicKeyField", "  "));
        QVERIFY(!r.harness.find("anthropicSaveButton")->isEnabled());
        QVERIFY(r.harness.typeText("anthropicKeyField", "sk-ant-test\n"));
        QCOMPARE(r.page->anthropicKey()->input(), QString("  sk-ant-test"));
        QCOMPARE(r.env.secrets.stored(kService, "anthropic"), std::nullopt);
        QVERIFY(r.harness.find("anthropicSaveButton")->isEnabled());
        r.shoot("panel-settings-typing");

        QVERIFY(r.harness.click("anthropicSaveButton"));
        QCOMPARE(r.env.secrets.stored(kService, "anthropic"), std::optional<QByteArray>("sk-ant-test"));
        r.harness.settle(20);
        QVERIFY(r.visible("anthropicKeyStatus"));
        QVERIFY(r.visible("anthropicRemoveButton"));
        QVERIFY(!r.visible("anthropicKeyField"));
        QCOMPARE(r.harness.find("anthropicKeyIcon")->property("color").value<QColor>(), Theme::shared().green());
        QVERIFY(r.visible("elevenlabsKeyField"));
        r.shoot("panel-settings-key-set");

        // Remove brings the field back, empty.
        QVERIFY(r.harness.click("anthropicRemoveButton"));
        r.harness.settle(20);
        QVERIFY(r.visible("anthropicKeyField"));
        QCOMPARE(r.text("anthropicKeyField"), QString());
        QCOMPARE(r.env.secrets.stored(kService, "anthropic"), std::nullopt);
    }

    // The scroll bar shows only while there is something to scroll, and ends above the rounded
    // bottom corner, inside the body.
    void scrollBarOnlyWhenSomethingScrolls()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QQuickItem *scroll = r.harness.find("settingsScroll");
        QVERIFY(scroll->property("contentHeight").toReal() <= scroll->height());
        QVERIFY(!r.visible("settingsScrollBar"));

        r.harness.root()->setHeight(400);
        r.harness.window()->resize(720, 400);
        r.harness.settle(50);
        QVERIFY(scroll->property("contentHeight").toReal() > scroll->height());
        QVERIFY(r.visible("settingsScrollBar"));
        r.scrollToEnd();
        QQuickItem *handleItem = r.harness.find("settingsScrollBar")->property("contentItem").value<QQuickItem *>();
        QVERIFY(handleItem);
        const QRectF handle = handleItem->mapRectToItem(scroll, handleItem->boundingRect());
        r.shoot("panel-settings-short-scrolled");
        QVERIFY2(handle.height() > 0 && handle.bottom() <= scroll->height() - 20,
                 qPrintable(QStringLiteral("handle ends at %1 of %2").arg(handle.bottom()).arg(scroll->height())));
    }

    void exactTexts()
    {
        ViewRig r;
        r.env.secrets.write(kService, "elevenlabs", "el-1");
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        r.page->deleteAccountTapped();
        r.harness.settle(20);
        const QStringList texts = r.harness.shownTexts();
        const QStringList expected = {
            "Home", "Settings", "Skills", "Reusable instructions that shape Olto and its agents", "What can Olto do?",
            "Olto shows and talks you through what it can do", "USE YOUR OWN API KEYS",
            "Your own Anthropic key powers Olto's AI and your ElevenLabs key its voice. While a key is set, Olto uses it.",
            "Anthropic API key", "Save", "ElevenLabs API key", "Your key is set", "Remove", "ACCOUNT",
            r.auth->currentUserEmail(), "Sign out", "Tap again to permanently delete",
            "This permanently deletes your Olto account and its connected apps. It can't be undone. Memory, skills, "
            "saved tasks and keys on this computer are not removed."};
        for (const QString &text : expected)
            QVERIFY2(texts.contains(text), qPrintable(text));
        QVERIFY(!r.visible("elevenlabsKeyField"));
    }

    // Where the agent's commands cannot run contained, the page says so, and why.
    void containmentOff()
    {
        test::FakeCommandContainment off;
        off.reason = "bubblewrap is not installed";
        CommandContainment::setShared(&off);
        const auto restore = qScopeGuard([] { CommandContainment::setShared(nullptr); });
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QVERIFY(r.visible("containmentOffText"));
        QCOMPARE(r.text("containmentOffText"),
                 "Agent commands can't run contained here (bubblewrap is not installed), so Olto asks before each one.");
        r.shoot("settings-containment-off");

        CommandContainment::setShared(nullptr);
        ViewRig on;
        test::FakeCommandContainment available;
        CommandContainment::setShared(&available);
        QVERIFY2(on.start(), qPrintable(on.harness.errors()));
        QVERIFY(!on.visible("containmentOffText"));
    }

    void navigationRows()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        QVERIFY(r.harness.click("settingsSkillsRow"));
        QVERIFY(r.harness.click("settingsCapabilitiesRow"));
        QVERIFY(r.harness.click("settingsHomeTab"));
        QVERIFY(r.harness.click("settingsTab"));
        QCOMPARE(r.shownPages, QList<Page>({Page::Skills, Page::Home}));
        QCOMPARE(r.showcases, 1);
    }

    void deletionStates()
    {
        ViewRig r;
        QVERIFY2(r.start(), qPrintable(r.harness.errors()));
        r.scrollToEnd();
        QVERIFY(r.visible("accountEmailRow"));
        QCOMPARE(r.text("accountEmail"), r.auth->currentUserEmail());
        QCOMPARE(r.text("deleteAccountText"), QString("Delete account"));
        QVERIFY(!r.visible("deleteWarning"));
        QVERIFY(!r.visible("accountErrorText"));

        QVERIFY(r.harness.click("deleteAccountButton"));
        r.scrollToEnd();
        QCOMPARE(r.text("deleteAccountText"), QString("Tap again to permanently delete"));
        QVERIFY(r.visible("deleteWarning"));
        QCOMPARE(r.text("deleteWarning"), PanelSettingsViewModel::deleteWarning());
        r.shoot("panel-settings-confirming");

        r.env.backend.auth().holdDeleteAccount();
        QVERIFY(r.harness.click("deleteAccountButton"));
        QVERIFY(r.page->isDeleting());
        QVERIFY(!r.harness.find("deleteAccountButton")->isEnabled());
        QVERIFY(r.visible("deleteSpinner"));
        QVERIFY(r.visible("signOutButton"));
        QVERIFY(r.harness.find("signOutButton")->isEnabled());
        r.shoot("panel-settings-deleting");

        // The server refuses: back to idle with the account's message.
        r.env.backend.auth().setDeleteAccountStatus(500);
        r.env.backend.auth().releaseDeleteAccount();
        QTRY_VERIFY(!r.page->isDeleting());
        r.scrollToEnd();
        QVERIFY(r.harness.find("deleteAccountButton")->isEnabled());
        QCOMPARE(r.text("deleteAccountText"), QString("Delete account"));
        QVERIFY(!r.visible("deleteWarning"));
        QVERIFY(!r.visible("deleteSpinner"));
        QVERIFY(r.visible("accountErrorText"));
        QCOMPARE(r.text("accountErrorText"), QString("Couldn't delete your account. Please try again."));
        r.shoot("panel-settings-error");
    }
};

QTEST_MAIN(TestPanelSettingsViews)
#include "tst_panelsettingsviews.moc"
