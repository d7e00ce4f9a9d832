#include "agent/AgentTaskStore.h"
#include "core/ConsoleLine.h"
#include "support/StoreTestRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::StoreTestRig;

namespace {
const QString kFile = QStringLiteral("agent-tasks.json");

ConversationTurn turn(int n, std::optional<QByteArray> image = std::nullopt)
{
    return ConversationTurn{QStringLiteral("ask %1").arg(n), QStringLiteral("answer %1").arg(n), std::move(image)};
}

QList<ConversationTurn> turns(int from, int to)
{
    QList<ConversationTurn> list;
    for (int n = from; n <= to; ++n)
        list.append(turn(n));
    return list;
}

QStringList titles(const AgentTaskStore &store)
{
    QStringList list;
    for (const auto &task : store.tasks())
        list.append(task.title);
    return list;
}

QJsonObject storedTask(int n)
{
    SavedAgentTask task{QUuid::createUuid(), QStringLiteral("task %1").arg(n), "done", 700000000.0 + n,
                        700000000.0 + n, {turn(1)}};
    return task.toJson();
}
} // namespace

class TestAgentTaskStore : public QObject {
    Q_OBJECT
private slots:
    void saveKeepsTheLastSixTurns_data()
    {
        QTest::addColumn<int>("turnCount");
        QTest::addColumn<int>("firstKept");
        QTest::newRow("nine turns") << 9 << 4;
        QTest::newRow("six turns") << 6 << 1;
        QTest::newRow("none") << 0 << 1;
    }

