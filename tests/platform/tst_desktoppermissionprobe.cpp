// olto-test: desktop
// The real desktop's answers in the test session: X11 with XTEST and XInput2, the accessibility
// bus switched on, a PulseAudio source. Switching the bus off and on again is seen without a
// round trip of the poll's own.
#include "core/OltoError.h"
#include "platform/linux/DesktopPermissionProbe.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTest>

using namespace olto;

namespace {
void setBusEnabled(bool enabled)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
}
} // namespace

class TestDesktopPermissionProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.a11y.Bus"))
            QSKIP("no accessibility bus in this session");
    }
    void cleanup() { setBusEnabled(true); }

    void theSessionGrantsAllThree()
    {
        DesktopPermissionProbe probe;
        const PermissionSnapshot snapshot = probe.check();
        QVERIFY2(snapshot.hasAccessibility, qPrintable(snapshot.accessibilityProblem));
        QVERIFY(snapshot.accessibilityProblem.isEmpty());
        QVERIFY(snapshot.hasScreenRecording);
        QVERIFY(snapshot.hasMicrophone);
        QCOMPARE(probe.check(), snapshot);
    }

    void theBusSwitchIsFollowedFromItsSignal()
    {
        DesktopPermissionProbe probe;
        QVERIFY(probe.check().hasAccessibility);
        // Its watchers hear the switch, so nobody needs to poll it.
        QObject watcher;
        QList<bool> heard;
        QVERIFY(probe.watchChanges(&watcher, [&] { heard.append(probe.check().hasAccessibility); }));
        setBusEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(heard.contains(false), test::realTimeBound(3000));
        QVERIFY(!probe.check().hasAccessibility);
        QCOMPARE(probe.check().accessibilityProblem, QStringLiteral("the accessibility bus is off"));
        // The other answers do not depend on the bus.
        QVERIFY(probe.check().hasScreenRecording);
        setBusEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(heard.endsWith(true), test::realTimeBound(3000));
        QVERIFY(probe.check().hasAccessibility);
    }

    void aProbeMadeWhileTheBusIsOffSeesItOff()
    {
        setBusEnabled(false);
        DesktopPermissionProbe probe;
        QVERIFY(!probe.check().hasAccessibility);
        setBusEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(probe.check().hasAccessibility, test::realTimeBound(3000));
    }

    void grabsTheFirstScreenScaled()
    {
        DesktopPermissionProbe probe;
        const std::optional<QImage> image = test::runSync(probe.grabFirstScreen(QSize(320, 240)));
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(320, 240));
    }
};

QTEST_MAIN(TestDesktopPermissionProbe)
#include "tst_desktoppermissionprobe.moc"
