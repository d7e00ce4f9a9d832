#include "app/OltoDebugLog.h"
#include "app/OltoSoundPlayer.h"
#include "companion/CompanionReplyTags.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "overlay/OltoActionToastPresenter.h"
#include "support/SilentSoundPlayer.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace olto;

namespace {
QStringList describe(const OltoMemory &memory)
{
    QStringList lines;
    for (const OltoMemoryItem &item : memory.items())
        lines << item.text + QStringLiteral(" @") + item.appBundleID.value_or(QStringLiteral("-"));
    return lines;
}
} // namespace

// The memory tags of a reply reach the stores and the "Saved to memory" toast.
class TestCompanionMemoryTags : public QObject {
    Q_OBJECT

private slots:
    void applyMemoryTags_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("memory");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QString>("subtitle"); // empty: no toast
        QTest::newRow("app fact and general fact")
            << "Sure.[REMEMBER:likes dark mode] [REMEMBER-APP: uses tabs ]"
            << QStringList{"uses tabs @org.kde.kate", "likes dark mode @-"} << "" << "2 things noted";
        QTest::newRow("one fact") << "[REMEMBER:drinks tea]" << QStringList{"drinks tea @-"} << "" << "drinks tea";
        QTest::newRow("empty fact neither added nor counted") << "[REMEMBER:  ][REMEMBER:x]" << QStringList{"x @-"}
                                                              << "" << "x";
        QTest::newRow("only an empty fact") << "[REMEMBER: \n ]" << QStringList{} << "" << "";
        QTest::newRow("a duplicate is counted though not kept")
            << "[REMEMBER:Tea][REMEMBER:tea]" << QStringList{"Tea @-"} << "" << "2 things noted";
        QTest::newRow("no closing bracket") << "[REMEMBER:likes tea" << QStringList{} << "" << "";
        QTest::newRow("last resume wins") << "[RESUME:step one] then [RESUME: step two ]" << QStringList{}
                                          << "step two @org.kde.kate" << "";
        QTest::newRow("forget") << "[FORGET:COFFEE]" << QStringList{} << "" << "";
    }
    void applyMemoryTags()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, memory);
        QFETCH(QString, resume);
        QFETCH(QString, subtitle);
        test::TemporaryHome home;
        ScopedManualScheduler time;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        OltoMemory store(&log);
        OltoSessionState session(&log);
        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());

        CompanionReplyTags::applyMemoryTags(reply, QStringLiteral("org.kde.kate"), store, session, toasts);
        QCOMPARE(describe(store), memory);
        const auto activity = session.lastActivity();
        QCOMPARE(activity ? activity->summary + QStringLiteral(" @") + activity->appBundleID.value_or("-") : QString(),
                 resume);
        // The toast comes on a later turn of the event loop, after the reply handling went on.
        QVERIFY(!toasts.state()->current());
        time.clock.advance(0);
        if (subtitle.isEmpty()) {
            QVERIFY(!toasts.state()->current());
            return;
        }
        QVERIFY(toasts.state()->current());
        QCOMPARE(toasts.state()->iconSystemName(), QStringLiteral("brain"));
        QCOMPARE(toasts.state()->title(), QStringLiteral("Saved to memory"));
        QCOMPARE(toasts.state()->subtitle(), subtitle);
    }

    void aFactTheFileDidNotTakeIsNotCalledSaved()
    {
        test::TemporaryHome home;
        ScopedManualScheduler time;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        OltoMemory store(&log);
        OltoSessionState session(&log);
        // A plain file where the data folder should be: no write can succeed, whoever runs this.
        QVERIFY(QDir(AppPaths::dataDir()).removeRecursively());
        QFile blocker(AppPaths::dataDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());

        CompanionReplyTags::applyMemoryTags(QStringLiteral("Noted.[REMEMBER:drinks tea]"), std::nullopt, store, session,
                                            toasts);
        time.clock.advance(0);
        QVERIFY(toasts.state()->current());
        QCOMPARE(toasts.state()->iconSystemName(), QStringLiteral("exclamationmark.triangle"));
        QCOMPARE(toasts.state()->title(), QStringLiteral("Couldn't save that to memory."));
        QCOMPARE(toasts.state()->subtitle(), QStringLiteral("drinks tea"));
        log.waitForIdle();
        QFile logFile(log.filePath());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(logFile.readAll()).count(QStringLiteral("[error] couldn't save memory.json: ")), 1);
    }

    void forgetRemovesMatchingFacts()
    {
        test::TemporaryHome home;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        OltoMemory store(&log);
        OltoSessionState session(&log);
        store.add(QStringLiteral("Likes coffee in the morning"));
        store.add(QStringLiteral("likes tea"));
        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());
        CompanionReplyTags::applyMemoryTags(QStringLiteral("Noted. [FORGET: COFFEE ]"), std::nullopt, store, session,
                                            toasts);
        QCOMPARE(describe(store), QStringList{"likes tea @-"});
    }
};

QTEST_MAIN(TestCompanionMemoryTags)
#include "tst_companionmemorytags.moc"
