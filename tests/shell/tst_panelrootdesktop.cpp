// olto-test: desktop
#include "agent/OltoAgentManager.h"
#include "app/Theme.h"
#include "companion/CompanionManager.h"
#include "core/AppBus.h"
#include "core/Scheduler.h"
#include "panel/AccountPresence.h"
#include "panel/CompanionPanelViewModel.h"
#include "platform/linux/X11Display.h"
#include "shell/MenuBarPanelManager.h"
#include "shell/QtPanelDesktop.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QAccessible>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace olto;

namespace {
class GrantedCompanion : public CompanionManager {
public:
    GrantedCompanion() : CompanionManager(nullptr) {}
    bool allPermissionsGranted() const override { return true; }
};

// A real left click at `point` (screen coordinates), as a person's hand would make it.
void clickAt(QPoint point)
{
    Display *display = X11Display::shared();
    QVERIFY(display);
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// The real panel: manager, Qt desktop, root view and the companion's real agent manager.
struct Rig {
    test::TemporaryHome home;
    GrantedCompanion companion;
    AccountPresence account;
    QtPanelDesktop *desktop = nullptr;
    std::unique_ptr<MenuBarPanelManager> manager;

    Rig()
    {
        Theme::shared().setAnimationsEnabled(false);
        account.assign(true, "ada@example.com");
        auto qtDesktop = std::make_unique<QtPanelDesktop>(&companion, &account, nullptr);
        desktop = qtDesktop.get();
        manager = std::make_unique<MenuBarPanelManager>(&companion, &account, std::move(qtDesktop));
    }
    QQuickView *window() const { return desktop->panelWindow(); }
    QQuickItem *root() const { return window() ? window()->rootObject() : nullptr; }
    QObject *model() const { return root() ? root()->property("model").value<QObject *>() : nullptr; }
};
} // namespace

class TestPanelRootDesktop : public QObject {
    Q_OBJECT
private slots:
    void showRevealsAndTheWindowFollowsTheAgentPage()
    {
        Rig rig;
        rig.manager->showPanel();
        QVERIFY(rig.window());
        QTRY_VERIFY(rig.window()->isExposed());
        QTRY_VERIFY(rig.model()->property("isRevealed").toBool());
        QTRY_COMPARE(rig.model()->property("revealProgress").toDouble(), 1.0);

        // The running flag moves the panel onto the task page; the window fits it.
        rig.companion.oltoAgentManager()->setIsRunningAgentTask(true);
        QCOMPARE(rig.model()->property("panelPage").toInt(), int(CompanionPanelViewModel::PanelPage::AgentTask));
        QTRY_COMPARE(rig.window()->height(), qRound(rig.root()->implicitHeight()));
        const int taskPageHeight = rig.window()->height();
        QVERIFY(taskPageHeight > 40 && taskPageHeight < 540);
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        const QImage shot = rig.window()->grabWindow();
        QVERIFY(shot.save(test::ViewTestHarness::artifactFolder() + "/panel-agenttask-frame.png"));

        // A height change of the content alone (no page change, no "oltoPanelResize") is followed.
        QSignalSpy resizes(&AppBus::shared(), &AppBus::oltoPanelResize);
        rig.companion.oltoAgentManager()->beginCommandConfirmation(OneShot<bool>(), "rm -rf ~/old", "Deletes files");
        QTRY_VERIFY(rig.window()->height() > taskPageHeight);
        QTRY_COMPARE(rig.window()->height(), qRound(rig.root()->implicitHeight()));
        QCOMPARE(resizes.count(), 0);

        // The task page's close drops the task: the panel goes home.
        auto *taskClose = rig.root()->findChild<QQuickItem *>("agentTaskCloseButton");
        QVERIFY(taskClose);
        clickAt(rig.window()->mapToGlobal(
            taskClose->mapToScene(QPointF(taskClose->width() / 2, taskClose->height() / 2)).toPoint()));
        QTRY_COMPARE(rig.model()->property("panelPage").toInt(), int(CompanionPanelViewModel::PanelPage::Home));
        QVERIFY(!rig.companion.oltoAgentManager()->isRunningAgentTask());

        // A click on the close control orders the window out a little later.
        QQuickItem *close = nullptr;
        QTRY_VERIFY((close = rig.root()->findChild<QQuickItem *>("panelCloseButton")));
        QVERIFY(close);
        const QPoint centre = rig.window()->mapToGlobal(
            close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        QSignalSpy dismiss(&AppBus::shared(), &AppBus::pindleDismissPanel);
        clickAt(centre);
        QTRY_COMPARE(dismiss.count(), 1);
        QVERIFY(rig.window()->isVisible()); // still fading out
        QTRY_VERIFY(!rig.window()->isVisible());
    }

    // A page of another height moves the window from where it is to the page's height, in steps
    // as the X server applies them, each way and again: it never first jumps to the new height and
    // back (such a jump raced the server's late reports, and the window could stay at the old
    // height), and it ends at the page's height on the server.
    void aPageChangeMovesTheWindowStepByStepToThePagesHeight()
    {
        Rig rig;
        rig.manager->showPanel();
        QTRY_VERIFY(rig.window() && rig.window()->isExposed());
        QTRY_COMPARE(rig.model()->property("revealProgress").toDouble(), 1.0);
        auto *panel = qobject_cast<CompanionPanelViewModel *>(rig.model());
        QVERIFY(panel);
        // Every size the server gives the window, on a connection of the test's own.
        const std::unique_ptr<Display, int (*)(Display *)> display(XOpenDisplay(nullptr), XCloseDisplay);
        QVERIFY(display);
        const auto window = Window(rig.window()->winId());
        XSelectInput(display.get(), window, StructureNotifyMask);
        QList<int> applied;
        const auto serverHeight = [&] {
            XSync(display.get(), False);
            while (XPending(display.get())) {
                XEvent event;
                XNextEvent(display.get(), &event);
                if (event.type == ConfigureNotify && event.xconfigure.window == window
                    && (applied.isEmpty() || applied.last() != event.xconfigure.height))
                    applied << event.xconfigure.height;
            }
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display.get(), window, &attributes) ? attributes.height : -1;
        };
        QTRY_COMPARE(serverHeight(), qRound(rig.root()->implicitHeight()));
        const int homeHeight = serverHeight();
        QVERIFY(homeHeight < 540);

        for (int round = 0; round < 2; ++round) {
            for (const auto &[page, height] : {std::pair{CompanionPanelViewModel::PanelPage::Settings, 540},
                                               std::pair{CompanionPanelViewModel::PanelPage::Home, homeHeight}}) {
                const int from = serverHeight();
                applied = {from};
                panel->showPage(page);
                QTRY_COMPARE(serverHeight(), height);
                QStringList steps;
                for (qsizetype i = 0; i < applied.size(); ++i) {
                    steps << QString::number(applied.at(i));
                    const int step = i == 0 ? 0 : applied.at(i) - applied.at(i - 1);
                    QVERIFY2(height > from ? step >= 0 : step <= 0, qPrintable(steps.join(" → ")));
                }
            }
        }
    }

