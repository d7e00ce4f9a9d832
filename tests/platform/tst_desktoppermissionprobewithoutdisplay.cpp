// Without an X display (the offscreen platform) and whatever bus there is, the probe answers at
// once with the reasons, and a screen grab fails with a message instead of hanging.
#include "core/OltoError.h"
#include "platform/linux/DesktopPermissionProbe.h"
#include "support/CoroTest.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

using namespace olto;

class TestDesktopPermissionProbeWithoutDisplay : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutX11()
    {
        DesktopPermissionProbe probe;
        const PermissionSnapshot snapshot = probe.check();
        QVERIFY(!snapshot.hasAccessibility);
        QVERIFY(!snapshot.hasScreenRecording);
        QCOMPARE(snapshot.accessibilityProblem, QStringLiteral("there is no X11 display"));
        QCOMPARE(probe.check(), snapshot);
    }

    void aScreenGrabFailsWithAMessage()
    {
        DesktopPermissionProbe probe;
        try {
            test::runSync(probe.grabFirstScreen(QSize(320, 240)));
            QFAIL("the grab should fail");
        } catch (const OltoError &error) {
            QCOMPARE(error.domain(), QStringLiteral("CompanionScreenCapture"));
            QCOMPARE(error.description(), QStringLiteral("Screen capture needs an X11 session."));
        }
    }
};

QTEST_MAIN(TestDesktopPermissionProbeWithoutDisplay)
#include "tst_desktoppermissionprobewithoutdisplay.moc"
