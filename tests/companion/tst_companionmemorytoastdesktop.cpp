// olto-test: desktop
#include "app/OltoDebugLog.h"
#include "app/OltoSoundPlayer.h"
#include "companion/CompanionReplyTags.h"
#include "core/Scheduler.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "overlay/OltoActionToastPanel.h"
#include "overlay/OltoActionToastPresenter.h"
#include "support/SilentSoundPlayer.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

using namespace olto;

// A reply's memory tags end up in memory.json of the user's data folder and as a toast on screen.
class TestCompanionMemoryToastDesktop : public QObject {
    Q_OBJECT

private slots:
    void rememberedFactsAndTheirToast()
    {
        test::TemporaryHome home;
        ScopedManualScheduler time;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        OltoMemory memory(&log);
        OltoSessionState session(&log);
        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());

        const QString reply = QStringLiteral("Got it! [REMEMBER-APP:prefers tabs over spaces] I'll keep that in mind."
                                             "[REMEMBER:works on the billing service]");
        CompanionReplyTags::applyMemoryTags(reply, QStringLiteral("org.kde.kate"), memory, session, toasts);

        QFile file(memory.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].toObject().value("text").toString(), QStringLiteral("prefers tabs over spaces"));
        QCOMPARE(items[0].toObject().value("appBundleID").toString(), QStringLiteral("org.kde.kate"));
        QCOMPARE(items[1].toObject().value("text").toString(), QStringLiteral("works on the billing service"));
        QVERIFY(!items[1].toObject().contains("appBundleID"));

        time.clock.advance(0); // the toast's turn
        QVERIFY(toasts.panel());
        QQuickView *window = toasts.panel()->window();
        QVERIFY(QTest::qWaitForWindowExposed(window, test::realTimeBound(5000)));
        time.clock.advance(1.0);
        QCOMPARE(toasts.state()->subtitle(), QStringLiteral("2 things noted"));
        QQuickItem *subtitle = window->rootObject()->findChild<QQuickItem *>(QStringLiteral("toastSubtitle"));
        QCOMPARE(subtitle->property("text").toString(), QStringLiteral("2 things noted"));
        const QImage image = window->grabWindow();
        QVERIFY(QDir().mkpath(test::ViewTestHarness::artifactFolder())); // a fresh build folder has none yet
        QVERIFY(image.save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/toast-memory-end-to-end.png")));
        // The chip is drawn: its dark surface at the middle of the panel's top part.
        const QColor middle = image.pixelColor(220, 30);
        QCOMPARE(middle.alpha(), 255);
        QVERIFY(middle.red() < 60 && middle.green() < 60 && middle.blue() < 90);
    }
};

QTEST_MAIN(TestCompanionMemoryToastDesktop)
#include "tst_companionmemorytoastdesktop.moc"
