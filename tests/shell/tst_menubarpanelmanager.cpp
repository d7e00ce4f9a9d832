#include "agent/OltoAgentManager.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "knowledge/SpotifyNowPlayingManager.h"
#include "panel/AccountPresence.h"
#include "shell/MenuBarPanelManager.h"
#include "support/FakePanelDesktop.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::FakePanelDesktop;

namespace {
const DesktopScreen kLeft{QStringLiteral("LEFT"), QRect(0, 0, 1920, 1080)};
const DesktopScreen kRight{QStringLiteral("RIGHT"), QRect(1920, 0, 2560, 1440)};

class PermissionCompanion : public CompanionManager {
public:
    PermissionCompanion() : CompanionManager(nullptr) {}
    bool allPermissionsGranted() const override { return granted; }
    bool granted = true;
};

// One manager on two fake screens with a manual clock; handles made (0.4 s passed).
struct Rig {
    test::TemporaryHome home;
    ScopedManualScheduler clock;
    PermissionCompanion companion;
    AccountPresence account;
    FakePanelDesktop *desktop = nullptr;
    std::unique_ptr<MenuBarPanelManager> manager;
    QSignalSpy animateIn{&AppBus::shared(), &AppBus::oltoPanelAnimateIn};
    QSignalSpy animateOut{&AppBus::shared(), &AppBus::oltoPanelAnimateOut};

    explicit Rig(bool signedIn = true)
    {
        account.assign(signedIn);
        auto fake = std::make_unique<FakePanelDesktop>();
        desktop = fake.get();
        desktop->screenList = {kLeft, kRight};
        desktop->primary = kLeft;
        desktop->mouse = QPoint(100, 500);
        manager = std::make_unique<MenuBarPanelManager>(&companion, &account, std::move(fake));
        clock.clock.advance(0.4);
    }
    void settle() { clock.clock.advance(0); }
};
} // namespace

class TestMenuBarPanelManager : public QObject {
    Q_OBJECT
private slots:
    void madeWithDefaultsAndFirstHandlesAfterDelay()
    {
        test::TemporaryHome home;
        ScopedManualScheduler clock;
        AccountPresence account;
        PermissionCompanion companion;
        auto fake = std::make_unique<FakePanelDesktop>();
        FakePanelDesktop *desktop = fake.get();
        desktop->screenList = {kLeft, kRight};
        MenuBarPanelManager manager(&companion, &account, std::move(fake));
        QVERIFY(desktop->statusItemClick);
        QVERIFY(!desktop->hasPanel());
        QCOMPARE(manager.spotifyNowPlaying()->pollIntervalSeconds(), 3.0);
        QVERIFY(!manager.spotifyNowPlaying()->hasCurrentTrack());
        QVERIFY(!manager.spotifyNowPlaying()->isPolling());
        clock.clock.advance(0.39);
        QCOMPARE(manager.notchHandleCount(), 0);
        clock.clock.advance(0.01);
        QCOMPARE(manager.notchHandleCount(), 2);
        QCOMPARE(desktop->visibleHandleCount(), 2);
        QCOMPARE(desktop->handleOn("LEFT")->frame, QRect(730, 0, 460, 36));
        QCOMPARE(desktop->handleOn("RIGHT")->frame, QRect(1920 + 1280 - 230, 0, 460, 36));
    }