    void saveKeepsTheLastSixTurns()
    {
        QFETCH(int, turnCount);
        QFETCH(int, firstKept);
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        QSignalSpy changes(&store, &AgentTaskStore::tasksChanged);
        const SavedAgentTask saved = store.save(QStringLiteral(" Book a table "), QStringLiteral("Booked for 8"), turns(1, turnCount));
        QCOMPARE(saved.history, turns(firstKept, turnCount));
        QCOMPARE(saved.title, QStringLiteral(" Book a table ")); // as passed
        QCOMPARE(saved.createdAt, rig.now());
        QCOMPARE(saved.updatedAt, rig.now());
        QCOMPARE(store.tasks(), QList<SavedAgentTask>{saved});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(rig.infoLines(), QStringList{"agent task + \" Book a table \""});
        store.flush();
        const QJsonObject written = rig.readJson(kFile).array().first().toObject();
        QVERIFY(written.value("history").isArray());
        QCOMPARE(written.value("history").toArray().size(), turnCount - firstKept + 1);
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.tasks(), store.tasks());
    }

    void theFortyFirstSaveDropsTheEarliestSaved()
    {
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        for (int i = 1; i <= 40; ++i) {
            store.save(QStringLiteral("task %1").arg(i), "done", {});
            rig.scheduler.clock.advance(1);
        }
        // The earliest saved was extended last, yet the cap follows the saving order.
        store.appendTurn(store.tasks().first().id, turn(1), "more");
        store.save(QStringLiteral("task 41"), "done", {});
        QCOMPARE(store.count(), 40);
        QCOMPARE(store.tasks().first().title, QStringLiteral("task 2"));
        QCOMPARE(store.tasks().last().title, QStringLiteral("task 41"));
        store.flush();
        QCOMPARE(rig.readJson(kFile).array().size(), 40);
    }

    void appendTurnExtendsTheTask()
    {
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        store.save("first", "s1", {});
        const SavedAgentTask saved = store.save("Clean the downloads", "Moved 3 files", turns(1, 6));
        store.save("third", "s3", {});
        rig.scheduler.clock.advance(90);
        store.appendTurn(saved.id, turn(7), QStringLiteral("Moved 5 files"));
        const SavedAgentTask extended = *store.task(saved.id);
        QCOMPARE(extended.history, turns(2, 7));
        QCOMPARE(extended.summary, QStringLiteral("Moved 5 files"));
        QCOMPARE(extended.updatedAt, saved.updatedAt + 90);
        QCOMPARE(extended.createdAt, saved.createdAt);
        QCOMPARE(extended.title, saved.title);
        QCOMPARE(titles(store), (QStringList{"first", "Clean the downloads", "third"})); // keeps its place
        QCOMPARE(rig.infoLines().last(), QStringLiteral("agent task ↻ \"Clean the downloads\""));
        store.flush();
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.tasks(), store.tasks());
    }

    void unknownIdsAndAnEmptyStoreWriteNothing()
    {
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        store.clearAll();
        store.flush();
        QVERIFY(!QFileInfo::exists(rig.dataPath(kFile)));

        rig.writeData(kFile, QJsonDocument(QJsonArray{storedTask(1)}).toJson(QJsonDocument::Indented));
        const QByteArray before = rig.readData(kFile);
        AgentTaskStore loaded(rig.debugLog.get());
        loaded.flush();
        QSignalSpy changes(&loaded, &AgentTaskStore::tasksChanged);
        loaded.appendTurn(QUuid::createUuid(), turn(2), "new");
        loaded.remove(QUuid::createUuid());
        loaded.flush();
        QCOMPARE(rig.readData(kFile), before);
        QVERIFY(rig.infoLines().isEmpty());
        QCOMPARE(changes.size(), 0);
        QCOMPARE(loaded.tasks().first().history, QList<ConversationTurn>{turn(1)});

        loaded.save("second", "s", {});
        loaded.remove(loaded.tasks().first().id);
        QCOMPARE(titles(loaded), QStringList{"second"});
        loaded.clearAll();
        loaded.flush();
        QCOMPARE(rig.readJson(kFile), QJsonDocument(QJsonArray()));
        QCOMPARE(rig.infoLines(), (QStringList{"agent task + \"second\"", "agent task − removed 1", "agent task − cleared all"}));
    }

    void imagesAreBase64AndOptional()
    {
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        const QByteArray image("\x89PNG\r\n\x1a\n\x00\xff\xfe", 11);
        store.save("Scan", "read the receipt", {turn(1, image), turn(2)});
        store.flush();
        const QJsonArray history = rig.readJson(kFile).array().first().toObject().value("history").toArray();
        QCOMPARE(history.at(0).toObject().value("attachedImageData").toString(), QString::fromLatin1(image.toBase64()));
        QVERIFY(!history.at(1).toObject().contains("attachedImageData"));
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.tasks().first().history.at(0).attachedImageData, std::optional<QByteArray>(image));
        QCOMPARE(reread.tasks().first().history.at(1).attachedImageData, std::nullopt);
    }

    void decodesNullImagesAndUnknownKeys()
    {
        StoreTestRig rig;
        QJsonObject task = storedTask(1);
        task.insert("pinned", true);
        task.insert("history", QJsonArray{QJsonObject{{"userTranscript", "a"}, {"assistantResponse", "b"},
                                                      {"attachedImageData", QJsonValue::Null}, {"mood", 1}}});
        rig.writeData(kFile, QJsonDocument(QJsonArray{task}).toJson());
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.tasks().first().history, (QList<ConversationTurn>{{"a", "b", std::nullopt}}));
    }

    void aBadFileIsSetAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto changed = [](const char *key, const QJsonValue &value) {
            QJsonObject bad = storedTask(2);
            if (value.isUndefined())
                bad.remove(QLatin1String(key));
            else
                bad.insert(QLatin1String(key), value);
            return QJsonDocument(QJsonArray{storedTask(1), bad}).toJson();
        };
        QTest::newRow("no history") << changed("history", QJsonValue::Undefined);
        QTest::newRow("no summary") << changed("summary", QJsonValue::Undefined);
        QTest::newRow("id lower-case without hyphens") << changed("id", "0123456789abcdef0123456789abcdef");
        QTest::newRow("a turn without its answer") << changed("history", QJsonArray{QJsonObject{{"userTranscript", "a"}}});
        QTest::newRow("an image not Base64") << changed("history", QJsonArray{QJsonObject{
                                                    {"userTranscript", "a"}, {"assistantResponse", "b"}, {"attachedImageData", "%%%"}}});
        QTest::newRow("a turn not an object") << changed("history", QJsonArray{"hello"});
    }

    void aBadFileIsSetAsideAndReplaced()
    {
        QFETCH(QByteArray, bytes);
        StoreTestRig rig;
        rig.writeData(kFile, bytes);
        ConsoleCapture console;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        QCOMPARE(store.count(), 0);
        const QStringList aside = rig.asideCopies(kFile);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(rig.readData(aside.first()), bytes);
        QCOMPARE(console.lines().size(), 1);
        store.save("fresh", "s", {});
        store.flush();
        QCOMPARE(rig.readJson(kFile).array().size(), 1);
    }

    void aFailedWriteKeepsTheOldFileAndTheChange()
    {
        StoreTestRig rig;
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        const SavedAgentTask saved = store.save("one", "s", {turn(1)});
        store.flush();
        const QByteArray before = rig.readData(kFile);
        {
            // The file is written on the store's own thread, so the failure must hold for every
            // thread and user: the data folder is moved away and a plain file put in its place.
            const QString dataDir = AppPaths::dataDir();
            QVERIFY(QDir().rename(dataDir, dataDir + ".away"));
            QFile blocker(dataDir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            store.appendTurn(saved.id, turn(2), "s2");
            store.flush();
            QVERIFY(QFile::remove(dataDir));
            QVERIFY(QDir().rename(dataDir + ".away", dataDir));
            QVERIFY(store.hasUnsavedChanges());
            QCOMPARE(rig.readData(kFile), before);
        }
        QCOMPARE(rig.errorLines().size(), 1);
        QVERIFY(rig.errorLines().first().startsWith("couldn't save agent-tasks.json: "));
        QCOMPARE(store.task(saved.id)->history, turns(1, 2));
        QCOMPARE(rig.infoLines().last(), QStringLiteral("agent task ↻ \"one\""));
        store.save("two", "s", {});
        store.flush();
        QVERIFY(!store.hasUnsavedChanges());
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.tasks(), store.tasks());
    }

    // The file is read on a worker from the moment the store is made; whatever comes first, a
    // read or a change, waits for it, so every answer holds the file's tasks and no change is
    // lost or made to an empty list. The views still hear loaded(), once.
    void readsAndChangesBeforeTheFileIsReadSeeIt_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("read") << "read";
        QTest::newRow("remove") << "remove";
        QTest::newRow("append") << "append";
        QTest::newRow("save") << "save";
    }
    void readsAndChangesBeforeTheFileIsReadSeeIt()
    {
        QFETCH(QString, first);
        StoreTestRig rig;
        const QJsonObject one = storedTask(1);
        const QJsonObject two = storedTask(2);
        rig.writeData(kFile, QJsonDocument(QJsonArray{one, two}).toJson());
        const QUuid idOne(one.value("id").toString());
        const QUuid idTwo(two.value("id").toString());
        AgentTaskStore store(rig.debugLog.get());
        QSignalSpy loaded(&store, &AgentTaskStore::loaded);
        QVERIFY(!store.isLoaded());

        QStringList expected{"task 1", "task 2"};
        if (first == "read") {
            QCOMPARE(store.count(), 2);
            QCOMPARE(store.task(idTwo)->title, QStringLiteral("task 2"));
        } else if (first == "remove") {
            store.remove(idOne);
            expected = {"task 2"};
        } else if (first == "append") {
            store.appendTurn(idOne, turn(2), "extended");
        } else {
            store.save("early", "s", {});
            expected.append("early");
        }
        QVERIFY(store.isLoaded());
        QCOMPARE(titles(store), expected);
        if (first == "append")
            QCOMPARE(store.task(idOne)->history, turns(1, 2));
        QVERIFY(loaded.wait(test::realTimeBound(5000)));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(titles(store), expected);
        store.flush();
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.tasks(), store.tasks());
        QCOMPARE(rig.infoLines().filter(QStringLiteral("agent task")).size(), first == "read" ? 0 : 1);
    }

    void aChangeJustBeforeQuittingReachesTheFile()
    {
        StoreTestRig rig;
        QUuid id;
        {
            AgentTaskStore store(rig.debugLog.get());
            id = store.save("first", "s", {turn(1)}).id;
            for (int n = 2; n <= 8; ++n)
                store.appendTurn(id, turn(n), QStringLiteral("s%1").arg(n));
        }
        AgentTaskStore reread(rig.debugLog.get());
        reread.flush();
        QCOMPARE(reread.task(id)->history, turns(3, 8));
        QCOMPARE(reread.task(id)->summary, QStringLiteral("s8"));
    }

    void writtenFileHasTheStoredEncoding()
    {
        StoreTestRig rig;
        rig.scheduler.clock.advance(3.5);
        AgentTaskStore store(rig.debugLog.get());
        store.flush();
        const SavedAgentTask saved = store.save("Title", "Summary", {turn(1)});
        store.flush();
        const QJsonObject task = rig.readJson(kFile).array().first().toObject();
        QCOMPARE(task.keys(), (QStringList{"createdAt", "history", "id", "summary", "title", "updatedAt"}));
        QCOMPARE(task.value("id").toString(), saved.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(task.value("createdAt"), QJsonValue(801964803.5));
        QCOMPARE(task.value("updatedAt"), QJsonValue(801964803.5));
        QCOMPARE(task.value("history").toArray().first().toObject(),
                 (QJsonObject{{"userTranscript", "ask 1"}, {"assistantResponse", "answer 1"}}));
        QCOMPARE(QFileInfo(rig.dataPath(kFile)).permissions() & 0x0177, QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestAgentTaskStore)
#include "tst_agenttaskstore.moc"
