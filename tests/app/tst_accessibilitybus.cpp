// olto-test: desktop
#include "app/WindowPositionManager.h"
#include "platform/DesktopIntegration.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTest>

using namespace olto;

// The real accessibility bus of the test session: opening the accessibility settings switches it on.
class TestAccessibilityBus : public QObject {
    Q_OBJECT
private slots:
    void openingAccessibilitySettingsSwitchesTheBusOn()
    {
        qunsetenv("XDG_CURRENT_DESKTOP"); // no settings program is started
        LinuxDesktopIntegration desktop;
        if (!desktop.isAccessibilityBusEnabled())
            QSKIP("no accessibility bus in this session");
        desktop.setAccessibilityBusEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.isAccessibilityBusEnabled(), std::optional(false), test::realTimeBound(3000));

        WindowPositionManager::openAccessibilitySettings();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.isAccessibilityBusEnabled(), std::optional(true), test::realTimeBound(3000));
    }

    void revealWithoutAFileManagerOpensNothingHarmful()
    {
        // No FileManager1 service runs in the test session: the call fails and the fallback runs.
        LinuxDesktopIntegration desktop;
        bool answered = false, shown = true;
        QObject context;
        desktop.showItemsInFileManager({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())}, &context,
                                       [&](bool ok) { answered = true; shown = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, test::realTimeBound(5000));
        QVERIFY(!shown);
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityBus)
#include "tst_accessibilitybus.moc"
