#include "agent/AgentTaskStore.h"
#include "app/OltoDebugLog.h"
#include "companion/SetAsideStoresNotice.h"
#include "core/AppPaths.h"
#include "core/Scheduler.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"
#include "overlay/OltoActionToastPresenter.h"
#include "support/SilentSoundPlayer.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace olto;

namespace {
void writeDataFile(const QString &name, const QByteArray &bytes)
{
    QVERIFY(AppPaths::ensurePrivateDir(AppPaths::dataDir()));
    QFile file(AppPaths::dataDir() + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// A store file that did not decode is kept aside; the user hears of it once, with the name it got.
class TestSetAsideStoresNotice : public QObject {
    Q_OBJECT

private slots:
    void toastText_data()
    {
        QTest::addColumn<QStringList>("stores");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("one") << QStringList{"memory"} << "Your memory file could not be read"
                             << "It was kept as memory 1";
        QTest::newRow("two") << QStringList{"memory", "skills"} << "Your memory and skills files could not be read"
                             << "They were kept as memory 1 and skills 2";
        QTest::newRow("three") << QStringList{"memory", "skills", "agent tasks"}
                               << "Your memory, skills and agent tasks files could not be read"
                               << "They were kept as memory 1, skills 2 and agent tasks 3";
    }
    void toastText()
    {
        QFETCH(QStringList, stores);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QList<SetAsideStoresNotice::KeptFile> kept;
        for (int i = 0; i < stores.size(); ++i)
            kept.append({stores[i], stores[i] + QLatin1Char(' ') + QString::number(i + 1)});
        const auto toast = SetAsideStoresNotice::toast(kept);
        QVERIFY(toast);
        QCOMPARE(toast->title, title);
        QCOMPARE(toast->subtitle, subtitle);
        QVERIFY(!SetAsideStoresNotice::toast({}));
    }

    void undecodableStoreFilesAreReportedWithTheirKeptNames()
    {
        test::TemporaryHome home;
        ScopedManualScheduler time;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        writeDataFile(QStringLiteral("memory.json"), "[{\"text\": ");  // not JSON
        writeDataFile(QStringLiteral("skills.json"), "[{\"name\": 3}]"); // JSON, records that do not decode
        writeDataFile(QStringLiteral("agent-tasks.json"), "[]");         // fine
        OltoMemory memory(&log);
        OltoSkillStore skills(&log);
        AgentTaskStore tasks(&log);
        OltoSessionState session(&log); // missing: fine

        QVERIFY(memory.setAsideFileName().startsWith(QStringLiteral("memory.json.corrupt-")));
        QVERIFY(skills.setAsideFileName().startsWith(QStringLiteral("skills.json.corrupt-")));
        QVERIFY(QFileInfo::exists(AppPaths::dataDir() + QLatin1Char('/') + memory.setAsideFileName()));
        QVERIFY(QFileInfo::exists(AppPaths::dataDir() + QLatin1Char('/') + skills.setAsideFileName()));
        QVERIFY(tasks.setAsideFileName().isEmpty());
        QVERIFY(session.setAsideFileName().isEmpty());

        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());
        QVERIFY(SetAsideStoresNotice::show(toasts, &memory, &skills, &tasks, &session));
        QCOMPARE(toasts.state()->title(), QStringLiteral("Your memory and skills files could not be read"));
        QCOMPARE(toasts.state()->subtitle(), QStringLiteral("They were kept as ") + memory.setAsideFileName()
                                                 + QStringLiteral(" and ") + skills.setAsideFileName());

        // Stores whose files decoded have nothing to report.
        OltoMemory fresh(&log);
        QVERIFY(fresh.setAsideFileName().isEmpty());
        QVERIFY(!SetAsideStoresNotice::show(toasts, &fresh, nullptr, &tasks, nullptr));
    }

    // The agent tasks are read on a worker, after the start has looked at the other stores: the
    // notice waits for them instead of leaving them out, and names every store in one toast.
    void theAgentTasksAreReportedOnceTheirFileIsRead()
    {
        test::TemporaryHome home;
        ScopedManualScheduler time;
        OltoDebugLog log(home.path() + QStringLiteral("/logs"));
        writeDataFile(QStringLiteral("memory.json"), "not json");
        writeDataFile(QStringLiteral("agent-tasks.json"), "[{\"id\": 1}]");
        OltoMemory memory(&log);
        AgentTaskStore tasks(&log);
        QVERIFY(!tasks.isLoaded());
        const auto sounds = test::silentSoundPlayer();
        OltoActionToastPresenter toasts(sounds.get());
        SetAsideStoresNotice::showOnceLoaded(toasts, &memory, nullptr, &tasks, nullptr);
        QTRY_COMPARE(toasts.state()->title(), QStringLiteral("Your memory and agent tasks files could not be read"));
        QVERIFY(tasks.setAsideFileName().startsWith(QStringLiteral("agent-tasks.json.corrupt-")));
        QCOMPARE(toasts.state()->subtitle(), QStringLiteral("They were kept as ") + memory.setAsideFileName()
                                                 + QStringLiteral(" and ") + tasks.setAsideFileName());
    }
};

QTEST_MAIN(TestSetAsideStoresNotice)
#include "tst_setasidestoresnotice.moc"
