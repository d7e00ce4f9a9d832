#include "core/Scheduler.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/OverlayWindow.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace olto;

class TestOverlayWindowManager : public QObject {
    Q_OBJECT
private slots:
    void showHideAndFade()
    {
        ScopedManualScheduler clock;
        OverlayWindowManager manager;
        test::FakeOverlayCompanion companion;
        const QList<QScreen *> screens = QGuiApplication::screens();
        manager.fadeOut(0.4); // nothing shown: an empty fade
        clock.clock.advance(0.5);
        QVERIFY(!manager.isFadingOut());

        manager.show({}, &companion);
        QVERIFY(manager.overlayWindows().isEmpty());

        manager.show(screens, &companion);
        QCOMPARE(manager.overlayScreens(), screens);
        QCOMPARE(manager.overlayWindows().size(), screens.size());
        QPointer<OverlayWindow> first = manager.overlayWindows().first();
        QVERIFY(first->isVisible());
        QCOMPARE(first->geometry(), screens.first()->geometry());
        QVERIFY(first->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(first->flags().testFlag(Qt::BypassWindowManagerHint));
        QVERIFY(first->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(first->cursorView()->isFollowing());

        // A second show replaces the first set at once.
        manager.show(screens, &companion);
        QVERIFY(!first);
        first = manager.overlayWindows().first();
        manager.hide();
        QVERIFY(!first);
        QVERIFY(manager.overlayWindows().isEmpty());
        QVERIFY(!manager.companion());

        // A fade takes the set at once and removes it when done.
        manager.show(screens, &companion);
        QPointer<OverlayWindow> fading = manager.overlayWindows().first();
        manager.fadeOut(0.4);
        QVERIFY(manager.isFadingOut());
        QVERIFY(manager.overlayWindows().isEmpty());
        clock.clock.advance(0.2);
        QVERIFY(fading);
        QVERIFY(fading->opacity() < 1 && fading->opacity() > 0);

        // Shown again mid-fade: new windows at full opacity; the fade still ends the old ones.
        manager.show(screens, &companion);
        QPointer<OverlayWindow> fresh = manager.overlayWindows().first();
        QCOMPARE(fresh->opacity(), 1.0);
        QVERIFY(fading);
        manager.hide(); // does not touch the fading set
        QVERIFY(fading);
        manager.show(screens, &companion);
        clock.clock.advance(0.25);
        QVERIFY(!fading);
        QVERIFY(!manager.isFadingOut());
        QCOMPARE(manager.overlayWindows().size(), screens.size());
        QCOMPARE(manager.overlayWindows().first()->opacity(), 1.0);
    }
};

QTEST_MAIN(TestOverlayWindowManager)
#include "tst_overlaywindowmanager.moc"
