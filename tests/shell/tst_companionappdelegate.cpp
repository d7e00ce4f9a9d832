#include "companion/CompanionManager.h"
#include "companion/OltoRegionFocusController.h"
#include "core/ConsoleLine.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "panel/AccountPresence.h"
#include "shell/AppDelegateEnvironment.h"
#include "shell/CompanionAppDelegate.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/XdgAutostartLoginItem.h"
#include "support/FakePanelDesktop.h"
#include "support/FolderSyncRecorder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>

using namespace olto;

namespace {
struct Record {
    QStringList calls; // the order in which the delegate used its environment
    int starts = 0;
    int stops = 0;
    int showRequests = 0;
    bool granted = true;
    QList<CompanionManager *> companionsMade;
};

class CountingCompanion : public CompanionManager {
public:
    explicit CountingCompanion(Record *record, QObject *parent) : CompanionManager(nullptr, parent), m_record(record) {}
    void start() override { ++m_record->starts; m_record->calls << "start"; }
    void stop() override { ++m_record->stops; m_record->calls << "stop"; }
    bool allPermissionsGranted() const override { return m_record->granted; }

private:
    Record *m_record;
};

class CountingPanelManager : public MenuBarPanelManager {
public:
    CountingPanelManager(Record *record, CompanionManager *companion, AccountPresence *account, QObject *parent)
        : MenuBarPanelManager(companion, account, std::make_unique<test::FakePanelDesktop>(), parent), m_record(record)
    {
    }
    void showPanelOnLaunch() override
    {
        ++m_record->showRequests;
        m_record->calls << "showPanelOnLaunch";
    }

private:
    Record *m_record;
};

class FakeEnvironment : public AppDelegateEnvironment {
public:
    explicit FakeEnvironment(Record *record) : m_record(record) {}
    bool signedInAtLaunch = false;
    bool loginItemEnabled = false;
    bool loginItemFails = false;
    bool updaterFails = true;
    AccountPresence *account = nullptr;
    // When set, the login item is this real autostart entry instead of the two flags above.
    std::optional<XdgAutostartLoginItem> autostartEntry;

    AccountPresence *makeAccount(QObject *owner) override
    {
        account = new AccountPresence(owner);
        if (signedInAtLaunch)
            account->assign(true);
        return account;
    }
    CompanionManager *makeCompanionManager(AccountPresence *, QObject *owner) override
    {
        m_record->calls << "makeCompanion";
        auto *companion = new CountingCompanion(m_record, owner);
        m_record->companionsMade << companion;
        return companion;
    }
    MenuBarPanelManager *makeMenuBarPanelManager(CompanionManager *companion, AccountPresence *acc,
                                                 QObject *owner) override
    {
        m_record->calls << "makePanelManager";
        return new CountingPanelManager(m_record, companion, acc, owner);
    }
    OltoRegionFocusController *makeRegionFocusController(CompanionManager *companion, QObject *owner) override
    {
        m_record->calls << "makeRegionFocus";
        return new OltoRegionFocusController(companion, owner);
    }
    void setUpAnalytics() override { m_record->calls << "setUpAnalytics"; }
    void trackAppOpened() override { m_record->calls << "trackAppOpened"; }
    bool isLoginItemEnabled() override
    {
        m_record->calls << "isLoginItemEnabled";
        if (autostartEntry)
            return autostartEntry->isEnabled();
        return loginItemEnabled;
    }
    bool registerLoginItem(QString *error) override
    {
        m_record->calls << "registerLoginItem";
        if (autostartEntry)
            return autostartEntry->registerItem(error);
        if (loginItemFails)
            *error = QStringLiteral("Permission denied");
        return !loginItemFails;
    }
    void startUpdater(QObject *) override
    {
        m_record->calls << "startUpdater";
        if (updaterFails)
            throw OltoError(QStringLiteral("OltoUpdater"), 1, QStringLiteral("No update feed is configured."));
    }

private:
    Record *m_record;
};

struct Launch {
    test::TemporaryHome home;
    ScopedManualScheduler clock;
    ConsoleCapture console;
    Record record;
    FakeEnvironment *environment = nullptr;
    std::unique_ptr<CompanionAppDelegate> delegate;

