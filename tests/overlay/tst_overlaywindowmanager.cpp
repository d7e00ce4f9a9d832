#include "core/Scheduler.h"
#include "overlay/OverlayWindowManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace olto;

class TestOverlayWindowManager : public QObject {
    Q_OBJECT
private slots:
    void showHideAndFade()
    {
        ScopedManualScheduler clock;
        OverlayWindowManager manager;
        QObject companion;
        const QList<QScreen *> screens = QGuiApplication::screens();
        QVERIFY(manager.overlayScreens().isEmpty());
        manager.fadeOut(0.4); // nothing shown: nothing to fade
        QVERIFY(!manager.isFadingOut());

        manager.show(screens, &companion);
        QCOMPARE(manager.overlayScreens(), screens);
        QCOMPARE(manager.companion(), &companion);
        manager.hide();
        QVERIFY(manager.overlayScreens().isEmpty());

        // A fade keeps the overlays until it ends.
        manager.show(screens, &companion);
        manager.fadeOut(0.4);
        QVERIFY(manager.isFadingOut());
        clock.clock.advance(0.39);
        QCOMPARE(manager.overlayScreens(), screens);
        clock.clock.advance(0.01);
        QVERIFY(manager.overlayScreens().isEmpty());
        QVERIFY(!manager.isFadingOut());

        // Showing again during a fade replaces the fading set, and the fade no longer ends it.
        manager.show(screens, &companion);
        manager.fadeOut(0.4);
        clock.clock.advance(0.2);
        manager.show(screens, &companion);
        QVERIFY(!manager.isFadingOut());
        clock.clock.advance(1);
        QCOMPARE(manager.overlayScreens(), screens);
    }
};

QTEST_MAIN(TestOverlayWindowManager)
#include "tst_overlaywindowmanager.moc"
