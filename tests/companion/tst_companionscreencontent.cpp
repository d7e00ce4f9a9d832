// olto-test: desktop
// The screen-content request of a real companion under Xvfb: the desktop probe grabs the first
// screen at 320 × 240 and the local backend hears "permission_granted" with "screen_content".
#include "app/OltoAnalytics.h"
#include "companion/CompanionManager.h"
#include "core/ConsoleLine.h"
#include "core/UserDefaults.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace olto;

class TestCompanionScreenContent : public QObject {
    Q_OBJECT
private slots:
    void theRequestGrabsTheFirstScreen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X11 desktop session");
        test::TemporaryHome home;
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        OltoAnalytics analytics;
        analytics.setup(OltoAnalytics::bundleConfiguration());
        OltoAnalytics::setShared(&analytics);
        ConsoleCapture console;
        {
            CompanionManager companion(nullptr);
            companion.setIsRequestingScreenContent(true);
            test::runSync(companion.requestScreenContentPermission());
            QVERIFY(!companion.isRequestingScreenContent());
            QVERIFY(companion.hasScreenContentPermission());
        }
        QVERIFY2(console.contains(QStringLiteral("🔑 Screen content capture result — width: 320, height: 240, didCapture: true")),
                 qPrintable(console.lines().join('\n')));
        QVERIFY(UserDefaults::standard().boolValue("hasScreenContentPermission"));
        QSignalSpy finished(&analytics, &OltoAnalytics::batchFinished);
        analytics.flush();
        QVERIFY(finished.wait(test::realTimeBound(5000)));
        OltoAnalytics::setShared(nullptr);
        QStringList recorded;
        for (const QJsonObject &event : backend.analyticsEvents())
            recorded << event.value("event").toString() + ":" + event.value("properties").toObject().value("permission").toString();
        QCOMPARE(recorded, QStringList{"permission_granted:screen_content"});
    }
};

QTEST_MAIN(TestCompanionScreenContent)
#include "tst_companionscreencontent.moc"