    explicit Launch(std::function<void(FakeEnvironment &)> configure = {})
    {
        auto env = std::make_unique<FakeEnvironment>(&record);
        environment = env.get();
        if (configure)
            configure(*env);
        delegate = std::make_unique<CompanionAppDelegate>(std::move(env));
    }
    void finishLaunching() { delegate->applicationDidFinishLaunching(); }
    void settle() { QCoreApplication::processEvents(); }
};
} // namespace

class TestCompanionAppDelegate : public QObject {
    Q_OBJECT
private slots:
    void startUpOrderAndLines()
    {
        Launch launch;
        launch.home.setInfo(QStringLiteral("CFBundleShortVersionString = 2.5.1\n"));
        launch.finishLaunching();
        QCOMPARE(launch.record.calls,
                 (QStringList{"setUpAnalytics", "trackAppOpened", "makeCompanion", "makePanelManager",
                              "showPanelOnLaunch", "isLoginItemEnabled", "registerLoginItem", "startUpdater",
                              "makeRegionFocus"}));
        QCOMPARE(launch.console.lines(),
                 (QStringList{"🎯 Olto: Starting...", "🎯 Olto: Version 2.5.1",
                              // the companion's dictation manager chooses its provider when made
                              "🎙️ Transcription: using AssemblyAI", "🎯 Pindle: Registered as login item",
                              "⚠️ Pindle: Failed to start updater: No update feed is configured."}));
        QVERIFY(launch.delegate->regionFocusController()->isListening());
        // Tool tips without delay, registered only.
        QCOMPARE(UserDefaults::standard().value("NSInitialToolTipDelay").toInt(), 0);
        QVERIFY(!UserDefaults::standard().contains("NSInitialToolTipDelay"));
    }

    void missingVersionReadsUnknown()
    {
        Launch launch;
        launch.home.setInfo(QStringLiteral("CFBundleShortVersionString =\n"));
        launch.finishLaunching();
        QVERIFY(launch.console.contains(QStringLiteral("🎯 Olto: Version unknown")));
    }

    void loginItemAlreadyEnabledPrintsNothing()
    {
        Launch launch([](FakeEnvironment &env) { env.loginItemEnabled = true; });
        launch.finishLaunching();
        QVERIFY(!launch.record.calls.contains("registerLoginItem"));
        for (const QString &line : launch.console.lines())
            QVERIFY(!line.contains(QStringLiteral("login item")));
    }

    void loginItemFailureIsPrinted()
    {
        Launch launch([](FakeEnvironment &env) { env.loginItemFails = true; });
        launch.finishLaunching();
        QVERIFY(launch.console.contains(QStringLiteral("⚠️ Pindle: Failed to register as login item: Permission denied")));
        QVERIFY(launch.record.calls.contains("makeRegionFocus")); // launching goes on
    }

    void autostartEntryChoices_data()
    {
        const QByteArray ours = "[Desktop Entry]\nType=Application\nName=Olto\nExec=\"/opt/olto/olto\"\nX-Mine=1\n";
        const QByteArray other = "[Desktop Entry]\nType=Application\nName=Olto\nExec=\"/old/olto\"\n";
        QTest::addColumn<QByteArray>("existing"); // empty: no entry
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("enabledAfter");
        QTest::addColumn<QString>("line"); // the login-item console line, empty for none
        const QString registered = QStringLiteral("🎯 Pindle: Registered as login item");
        const QString leftAlone = QStringLiteral("⚠️ Pindle: Failed to register as login item: it is switched off in ");
        QTest::newRow("absent: created") << QByteArray() << true << true << registered;
        QTest::newRow("ours, enabled: untouched") << ours << false << true << QString();
        QTest::newRow("ours, Hidden=true: left as it is") << ours + "Hidden=true\n" << false << false << leftAlone;
        QTest::newRow("ours, spaced Hidden = true") << ours + "Hidden = true\n" << false << false << leftAlone;
        QTest::newRow("ours, GNOME-disabled: left as it is")
            << ours + "X-GNOME-Autostart-enabled=false\n" << false << false << leftAlone;
        QTest::newRow("another program's Exec: replaced") << other << true << true << registered;
        QTest::newRow("another program's, switched off: left as it is")
            << other + "Hidden=true\n" << false << false << leftAlone;
    }