    // A press on the desktop background moves no focus; it must still close the panel.
    void aPressOutsideThePanelHidesIt()
    {
        Rig rig;
        rig.manager->showPanel();
        QTRY_VERIFY(rig.window() && rig.window()->isExposed());
        const QRect frame = rig.window()->geometry();
        QSignalSpy animateOut(&AppBus::shared(), &AppBus::oltoPanelAnimateOut);
        clickAt(QPoint(frame.left() + 5, frame.bottom() + 200));
        QTRY_COMPARE(animateOut.count(), 1);
        QTRY_VERIFY(!rig.window()->isVisible());
    }

    // Opened from the tray, the panel puts the keyboard on its first control at once, so a screen
    // reader says where the user is; the ring waits for their first Tab. Opened by the app, it
    // leaves the keyboard alone.
    void theTrayOpensThePanelOnItsFirstControl()
    {
        Rig rig;
        rig.manager->showPanel();
        QTRY_VERIFY(rig.window() && rig.window()->isExposed());
        QQuickItem *content = rig.window()->contentItem();
        QQuickItem *first = content->nextItemInFocusChain(true);
        QVERIFY(first && first != content);
        QVERIFY(!first->hasActiveFocus());
        rig.manager->hidePanel();
        QTRY_VERIFY(!rig.window()->isVisible());

        QVERIFY(rig.desktop->trayIcon());
        emit rig.desktop->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(rig.window()->isVisible());
        QTRY_VERIFY(first->hasActiveFocus());
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(first);
        QVERIFY(element);
        QVERIFY(element->state().focused);
        QVERIFY(!first->property("visualFocus").toBool());
        QTest::qWait(300);
        QVERIFY(!rig.window()->grabWindow().isNull());
        const QString folder = test::ViewTestHarness::artifactFolder();
        QDir().mkpath(folder);
        rig.window()->grabWindow().save(folder + "/panel-tray-opened-first-control.png");
    }

