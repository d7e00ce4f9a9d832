// olto-test: desktop timeout=240
// The settings page in the real panel window, reached from the wide home's gear and driven by XTest
// as a person would: a key typed into
// the password field and saved lands in the session's Secret Service and goes out with the next
// "/chat"; Remove takes it away again; the Skills row leads to the skills page, where a skill made
// there reaches the prompt; two taps on Delete account end on the sign-in view. The companion,
// the account and the secret store are the real ones, against the local backend.
#include "app/AuthManager.h"
#include "app/OltoAuthLocalStorage.h"
#include "app/Theme.h"
#include "app/UserAPIKeys.h"
#include "companion/CompanionManager.h"
#include "core/UserDefaults.h"
#include "knowledge/OltoSkillStore.h"
#include "localbackend/LocalBackend.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "panel/PanelSettingsViewModel.h"
#include "platform/SecretStore.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/QtPanelDesktop.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtMath>

#include <cstdlib>

#include <X11/keysym.h>

using namespace olto;
using Page = CompanionPanelViewModel::PanelPage;

namespace {
const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("correct-horse");
const QString kKey = QStringLiteral("sk-ant-e2e-key-42");

class GrantedCompanion : public CompanionManager {
public:
    using CompanionManager::CompanionManager;
    bool allPermissionsGranted() const override { return true; }
};

// What the session's Secret Service holds for the key, asked by another program.
QString keyringLookup(const QString &account)
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {"lookup", "service", "io.kelzo.olto.userapikeys", "account", account});
    lookup.waitForFinished(test::realTimeBound(10000));
    return QString::fromUtf8(lookup.readAllStandardOutput());
}
} // namespace

class TestSettingsPageDesktop : public QObject {
    Q_OBJECT

    test::TemporaryHome m_home;
    localbackend::LocalBackend m_backend;
    test::XTestPointer m_pointer;
    test::XTestKeyboard m_keyboard;
    std::unique_ptr<HostedAuthClient> m_client;
    std::unique_ptr<AuthManager> m_auth;
    AccountPresence m_account;
    std::unique_ptr<GrantedCompanion> m_companion;
    QtPanelDesktop *m_desktop = nullptr;
    std::unique_ptr<MenuBarPanelManager> m_manager;