    void autostartEntryChoices()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, rewritten);
        QFETCH(bool, enabledAfter);
        QFETCH(QString, line);
        Launch launch([](FakeEnvironment &env) { env.autostartEntry.emplace(QStringLiteral("/opt/olto/olto")); });
        const QString path = XdgAutostartLoginItem::entryPath();
        if (!existing.isEmpty()) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(existing);
        }
        launch.finishLaunching();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        QCOMPARE(after != existing, rewritten);
        if (rewritten)
            QCOMPARE(QString::fromUtf8(after), launch.environment->autostartEntry->entryText());
        QCOMPARE(launch.environment->autostartEntry->isEnabled(), enabledAfter);
        QStringList loginLines;
        for (const QString &printed : launch.console.lines())
            if (printed.contains(QStringLiteral("login item")))
                loginLines << printed;
        if (line.isEmpty()) {
            QVERIFY2(loginLines.isEmpty(), qPrintable(loginLines.join('\n')));
        } else {
            QCOMPARE(loginLines.size(), 1);
            QVERIFY2(loginLines[0].startsWith(line), qPrintable(loginLines[0]));
        }
    }

    void unreadableAutostartEntryIsLeftAlone()
    {
        // Something we cannot read (here a folder in its place) is never replaced by our entry.
        test::TemporaryHome home;
        QVERIFY(QDir().mkpath(XdgAutostartLoginItem::entryPath()));
        XdgAutostartLoginItem item(QStringLiteral("/opt/olto/olto"));
        QCOMPARE(item.status(), XdgAutostartLoginItem::Status::unreadable);
        QString error;
        QVERIFY(!item.registerItem(&error));
        QVERIFY2(error.endsWith("cannot be read; left as it is"), qPrintable(error));
        QVERIFY(QFileInfo(XdgAutostartLoginItem::entryPath()).isDir());
    }

    // The entry takes its place by a rename: its folder is synced once it is there, and a first
    // start's new autostart folder is synced into the folder above. A sync that fails leaves the
    // entry registered and says it may not survive a power cut.
    void theAutostartEntryIsSyncedIntoItsFolder_data() { test::FolderSyncRecorder::addSyncOutcomeRows(); }

    void theAutostartEntryIsSyncedIntoItsFolder()
    {
        test::TemporaryHome home;
        XdgAutostartLoginItem item(QStringLiteral("/opt/olto/olto"));
        const QString config = test::FolderSyncRecorder::madeFolder(home.path() + "/.config");
        QFETCH(int, syncError);
        test::FolderSyncRecorder recorder(syncError, &test::FolderSyncRecorder::entries);
        ConsoleCapture console;
        QString error;
        QVERIFY(item.registerItem(&error));
        QVERIFY(item.isEnabled());
        QCOMPARE(recorder.syncs(), (QStringList{config + ": autostart/", config + "/autostart: olto.desktop"}));
        QCOMPARE(console.lines().size(), syncError ? 2 : 0);
        if (syncError) {
            QCOMPARE(console.lines().last(), "⚠️ XdgAutostartLoginItem: " + XdgAutostartLoginItem::entryPath()
                                                 + " saved, but it may not survive a power cut: its folder could not "
                                                   "be synced to the disk (Input/output error)");
        }
    }

    void authTable_data()
    {
        QTest::addColumn<bool>("storedSession");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("showRequests");
        QTest::newRow("no stored session") << false << false << false << 0 << 1;
        QTest::newRow("session, onboarded, all granted") << true << true << true << 1 << 1;
        QTest::newRow("session, onboarding incomplete") << true << false << true << 1 << 2;
        QTest::newRow("session, a permission missing") << true << true << false << 1 << 2;
    }
    void authTable()
    {
        QFETCH(bool, storedSession);
        QFETCH(bool, onboarded);
        QFETCH(bool, granted);
        QFETCH(int, starts);
        QFETCH(int, showRequests);
        Launch launch([&](FakeEnvironment &env) { env.signedInAtLaunch = storedSession; });
        launch.record.granted = granted;
        UserDefaults::standard().setValue("hasCompletedOnboarding", onboarded);
        launch.finishLaunching();
        // The first delivery comes after start-up has returned.
        QCOMPARE(launch.record.starts, 0);
        launch.settle();
        QCOMPARE(launch.record.starts, starts);
        QCOMPARE(launch.record.showRequests, showRequests);
        QCOMPARE(launch.delegate->companionManagerIsStarted(), storedSession);
    }

    void deliveriesStartOnceAndStopOnSignOut()
    {
        Launch launch;
        launch.finishLaunching();
        launch.settle();
        QCOMPARE(launch.record.starts, 0);
        launch.environment->account->assign(false); // no user while stopped: nothing
        launch.settle();
        QCOMPARE(launch.record.stops, 0);

        launch.environment->account->assign(true);
        launch.environment->account->assign(true); // a refresh assigns the same user again
        launch.settle();
        QCOMPARE(launch.record.starts, 1);

        launch.environment->account->assign(false);
        launch.settle();
        QCOMPARE(launch.record.stops, 1);
        QVERIFY(!launch.delegate->companionManagerIsStarted());
        launch.environment->account->assign(true);
        launch.settle();
        QCOMPARE(launch.record.starts, 2);
        QCOMPARE(launch.record.companionsMade.size(), 1); // the same object restarts
        QCOMPARE(launch.delegate->companionManager(), launch.record.companionsMade.first());
    }

    void deliveriesCarryTheValueOfTheirMoment()
    {
        Launch launch;
        launch.finishLaunching();
        // In, out and in again before the loop runs: start, stop, start in order.
        launch.environment->account->assign(true);
        launch.environment->account->assign(false);
        launch.environment->account->assign(true);
        launch.settle();
        QCOMPARE(launch.record.starts, 2);
        QCOMPARE(launch.record.stops, 1);
    }

    void quitWhileSignedOutStopsOnce()
    {
        Launch launch;
        launch.finishLaunching();
        launch.settle();
        launch.delegate->applicationWillTerminate();
        QCOMPARE(launch.record.stops, 1);
        QVERIFY(!launch.delegate->companionManagerIsStarted());
    }

    void quitWhileSignedInKeepsFlag()
    {
        Launch launch([](FakeEnvironment &env) { env.signedInAtLaunch = true; });
        launch.finishLaunching();
        launch.settle();
        launch.delegate->applicationWillTerminate();
        QCOMPARE(launch.record.stops, 1);
        QVERIFY(launch.delegate->companionManagerIsStarted());
    }

    void xdgAutostartEntry()
    {
        test::TemporaryHome home;
        XdgAutostartLoginItem item(QStringLiteral("/opt/olto dir/bin/olto"));
        QCOMPARE(XdgAutostartLoginItem::entryPath(), home.path() + "/.config/autostart/olto.desktop");
        QVERIFY(!item.isEnabled());
        QString error;
        QVERIFY(item.registerItem(&error));
        QVERIFY(item.isEnabled());
        QFile file(XdgAutostartLoginItem::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Exec=\"/opt/olto dir/bin/olto\"\n"));
        // Another program's entry, or one the user switched off, is not ours.
        QVERIFY(!XdgAutostartLoginItem(QStringLiteral("/usr/bin/other")).isEnabled());
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!item.isEnabled());
    }
};

QTEST_MAIN(TestCompanionAppDelegate)
#include "tst_companionappdelegate.moc"