    // A panel shown again soon after it hid can hear of the keyboard it lost then only once it is
    // back: that loss is no click outside. Losing the keyboard it has since been given is.
    void keyboardLostBeforeTheShowIsNoClickOutside()
    {
        // The clock moves only when the test says: a click outside hides the panel its delay
        // after it, so once the clock is past that delay a hide that was coming has come.
        ScopedManualScheduler manual;
        Rig rig;
        QVERIFY(rig.desktop->trayIcon());
        emit rig.desktop->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(rig.window() && rig.window()->isActive());
        // Long after the tray's click, so a loss of the keyboard cannot pass for that click.
        manual.clock.advance(1);
        QSignalSpy animateOut(&AppBus::shared(), &AppBus::oltoPanelAnimateOut);
        // Out and back in one turn of the event loop, this time without the keyboard.
        rig.desktop->orderPanelOut();
        rig.desktop->bringPanelFront(false);
        QTRY_VERIFY(!rig.window()->isActive());
        manual.clock.advance(MenuBarPanelManager::clickOutsideDelay);
        QCOMPARE(animateOut.count(), 0);
        QVERIFY(rig.window()->isVisible());

        rig.desktop->bringPanelFront(true);
        QTRY_VERIFY(rig.window()->isActive());
        manual.clock.advance(1);
        QWindow elsewhere;
        elsewhere.setGeometry(QRect(rig.window()->geometry().bottomLeft() + QPoint(0, 100), QSize(200, 100)));
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_VERIFY(elsewhere.isActive());
        manual.clock.advance(MenuBarPanelManager::clickOutsideDelay);
        QCOMPARE(animateOut.count(), 1);
    }

    // The tray item's menu: "Open Olto" opens the panel (and leaves an open one open), "Quit
    // Olto" ends the event loop the way a quit signal does.
    void theTrayMenuOpensThePanelAndQuits()
    {
        Rig rig;
        QVERIFY(rig.desktop->trayIcon());
        QMenu *menu = rig.desktop->trayIcon()->contextMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList({QStringLiteral("Open Olto"), QStringLiteral("Quit Olto")}));

        auto *open = menu->findChild<QAction *>(QStringLiteral("trayOpenAction"));
        QVERIFY(open);
        open->trigger();
        QTRY_VERIFY(rig.desktop->isPanelVisible());
        open->trigger();
        QVERIFY(rig.desktop->isPanelVisible());

        auto *quit = menu->findChild<QAction *>(QStringLiteral("trayQuitAction"));
        QVERIFY(quit);
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        quit->trigger();
        // Only a guard against a hang: the quit arrives through the loop's first events.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(test::realTimeBound(30000));
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(aboutToQuit.count(), 1);
    }
};

QTEST_MAIN(TestPanelRootDesktop)
#include "tst_panelrootdesktop.moc"