    QQuickView *window() const { return m_desktop->panelWindow(); }
    CompanionPanelViewModel *panel() const
    {
        QQuickItem *root = window() ? window()->rootObject() : nullptr;
        return root ? qobject_cast<CompanionPanelViewModel *>(root->property("model").value<QObject *>()) : nullptr;
    }
    // The first item of that name in the visual tree (delegates included).
    static QQuickItem *find(QQuickItem *from, const QString &name)
    {
        if (!from || from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &name) const { return window() ? find(window()->rootObject(), name) : nullptr; }
    // A real click at the centre of the named control.
    bool click(const QString &name)
    {
        QQuickItem *control = nullptr;
        QPointF centre;
        // A page that has just come in may still wait for the window to grow to it: a click
        // below the window's old edge would reach whatever lies beneath.
        if (!QTest::qWaitFor([&] {
                if (!(control = item(name)) || !control->isVisible() || !control->isEnabled())
                    return false;
                centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
                return QRectF(QPointF(), window()->size()).contains(centre);
            }, test::realTimeBound(5000)))
            return false;
        m_pointer.click(window()->mapToGlobal(centre.toPoint()));
        return true;
    }
    // The window is where its content puts it: the same place and size over frames in a row.
    bool waitUntilSettled()
    {
        QRect last;
        int sameFrames = 0;
        return QTest::qWaitFor([&] {
            if (!test::ViewTestHarness::waitForFrame(window()))
                return false;
            const QRect now = window()->geometry();
            sameFrames = now == last ? sameFrames + 1 : 0;
            last = now;
            return sameFrames >= 2;
        }, test::realTimeBound(10000));
    }
    // A real click into the named text field, waiting until the keyboard reaches it: the window
    // system passes the keyboard to the panel as the machine lets it, and keys typed before that
    // went elsewhere.
    bool clickToType(const QString &name)
    {
        if (!click(name))
            return false;
        return QTest::qWaitFor([&] {
            QQuickItem *field = item(name);
            QQuickItem *focus = window() ? window()->activeFocusItem() : nullptr;
            return field && focus && window()->isActive() && (focus == field || field->isAncestorOf(focus));
        }, test::realTimeBound(5000));
    }
    // Whether the named field's text cursor is drawn in the window, in the field's text colour.
    // It blinks: frames are taken over more than one blink.
    bool showsTextCursor(const QString &name)
    {
        QQuickItem *field = item(name);
        if (!field)
            return false;
        const QColor ink = field->property("color").value<QColor>();
        return QTest::qWaitFor([&] {
            const QImage frame = window()->grabWindow();
            // Where the cursor stands in this frame: the page may still be sliding in.
            const qreal scale = window()->devicePixelRatio();
            const QRectF inScene = field->mapRectToScene(field->property("cursorRectangle").toRectF());
            const QRect column(qFloor(inScene.left() * scale), qCeil(inScene.top() * scale), 2, qFloor(inScene.height() * scale));
            int inked = 0;
            for (int y = column.top(); y <= column.bottom(); ++y)
                for (int x = column.left(); x <= column.right(); ++x) {
                    const QColor c = frame.pixelColor(x, y);
                    if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 60) {
                        ++inked;
                        break;
                    }
                }
            return column.height() > 4 && inked >= column.height() * 3 / 4;
        }, test::realTimeBound(3000));
    }
    // Lower-case letters, digits, '-' and spaces, key by key.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            const unsigned long keysym = c == QLatin1Char(' ') ? XK_space : c == QLatin1Char('-') ? XK_minus : c.unicode();
            m_keyboard.key(keysym, true);
            m_keyboard.key(keysym, false);
        }
        // Every key has reached the field with the keyboard before anything moves it elsewhere.
        QVERIFY(QTest::qWaitFor([&] {
            QQuickItem *field = window()->activeFocusItem();
            return field && field->property("text").toString().endsWith(text);
        }, test::realTimeBound(5000)));
    }
    void scrollToEnd(const QString &flickable)
    {
        QQuickItem *scroll = item(flickable);
        QVERIFY(scroll);
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        QVERIFY(test::ViewTestHarness::waitForFrame(window()));
    }
    void shoot(const QString &name)
    {
        QVERIFY(test::ViewTestHarness::waitForFrame(window()));
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QVERIFY(window()->grabWindow().save(test::ViewTestHarness::artifactFolder() + "/" + name + ".png"));
    }
    QList<localbackend::HttpRequest> chats() { return m_backend.http().requestsTo(QStringLiteral("/chat")); }
    // A spoken request as the chord delivers it, and the "/chat" it sends.
    localbackend::HttpRequest ask()
    {
        if (!QTest::qWaitFor([&] { return m_companion->voiceState() == CompanionVoiceState::Idle; }, test::realTimeBound(20000)))
            return {};
        const qsizetype before = chats().size();
        m_companion->handleUserRequest(QStringLiteral("please tell me what is on my screen right now"));
        if (!QTest::qWaitFor([&] { return chats().size() > before; }, test::realTimeBound(30000)))
            return {};
        return chats().last();
    }
    // From wherever the panel is: its Home pill (the settings page has one) or the panel's own
    // navigation back home, then a real click on the wide home's gear.
    void openSettings()
    {
        if (panel()->panelPage() == Page::Settings)
            QVERIFY(click("settingsHomeTab"));
        else if (panel()->panelPage() != Page::Home)
            panel()->showPage(Page::Home);
        QTRY_COMPARE(panel()->panelPage(), Page::Home);
        QVERIFY(panel()->homeIsWide());
        QTRY_VERIFY(panel()->isRevealed());
        QTRY_VERIFY(item("wideSettingsButton"));
        QVERIFY(waitUntilSettled()); // where the home puts it
        QVERIFY(click("wideSettingsButton"));
        QTRY_COMPARE(panel()->panelPage(), Page::Settings);
        QTRY_VERIFY(item("panelSettingsContent"));
        QVERIFY(waitUntilSettled());
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        Theme::shared().setAnimationsEnabled(false);
        QVERIFY(m_pointer.open());
        QVERIFY(m_keyboard.open());
        QVERIFY(m_backend.start());
        m_backend.auth().addUser(kEmail, kPassword);
        m_home.setInfo(m_backend.infoIni());
        // The session's keyring outlives this test: start without a key of an earlier run.
        saveUserAPIKey(QStringLiteral("anthropic"), std::nullopt);
        QCOMPARE(keyringLookup(QStringLiteral("anthropic")), QString());

        m_client = std::make_unique<HostedAuthClient>(HostedAuthClient::optionsFromBundle(),
                                                      std::make_unique<OltoAuthLocalStorage>());
        m_auth = std::make_unique<AuthManager>(*m_client);
        QVERIFY(QTest::qWaitFor([&] { return m_auth->hasRestoredSession(); }, test::realTimeBound(10000)));
        test::runSync(m_auth->signIn(kEmail, kPassword));
        QVERIFY(m_auth->isSignedIn());
        AuthManager *auth = m_auth.get();
        connect(auth, &AuthManager::currentUserChanged, &m_account,
                [this, auth] { m_account.assign(auth->isSignedIn(), auth->currentUserEmail()); });
        m_account.assign(true, kEmail);

        // Onboarded with every permission granted: the panel opens on the wide home.
        UserDefaults::standard().setValue(QStringLiteral("hasCompletedOnboarding"), true);
        m_companion = std::make_unique<GrantedCompanion>(auth);
        m_companion->start();
        auto desktop = std::make_unique<QtPanelDesktop>(m_companion.get(), &m_account, auth);
        m_desktop = desktop.get();
        m_manager = std::make_unique<MenuBarPanelManager>(m_companion.get(), &m_account, std::move(desktop));
        m_manager->showPanel();
        QTRY_VERIFY(window() && window()->isExposed());
        QTRY_VERIFY(panel());
        openSettings();
    }

    void cleanupTestCase()
    {
        if (!m_auth)
            return;
        saveUserAPIKey(QStringLiteral("anthropic"), std::nullopt);
        m_manager.reset();
        m_companion.reset();
    }

    void ownKeyIsStoredSentAndRemoved()
    {
        QVERIFY(clickToType("anthropicKeyField"));
        type(kKey);
        auto *page = qobject_cast<PanelSettingsViewModel *>(panel()->pageViewModel());
        QVERIFY(page);
        QTRY_COMPARE(page->anthropicKey()->input(), kKey);
        // The field shows bullets, never the key.
        const QString bullet = item("anthropicKeyField")->property("passwordCharacter").toString();
        QCOMPARE(bullet.size(), 1);
        QCOMPARE(item("anthropicKeyField")->property("displayText").toString(), QString(kKey.size(), bullet.at(0)));
        // The field that has the keyboard shows where typing goes.
        QVERIFY(showsTextCursor("anthropicKeyField"));
        shoot("panel-settings-e2e-typed");

        QVERIFY(click("anthropicSaveButton"));
        QTRY_VERIFY(page->anthropicKey()->isSet());
        QTRY_COMPARE(keyringLookup(QStringLiteral("anthropic")), kKey);
        const SecretReadResult stored = SecretStore::shared().read("io.kelzo.olto.userapikeys", "anthropic");
        QVERIFY(stored.hasValue());
        QCOMPARE(stored.value, kKey.toUtf8());
        QVERIFY(item("anthropicKeyStatus")->isVisible());
        shoot("panel-settings-e2e-saved");

        const localbackend::HttpRequest withKey = ask();
        QCOMPARE(withKey.header("X-User-Anthropic-Key"), kKey.toUtf8());

        QVERIFY(click("anthropicRemoveButton"));
        QTRY_VERIFY(!page->anthropicKey()->isSet());
        QCOMPARE(keyringLookup(QStringLiteral("anthropic")), QString());
        const localbackend::HttpRequest withoutKey = ask();
        QVERIFY(withoutKey.hasHeader("Content-Type"));
        QVERIFY(!withoutKey.hasHeader("X-User-Anthropic-Key"));
    }

    void skillsRowLeadsToTheSkillsPage()
    {
        QVERIFY(click("settingsSkillsRow"));
        QTRY_COMPARE(panel()->panelPage(), Page::Skills);
        QVERIFY(click("createSkillButton"));
        QVERIFY(clickToType("skillNameField"));
        type(QStringLiteral("haiku keeper"));
        QVERIFY(clickToType("skillInstructionsField"));
        type(QStringLiteral("always answer in three short lines"));
        scrollToEnd(QStringLiteral("skillEditor"));
        shoot("panel-skills-e2e-editor");
        QVERIFY(click("saveSkillButton"));

        // The store replaces its file on every write: read it afresh each time.
        auto storedSkills = [&] {
            QFile file(m_companion->skillStore()->filePath());
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
        };
        QTRY_COMPARE(storedSkills().size(), 1);
        const QJsonObject skill = storedSkills().first().toObject();
        QCOMPARE(skill.value("name").toString(), QString("haiku keeper"));
        QCOMPARE(skill.value("instructions").toString(), QString("always answer in three short lines"));
        QVERIFY(skill.value("isActive").toBool());

        const localbackend::HttpRequest chat = ask();
        const QString system = QString::fromUtf8(QJsonDocument(chat.json().object()).toJson());
        QVERIFY2(system.contains("always answer in three short lines"), qPrintable(system.left(400)));
        QVERIFY(system.contains("## haiku keeper"));

        // The Library lists the backend's catalog; Add installs an entry and reports it.
        m_backend.setCatalogSkills({QJsonObject{{"id", "tone-guard"}, {"name", "Tone Guard"},
                                                {"summary", "Keeps replies friendly."}, {"when_to_use", "Always"},
                                                {"instructions", "Be kind."}, {"category", "Writing"},
                                                {"icon", "pencil"}, {"usage_count", 7}}});
        QVERIFY(click("libraryPill"));
        QVERIFY(click("libraryAddButton_tone-guard"));
        shoot("panel-skills-e2e-library");
        QTRY_COMPARE(storedSkills().size(), 2);
        const QJsonArray installed = storedSkills();
        QCOMPARE(installed.last().toObject().value("remoteID").toString(), QString("tone-guard"));
        QCOMPARE(installed.last().toObject().value("name").toString(), QString("Tone Guard"));
        QTRY_COMPARE(m_backend.http().requestsTo(QStringLiteral("/skills/tone-guard/install")).size(), 1);
    }

    void twoTapsOnDeleteAccountEndOnTheSignInView()
    {
        openSettings();
        scrollToEnd(QStringLiteral("settingsScroll"));
        QVERIFY(click("deleteAccountButton"));
        QTRY_VERIFY(item("deleteWarning") && item("deleteWarning")->isVisible());
        shoot("panel-settings-e2e-confirming");
        QVERIFY(click("deleteAccountButton"));
        QTRY_VERIFY_WITH_TIMEOUT(panel()->showsAuthView(), test::realTimeBound(10000));
        QVERIFY(!m_auth->isSignedIn());
        QVERIFY(!m_backend.auth().hasUser(kEmail));
        QTRY_VERIFY(item("oltoAuthView") && item("oltoAuthView")->isVisible());
        // The window fits the sign-in view.
        QTRY_COMPARE(window()->height(), qRound(window()->rootObject()->implicitHeight()));
        QVERIFY(waitUntilSettled());
        shoot("panel-settings-e2e-signed-out");
    }
};

QTEST_MAIN(TestSettingsPageDesktop)
#include "tst_settingspagedesktop.moc"