    void showFramesPanelAtTopCentreOfScreenUnderMouse()
    {
        Rig rig;
        rig.desktop->mouse = QPoint(2500, 700);
        rig.manager->showPanel();
        QCOMPARE(rig.desktop->makePanelCount, 1);
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kRight));
        QCOMPARE(rig.desktop->frame, QRect(1920 + 1280 - 380, 0, 760, 420));
        QCOMPARE(rig.desktop->visibleHandleCount(), 0);
        QVERIFY(rig.desktop->clickMonitor && rig.desktop->moveMonitor);
        QCOMPARE(rig.animateIn.count(), 0); // posted on the next turn
        rig.settle();
        QCOMPARE(rig.animateIn.count(), 1);
    }

    void showOnSameScreenChangesNothing()
    {
        Rig rig;
        rig.manager->showPanel(kLeft);
        rig.settle();
        const QStringList before = rig.desktop->log;
        rig.manager->showPanel(kLeft);
        rig.settle();
        QCOMPARE(rig.desktop->log, before);
        QCOMPARE(rig.animateIn.count(), 1);
    }

    void showOnAnotherScreenMoves()
    {
        Rig rig;
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.manager->showPanel(kRight);
        rig.settle();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kRight));
        QCOMPARE(rig.desktop->frame.x(), 1920 + 1280 - 380);
        QCOMPARE(rig.desktop->makePanelCount, 1);
        QCOMPARE(rig.animateIn.count(), 2);
    }

    void hidePostsAnimateOutThenOrdersOutLater()
    {
        Rig rig;
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.manager->hidePanel();
        QCOMPARE(rig.animateOut.count(), 1);
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(!rig.manager->currentPanelScreen());
        QVERIFY(!rig.desktop->clickMonitor && !rig.desktop->moveMonitor);
        rig.clock.clock.advance(0.27);
        QVERIFY(rig.desktop->panelVisible);
        QCOMPARE(rig.desktop->visibleHandleCount(), 0);
        rig.clock.clock.advance(0.01);
        QVERIFY(!rig.desktop->panelVisible);
        QCOMPARE(rig.desktop->visibleHandleCount(), 2);
    }

    void hideOfHiddenPanelBringsHandlesAtOnce()
    {
        Rig rig;
        rig.manager->hidePanel();
        QCOMPARE(rig.animateOut.count(), 0);
        QCOMPARE(rig.desktop->visibleHandleCount(), 2);
    }

    void showSoonAfterHideIsKept()
    {
        Rig rig;
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.manager->hidePanel();
        rig.clock.clock.advance(0.1);
        rig.manager->showPanel(kLeft);
        rig.clock.clock.advance(0.5);
        QVERIFY(rig.desktop->panelVisible);
        QCOMPARE(rig.desktop->visibleHandleCount(), 0);
    }

    void hoverOut_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("returnsInTime");
        QTest::addColumn<bool>("hides");
        QTest::newRow("stays outside 1 s") << true << false << true;
        QTest::newRow("comes back within 1 s") << true << true << false;
        QTest::newRow("permission missing") << false << false << false;
    }
    void hoverOut()
    {
        QFETCH(bool, granted);
        QFETCH(bool, returnsInTime);
        QFETCH(bool, hides);
        Rig rig;
        rig.companion.granted = granted;
        rig.desktop->mouse = QPoint(900, 100); // inside the panel
        rig.manager->showPanel(kLeft, MenuBarPanelManager::PanelOpening::hover);
        rig.settle();
        rig.desktop->moveMouse(QPoint(900, 800));
        rig.clock.clock.advance(0.5);
        rig.desktop->moveMouse(QPoint(910, 800)); // a second move outside keeps the first time
        rig.clock.clock.advance(0.4);
        if (returnsInTime)
            rig.desktop->moveMouse(QPoint(900, 100));
        rig.clock.clock.advance(0.2);
        QCOMPARE(rig.animateOut.count(), hides ? 1 : 0);
        rig.clock.clock.advance(0.3);
        QCOMPARE(rig.desktop->panelVisible, !hides);
    }

    // The pointer left while the panel was being shown, before the move monitors started: no
    // monitor saw that move, and the panel still goes 1 s later.
    void aPointerThatLeftWhileShowingHidesThePanel()
    {
        Rig rig;
        rig.companion.granted = true;
        rig.desktop->mouse = QPoint(900, 100); // inside the panel
        rig.desktop->onBringFront = [&] { rig.desktop->mouse = QPoint(900, 800); };
        rig.manager->showPanel(kLeft, MenuBarPanelManager::PanelOpening::hover);
        rig.settle();
        rig.clock.clock.advance(1.1);
        QCOMPARE(rig.animateOut.count(), 1);
    }

    // Only a panel that hover alone opened, and that nobody has used since, closes when the
    // pointer leaves it; the tray, the app and any use keep it until the user closes it.
    void onlyAnUnusedHoverOpenedPanelClosesOnHoverOut_data()
    {
        using Opening = MenuBarPanelManager::PanelOpening;
        QTest::addColumn<int>("opening");
        QTest::addColumn<QString>("thenWhat");
        QTest::addColumn<bool>("hides");
        QTest::newRow("hover, untouched") << int(Opening::hover) << "" << true;
        QTest::newRow("hover, then a press or key in it") << int(Opening::hover) << "used" << false;
        QTest::newRow("hover, then the app asks for it") << int(Opening::hover) << "request" << false;
        QTest::newRow("hover, then the tray") << int(Opening::hover) << "tray" << false;
        QTest::newRow("hover, a confirmation waits") << int(Opening::hover) << "confirmation" << false;
        QTest::newRow("hover, a guided step waits") << int(Opening::hover) << "step" << false;
        QTest::newRow("the app") << int(Opening::request) << "" << false;
        QTest::newRow("a tray click") << int(Opening::statusItem) << "" << false;
    }
    void onlyAnUnusedHoverOpenedPanelClosesOnHoverOut()
    {
        QFETCH(int, opening);
        QFETCH(QString, thenWhat);
        QFETCH(bool, hides);
        Rig rig;
        rig.desktop->mouse = QPoint(900, 100); // inside the panel
        rig.manager->showPanel(kLeft, MenuBarPanelManager::PanelOpening(opening));
        rig.settle();
        // Left once before anything else happens: the pending close must give way too.
        rig.desktop->moveMouse(QPoint(900, 800));
        rig.clock.clock.advance(0.5);
        if (thenWhat == "used")
            rig.desktop->panelUsed();
        else if (thenWhat == "request")
            AppBus::shared().postShowPanel();
        else if (thenWhat == "tray")
            rig.manager->showPanelAtStatusItem();
        else if (thenWhat == "confirmation")
            rig.companion.oltoAgentManager()->beginCommandConfirmation(OneShot<bool>(), "rm -rf ~/old", "deletes files");
        else if (thenWhat == "step")
            rig.companion.oltoAgentManager()->beginUserStepWait(OneShot<>(), UserClickRequest{});
        rig.desktop->moveMouse(QPoint(910, 800));
        rig.clock.clock.advance(3);
        QCOMPARE(rig.animateOut.count(), hides ? 1 : 0);
        QCOMPARE(rig.manager->closesOnHoverOut(), false);
        // A click outside still closes every one of them.
        rig.desktop->clickElsewhere(QPoint(100, 900));
        rig.clock.clock.advance(0.6);
        QVERIFY(!rig.desktop->panelVisible);
    }

    // A tray click is the user asking for Olto: the panel takes the keyboard, at once when it is
    // already shown. Hover and the app leave the keyboard where it is.
    void onlyTheTrayGivesThePanelTheKeyboard()
    {
        Rig rig;
        rig.desktop->handleOn("LEFT")->onHoverOpen();
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(!rig.desktop->hasKeyboard);
        AppBus::shared().postShowPanel();
        QVERIFY(!rig.desktop->hasKeyboard);
        rig.desktop->trayScreen = kLeft;
        rig.desktop->statusItemOpen(); // the tray menu's "Open Olto" on the shown panel: nothing
        QVERIFY(!rig.desktop->hasKeyboard);
        rig.manager->showPanelAtStatusItem();
        QVERIFY(rig.desktop->hasKeyboard);
        rig.desktop->statusItemClick(); // hides
        rig.clock.clock.advance(0.3);
        QVERIFY(!rig.desktop->panelVisible);
        rig.desktop->log.clear();
        rig.desktop->statusItemClick();
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(rig.desktop->log.contains(QStringLiteral("front with keyboard")));
    }

    // A panel Olto opened itself (a confirmation, a guided step, the sign-in at start) or that
    // hover opened has no keyboard: a tray click gives it the keyboard where it is, and the next
    // one hides it. A panel that already has the user's keyboard hides at the first click. The
    // press on the tray's icon reaches the click-outside watch first; the tray's click decides.
    void trayClickGivesAShownPanelTheKeyboardFirst_data()
    {
        QTest::addColumn<QString>("openedBy");
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("firstClickHides");
        for (const char *press : {"", "before", "after"}) {
            const QByteArray how = *press ? QByteArray(" (its press seen outside, ") + press + ")" : QByteArray();
            QTest::addRow("the app, a confirmation waits%s", how.constData()) << "confirmation" << press << false;
            QTest::addRow("the app, a guided step waits%s", how.constData()) << "step" << press << false;
            QTest::addRow("the sign-in at start%s", how.constData()) << "sign-in" << press << false;
            QTest::addRow("hover%s", how.constData()) << "hover" << press << false;
            QTest::addRow("the tray%s", how.constData()) << "tray" << press << true;
            QTest::addRow("the app, then a click into it%s", how.constData()) << "clicked into" << press << true;
        }
    }
    void trayClickGivesAShownPanelTheKeyboardFirst()
    {
        QFETCH(QString, openedBy);
        QFETCH(QString, press);
        QFETCH(bool, firstClickHides);
        Rig rig(/*signedIn=*/openedBy != "sign-in");
        rig.desktop->mouse = QPoint(100, 500); // over the app the user works in
        rig.desktop->trayScreen = kRight;      // the panel stays where it was opened all the same
        if (openedBy == "confirmation") {
            rig.companion.oltoAgentManager()->beginCommandConfirmation(OneShot<bool>(), "rm -rf ~/old", "deletes files");
            AppBus::shared().postShowPanel();
        } else if (openedBy == "step") {
            rig.companion.oltoAgentManager()->beginUserStepWait(OneShot<>(), UserClickRequest{});
            AppBus::shared().postShowPanel();
        } else if (openedBy == "sign-in") {
            rig.manager->showPanelOnLaunch();
            rig.clock.clock.advance(0.3);
        } else if (openedBy == "hover") {
            rig.desktop->handleOn("LEFT")->onHoverOpen();
        } else if (openedBy == "tray") {
            rig.manager->showPanel(kLeft, MenuBarPanelManager::PanelOpening::statusItem);
        } else if (openedBy == "clicked into") {
            AppBus::shared().postShowPanel();
            rig.desktop->hasKeyboard = true; // the click activated it
        }
        rig.settle();
        QVERIFY(rig.desktop->panelVisible);
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kLeft));
        const bool hadKeyboard = rig.desktop->hasKeyboard;

        const auto clickTray = [&] {
            if (press == "before")
                rig.desktop->clickElsewhere(QPoint(3000, 1420));
            rig.clock.clock.advance(0.1);
            rig.desktop->statusItemClick();
            rig.clock.clock.advance(0.1);
            if (press == "after")
                rig.desktop->clickElsewhere(QPoint(3000, 1420));
            rig.clock.clock.advance(1.1); // past the click-outside delay and the order-out
        };
        clickTray();
        if (firstClickHides) {
            QVERIFY(!rig.desktop->panelVisible);
            return;
        }
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(!hadKeyboard);
        QVERIFY(rig.desktop->hasKeyboard);
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kLeft));
        QCOMPARE(rig.animateOut.count(), 0);
        QVERIFY(rig.manager->hasUsersKeyboard());
        QCOMPARE(rig.manager->closesOnHoverOut(), false);

        clickTray();
        QVERIFY(!rig.desktop->panelVisible);
        QCOMPARE(rig.animateOut.count(), 1);
        clickTray();
        QVERIFY(rig.desktop->panelVisible);
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kRight));
    }

    // The sign-in before onboarding stays open when the user clicks elsewhere, and the keyboard
    // the tray gave it goes with that click. The next tray click gives it back instead of hiding
    // the panel; only one that finds the panel with the keyboard hides it. The tray's own press
    // taking the keyboard a moment before its click still counts as the panel having had it.
    void trayClickGivesBackAKeyboardThePanelLost_data()
    {
        QTest::addColumn<double>("lostBeforeTheClick");
        QTest::addColumn<bool>("hides");
        QTest::newRow("lost to a click elsewhere") << 2.0 << false;
        QTest::newRow("lost to the tray's own press") << 0.1 << true;
    }
    void trayClickGivesBackAKeyboardThePanelLost()
    {
        QFETCH(double, lostBeforeTheClick);
        QFETCH(bool, hides);
        Rig rig(/*signedIn=*/false);
        rig.companion.granted = false;
        rig.desktop->trayScreen = kLeft;
        rig.desktop->statusItemClick();
        rig.settle();
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(rig.manager->hasUsersKeyboard());

        rig.desktop->loseKeyboard();
        rig.desktop->clickElsewhere(QPoint(100, 900));
        rig.clock.clock.advance(lostBeforeTheClick);
        QVERIFY(rig.desktop->panelVisible); // a permission is missing and another app is active
        QVERIFY(!rig.manager->hasUsersKeyboard());

        rig.desktop->log.clear();
        rig.desktop->statusItemClick();
        rig.clock.clock.advance(1.0);
        if (hides) {
            QVERIFY(!rig.desktop->panelVisible);
            return;
        }
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(rig.desktop->log.contains(QStringLiteral("front with keyboard")));
        QVERIFY(rig.manager->hasUsersKeyboard());
        QCOMPARE(rig.animateOut.count(), 0);

        rig.desktop->statusItemClick();
        rig.clock.clock.advance(1.0);
        QVERIFY(!rig.desktop->panelVisible);
    }

    // A press read after the pointer had moved on is taken for one outside the panel; the press or
    // the keys Qt then hands the panel say the user is in it, and nothing hides.
    void useOfThePanelOutweighsAClickOutsideReadLate()
    {
        Rig rig;
        rig.manager->showPanel(kLeft, MenuBarPanelManager::PanelOpening::statusItem);
        rig.settle();
        rig.desktop->clickElsewhere(QPoint(100, 900));
        rig.clock.clock.advance(0.1);
        rig.desktop->panelUsed();
        rig.clock.clock.advance(2.0);
        QVERIFY(rig.desktop->panelVisible);
        QCOMPARE(rig.animateOut.count(), 0);
    }

    void clickOutside_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("appActive");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("hides");
        QTest::newRow("granted") << true << false << false << true;
        QTest::newRow("missing, app inactive") << false << false << false << false;
        QTest::newRow("missing, app active") << false << true << false << true;
        QTest::newRow("inside the panel") << true << false << true << false;
    }
    void clickOutside()
    {
        QFETCH(bool, granted);
        QFETCH(bool, appActive);
        QFETCH(bool, inside);
        QFETCH(bool, hides);
        Rig rig;
        rig.companion.granted = granted;
        rig.desktop->applicationActive = appActive;
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.desktop->clickElsewhere(inside ? QPoint(900, 50) : QPoint(100, 900));
        rig.clock.clock.advance(0.29);
        QCOMPARE(rig.animateOut.count(), 0);
        rig.clock.clock.advance(0.01);
        QCOMPARE(rig.animateOut.count(), hides ? 1 : 0);
    }

    void fittedHeightZeroGives300()
    {
        Rig rig;
        rig.desktop->fittingHeight = 0;
        rig.manager->showPanel(kLeft);
        rig.settle();
        QCOMPARE(rig.desktop->frame, QRect(580, 0, 760, 300));
    }

    void resizeNotificationAnimatesVisiblePanelOnly()
    {
        Rig rig;
        AppBus::shared().postPanelResize();
        rig.settle();
        QVERIFY(!rig.desktop->hasPanel());
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.desktop->fittingHeight = 510;
        AppBus::shared().postPanelResize();
        QCOMPARE(rig.desktop->frame.height(), 420);
        rig.settle();
        QCOMPARE(rig.desktop->frame, QRect(580, 0, 760, 510));
        QVERIFY(rig.desktop->lastFrameAnimated);
    }

    void contentChangeDuringHideKeepsTheFrameUntilOrderedOut()
    {
        // Start completes onboarding: the panel is dismissed and, in the same turn, its home
        // turns wide and asks to be refitted. The fading panel must not start a resize that
        // outlives its order-out; the next show fits the new content.
        Rig rig;
        rig.manager->showPanel(kLeft);
        rig.settle();
        const QRect shown = rig.desktop->frame;
        rig.manager->hidePanel();
        rig.desktop->fittingHeight = 510;
        rig.desktop->log.clear();
        AppBus::shared().postPanelResize();
        rig.settle();
        rig.clock.clock.advance(0.1);
        AppBus::shared().postPanelResize();
        rig.clock.clock.advance(0.2);
        QCOMPARE(rig.desktop->log, QStringList{QStringLiteral("out")});
        QCOMPARE(rig.desktop->frame, shown);
        QVERIFY(!rig.desktop->panelVisible);

        rig.manager->showPanel(kLeft);
        rig.settle();
        QCOMPARE(rig.desktop->frame, QRect(580, 0, 760, 510));
        AppBus::shared().postPanelResize();
        rig.settle();
        QVERIFY(rig.desktop->lastFrameAnimated);
    }

    void screensChangeRebuildsHandles()
    {
        Rig rig;
        const DesktopScreen third{QStringLiteral("THIRD"), QRect(0, 1080, 1920, 1080)};
        rig.desktop->screenList << third;
        rig.desktop->screensChanged();
        QCoreApplication::processEvents();
        QCOMPARE(rig.manager->notchHandleCount(), 3);
        QCOMPARE(rig.desktop->visibleHandleCount(), 3);
        // While the panel shows, new handles stay hidden until it hides.
        rig.manager->showPanel(kLeft);
        rig.settle();
        rig.desktop->screenList = {kLeft};
        rig.desktop->screensChanged();
        QCoreApplication::processEvents();
        QCOMPARE(rig.manager->notchHandleCount(), 1);
        QCOMPARE(rig.desktop->visibleHandleCount(), 0);
        rig.manager->hidePanel();
        rig.clock.clock.advance(0.28);
        QCOMPARE(rig.desktop->visibleHandleCount(), 1);
    }

    void notchHandleTapTogglesOrMoves()
    {
        Rig rig;
        rig.desktop->handleOn("LEFT")->onTap();
        rig.settle();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kLeft));
        rig.desktop->handleOn("RIGHT")->onTap();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kRight));
        rig.desktop->handleOn("RIGHT")->onTap();
        QVERIFY(!rig.manager->currentPanelScreen());
        QCOMPARE(rig.animateOut.count(), 1);
        rig.clock.clock.advance(0.3);
        rig.desktop->handleOn("LEFT")->onHoverOpen();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kLeft));
    }

    void statusItemToggles()
    {
        Rig rig;
        rig.desktop->trayScreen = kRight;
        rig.desktop->statusItemClick();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kRight));
        rig.desktop->statusItemClick();
        QVERIFY(!rig.manager->currentPanelScreen());
        rig.clock.clock.advance(0.3);
        QVERIFY(!rig.desktop->panelVisible);
        rig.desktop->trayScreen.reset();
        rig.desktop->mouse = QPoint(10, 10);
        rig.desktop->statusItemClick();
        QCOMPARE(rig.manager->currentPanelScreen(), std::optional(kLeft));
    }

    void signedOutRule()
    {
        Rig rig(/*signedIn=*/false);
        rig.manager->showPanelOnLaunch();
        rig.clock.clock.advance(0.29);
        QVERIFY(!rig.desktop->panelVisible);
        rig.clock.clock.advance(0.01);
        QVERIFY(rig.desktop->panelVisible);
        rig.manager->hidePanel();
        rig.clock.clock.advance(0.3);
        QVERIFY(rig.manager->userClosedPanelWhileSignedOut());

        rig.manager->showPanelOnLaunch();
        rig.clock.clock.advance(0.3);
        AppBus::shared().postShowPanel();
        QVERIFY(!rig.desktop->panelVisible);

        // The tray item and the handles ignore the rule.
        rig.desktop->statusItemClick();
        QVERIFY(rig.desktop->panelVisible);
        AppBus::shared().postDismissPanel();
        rig.clock.clock.advance(0.3);
        QVERIFY(!rig.desktop->panelVisible);

        rig.account.assign(true);
        AppBus::shared().postShowPanel();
        QVERIFY(rig.desktop->panelVisible);
    }

    void noScreensStillShows()
    {
        Rig rig;
        rig.desktop->screenList.clear();
        rig.desktop->primary.reset();
        rig.manager->showPanel();
        QVERIFY(rig.desktop->panelVisible);
        QVERIFY(!rig.desktop->log.contains(QStringLiteral("frame")));
    }
};

QTEST_MAIN(TestMenuBarPanelManager)
#include "tst_menubarpanelmanager.moc"
