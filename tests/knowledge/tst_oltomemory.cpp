#include "core/ConsoleLine.h"
#include "knowledge/OltoMemory.h"
#include "support/FolderSyncRecorder.h"
#include "support/ReadOnlyFolder.h"
#include "support/StoreTestRig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>

using namespace olto;
using test::StoreTestRig;

namespace {
const QString kFile = QStringLiteral("memory.json");

QStringList texts(const OltoMemory &memory)
{
    QStringList list;
    for (const auto &item : memory.items())
        list.append(item.text);
    return list;
}

// A stored item in the file's own encoding, with an extra key a rewrite would drop: a file that
// still holds "extra" was not rewritten.
QJsonObject storedItem(const QString &text, const QJsonValue &app = QJsonValue::Undefined, int n = 0)
{
    QJsonObject object{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))},
                       {"text", text},
                       {"createdAt", 700000000.5 + n},
                       {"extra", "kept until rewritten"}};
    if (!app.isUndefined())
        object.insert("appBundleID", app);
    return object;
}

void seed(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const auto &item : items)
        array.append(item);
    StoreTestRig::writeData(kFile, QJsonDocument(array).toJson(QJsonDocument::Indented));
}
} // namespace

class TestOltoMemory : public QObject {
    Q_OBJECT
private slots:
    void addKeepsTrimmedFactsOnceIgnoringCase_data()
    {
        QTest::addColumn<QStringList>("adds");    // "text|app" (no "|": general)
        QTest::addColumn<QStringList>("stored");  // "text|app"
        QTest::addColumn<QStringList>("logLines");
        QTest::newRow("trimmed") << QStringList{"  likes tea\n"} << QStringList{"likes tea|"}
                                 << QStringList{"memory + \"likes tea\""};
        QTest::newRow("for an app") << QStringList{"uses tabs|org.gnome.TextEditor"}
                                    << QStringList{"uses tabs|org.gnome.TextEditor"}
                                    << QStringList{"memory + \"uses tabs\" [org.gnome.TextEditor]"};
        QTest::newRow("same fact in capitals") << QStringList{"likes tea", "LIKES TEA"} << QStringList{"likes tea|"}
                                               << QStringList{"memory + \"likes tea\""};
        QTest::newRow("same fact in capitals for an app") << QStringList{"likes tea", " Likes Tea |code"}
                                                          << QStringList{"likes tea|"}
                                                          << QStringList{"memory + \"likes tea\""};
        QTest::newRow("app fact, then general") << QStringList{"likes tea|code", "likes tea"}
                                                << QStringList{"likes tea|code"}
                                                << QStringList{"memory + \"likes tea\" [code]"};
        QTest::newRow("blank") << QStringList{" \n\t "} << QStringList{} << QStringList{};
    }

    void addKeepsTrimmedFactsOnceIgnoringCase()
    {
        QFETCH(QStringList, adds);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, logLines);
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        QSignalSpy changes(&memory, &OltoMemory::itemsChanged);
        for (const QString &add : adds) {
            const auto parts = add.split(QLatin1Char('|'));
            memory.add(parts[0], parts.size() > 1 ? std::optional<QString>(parts[1]) : std::nullopt);
        }
        QStringList actual;
        for (const auto &item : memory.items())
            actual.append(item.text + QLatin1Char('|') + item.appBundleID.value_or(QString()));
        QCOMPARE(actual, stored);
        QCOMPARE(rig.infoLines(), logLines);
        QCOMPARE(changes.size(), logLines.size());
        // The file mirrors the list; nothing is written for an ignored add.
        QCOMPARE(QFileInfo::exists(rig.dataPath(kFile)), !stored.isEmpty());
        if (!stored.isEmpty()) {
            OltoMemory reread(rig.debugLog.get());
            QCOMPARE(reread.items(), memory.items());
        }
    }

    void theEightyFirstFactDropsTheOldest()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        for (int i = 1; i <= 81; ++i)
            memory.add(QStringLiteral("fact %1").arg(i));
        QCOMPARE(memory.count(), 80);
        QCOMPARE(memory.items().first().text, QStringLiteral("fact 2"));
        QCOMPARE(memory.items().last().text, QStringLiteral("fact 81"));
        const QJsonArray file = rig.readJson(kFile).array();
        QCOMPARE(file.size(), 80);
        QCOMPARE(file.last().toObject().value("text").toString(), QStringLiteral("fact 81"));
    }

    void aLongerFileLoadsWholeAndTheNextAddCutsIt()
    {
        StoreTestRig rig;
        QList<QJsonObject> items;
        for (int i = 1; i <= 90; ++i)
            items.append(storedItem(QStringLiteral("fact %1").arg(i), QJsonValue::Undefined, i));
        seed(items);
        OltoMemory memory(rig.debugLog.get());
        QCOMPARE(memory.count(), 90);
        memory.add(QStringLiteral("fact 91"));
        QCOMPARE(memory.count(), 80);
        QCOMPARE(memory.items().first().text, QStringLiteral("fact 12"));
        QCOMPARE(rig.readJson(kFile).array().size(), 80);
    }

    void forgetDropsEveryFactContainingTheQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("logLines");
        const QStringList all{"likes tea", "Tea time at four", "drinks coffee"};
        QTest::newRow("capitals") << "TEA" << QStringList{"drinks coffee"} << QStringList{"memory − matching \"TEA\""};
        QTest::newRow("logged as passed") << " TEA\t" << QStringList{"drinks coffee"}
                                          << QStringList{"memory − matching \" TEA\t\""};
        QTest::newRow("a miss") << "juice" << all << QStringList{};
        QTest::newRow("two spaces") << "  " << all << QStringList{};
        QTest::newRow("empty") << "" << all << QStringList{};
    }

    void forgetDropsEveryFactContainingTheQuery()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, left);
        QFETCH(QStringList, logLines);
        StoreTestRig rig;
        seed({storedItem("likes tea", QJsonValue::Undefined, 1), storedItem("Tea time at four", "code", 2),
              storedItem("drinks coffee", QJsonValue::Undefined, 3)});
        const QByteArray before = rig.readData(kFile);
        OltoMemory memory(rig.debugLog.get());
        memory.forget(query);
        QCOMPARE(texts(memory), left);
        QCOMPARE(rig.infoLines(), logLines);
        if (logLines.isEmpty())
            QCOMPARE(rig.readData(kFile), before);
        else
            QCOMPARE(rig.readJson(kFile).array().size(), left.size());
    }

    void removeAndRemoveAll()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        memory.removeAll(); // empty: nothing to write
        memory.remove(QUuid::createUuid());
        QVERIFY(!QFileInfo::exists(rig.dataPath(kFile)));
        QVERIFY(rig.infoLines().isEmpty());

        memory.add("one");
        memory.add("two");
        memory.add("three");
        memory.remove(QUuid::createUuid()); // unknown: nothing
        memory.remove(memory.items().at(1).id);
        QCOMPARE(texts(memory), (QStringList{"one", "three"}));
        QCOMPARE(rig.readJson(kFile).array().size(), 2);
        memory.removeAll();
        QVERIFY(memory.items().isEmpty());
        QCOMPARE(rig.readJson(kFile), QJsonDocument(QJsonArray()));
        QCOMPARE(rig.infoLines(), (QStringList{"memory + \"one\"", "memory + \"two\"", "memory + \"three\"",
                                               "memory − removed 1 (id)", "memory − cleared all"}));
    }

    void promptTextSelectsTheAppsFacts_data()
    {
        QTest::addColumn<QVariant>("app");
        QTest::addColumn<QString>("lines");
        QTest::newRow("no app") << QVariant() << "- likes tea\n- works at night";
        QTest::newRow("with an app") << QVariant("org.gnome.TextEditor")
                                     << "- likes tea\n- uses tabs\n- works at night";
        QTest::newRow("app id compared exactly") << QVariant("ORG.GNOME.TEXTEDITOR") << "- likes tea\n- works at night";
    }

    void promptTextSelectsTheAppsFacts()
    {
        QFETCH(QVariant, app);
        QFETCH(QString, lines);
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        memory.add("likes tea");
        memory.add("uses tabs", QStringLiteral("org.gnome.TextEditor"));
        memory.add("prefers dark mode", QStringLiteral("firefox"));
        memory.add("works at night");
        const auto appID = app.isValid() ? std::optional<QString>(app.toString()) : std::nullopt;
        QCOMPARE(memory.promptText(appID), OltoMemory::promptHeading() + lines);
    }

    void promptTextIsEmptyWhenEveryFactBelongsElsewhere()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        QCOMPARE(memory.promptText(), QString());
        memory.add("prefers dark mode", QStringLiteral("firefox"));
        QCOMPARE(memory.promptText(), QString());
        QCOMPARE(memory.promptText(QStringLiteral("code")), QString());
    }

    void promptHeadingIsExact()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        memory.add("likes tea");
        QCOMPARE(memory.promptText().toUtf8(),
                 QByteArray("what you remember about this user (use it naturally to be helpful \xE2\x80\x94 do NOT recite "
                            "it back or mention that you remember):\n- likes tea"));
    }

    void decodesNullAndUnknownKeys()
    {
        StoreTestRig rig;
        seed({storedItem("likes tea", QJsonValue::Null, 1), storedItem("uses tabs", "code", 2)});
        OltoMemory memory(rig.debugLog.get());
        QCOMPARE(memory.count(), 2);
        QCOMPARE(memory.items().at(0).appBundleID, std::nullopt);
        QCOMPARE(memory.items().at(1).appBundleID, std::optional<QString>("code"));
        QCOMPARE(memory.items().at(1).createdAt, 700000002.5);
        QCOMPARE(memory.items().at(1).id, QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002")));
        QVERIFY(rig.asideCopies(kFile).isEmpty());
    }

    void aBadFileIsSetAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto without = [](const char *key) {
            QJsonObject item = storedItem("b", QJsonValue::Undefined, 2);
            item.remove(QLatin1String(key));
            return QJsonDocument(QJsonArray{storedItem("a", QJsonValue::Undefined, 1), item}).toJson();
        };
        auto with = [](const char *key, const QJsonValue &value) {
            QJsonObject item = storedItem("b", QJsonValue::Undefined, 2);
            item.insert(QLatin1String(key), value);
            return QJsonDocument(QJsonArray{storedItem("a", QJsonValue::Undefined, 1), item}).toJson();
        };
        QTest::newRow("not JSON") << QByteArray("[{\"id\": ");
        QTest::newRow("an object") << QByteArray("{}");
        QTest::newRow("no createdAt") << without("createdAt");
        QTest::newRow("no id") << without("id");
        QTest::newRow("text a number") << with("text", 3);
        QTest::newRow("createdAt a string") << with("createdAt", "2024-01-01");
        QTest::newRow("appBundleID a number") << with("appBundleID", 1);
        QTest::newRow("id with braces") << with("id", "{00000000-0000-4000-8000-000000000002}");
        QTest::newRow("id not hex") << with("id", "00000000-0000-4000-8000-00000000000G");
        QTest::newRow("an element not an object") << QByteArray("[\"likes tea\"]");
    }

    void aBadFileIsSetAsideAndReplaced()
    {
        QFETCH(QByteArray, bytes);
        StoreTestRig rig;
        rig.writeData(kFile, bytes);
        ConsoleCapture console;
        OltoMemory memory(rig.debugLog.get());
        QVERIFY(memory.items().isEmpty());
        const QStringList aside = rig.asideCopies(kFile);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(rig.readData(aside.first()), bytes);
        QVERIFY(!QFileInfo::exists(rig.dataPath(kFile)));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines().first().contains(aside.first()));

        memory.add("likes tea");
        const QJsonArray file = rig.readJson(kFile).array();
        QCOMPARE(file.size(), 1);
        QCOMPARE(file.first().toObject().value("text").toString(), QStringLiteral("likes tea"));
    }

    void aFailedWriteKeepsTheOldFileAndTheChange()
    {
        StoreTestRig rig;
        seed({storedItem("likes tea", QJsonValue::Undefined, 1)});
        const QByteArray before = rig.readData(kFile);
        OltoMemory memory(rig.debugLog.get());
        {
            test::ReadOnlyFolder readOnly(AppPaths::dataDir());
            if (!readOnly.isEffective())
                QSKIP("Needs root to make a folder unwritable to its owner's own files code");
            QVERIFY(!memory.add("drinks coffee"));
            QVERIFY(memory.hasUnsavedChanges());
            // A fact already held is not written again: the file is still behind.
            QVERIFY(memory.add("Drinks Coffee"));
            QVERIFY(memory.hasUnsavedChanges());
            QCOMPARE(rig.readData(kFile), before);
        }
        QCOMPARE(texts(memory), (QStringList{"likes tea", "drinks coffee"}));
        QCOMPARE(rig.infoLines(), QStringList{"memory + \"drinks coffee\""});
        // Logged once, with the file's name and the reason, and none of the facts.
        const QStringList errors = rig.errorLines();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("couldn't save memory.json: ") && errors.first().size() > 27
                     && !errors.first().contains("coffee"),
                 qPrintable(errors.first()));
        // The next change writes the whole list, the earlier change included.
        QVERIFY(memory.add("works at night"));
        QVERIFY(!memory.hasUnsavedChanges());
        QCOMPARE(rig.readJson(kFile).array().size(), 3);
    }

    // The new file has taken the old one's place before the folder is synced: a sync that fails
    // then leaves the fact saved, and the log says it may not survive a power cut.
    void aFolderSyncThatFailsAfterTheWriteStillSaves()
    {
        StoreTestRig rig;
        OltoMemory memory(rig.debugLog.get());
        test::FolderSyncRecorder recorder(EIO);
        QVERIFY(memory.add("likes tea"));
        QVERIFY(!memory.hasUnsavedChanges());
        QCOMPARE(recorder.syncs(), QStringList{QFileInfo(AppPaths::dataDir()).canonicalFilePath()});
        QCOMPARE(rig.readJson(kFile).array().size(), 1);
        QCOMPARE(rig.errorLines(), QStringList{"memory.json saved, but it may not survive a power cut: its folder could "
                                               "not be synced to the disk (Input/output error)"});
    }

    void writtenFileHasTheStoredEncoding()
    {
        StoreTestRig rig;
        rig.scheduler.clock.advance(12.25);
        OltoMemory memory(rig.debugLog.get());
        memory.add("uses tabs", QStringLiteral("org.gnome.TextEditor"));
        memory.add("likes tea");
        const QJsonArray file = rig.readJson(kFile).array();
        QCOMPARE(file.size(), 2);
        const QJsonObject app = file.at(0).toObject();
        const QJsonObject general = file.at(1).toObject();
        QCOMPARE(app.keys(), (QStringList{"appBundleID", "createdAt", "id", "text"})); // keys() is sorted
        QCOMPARE(general.keys(), (QStringList{"createdAt", "id", "text"}));
        QVERIFY(app.value("createdAt").isDouble());
        // 2026-06-01 00:00:12.25 UTC in seconds since 2001-01-01.
        QCOMPARE(app.value("createdAt").toDouble(), 801964812.25);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(app.value("id").toString()).hasMatch());
        QCOMPARE(app.value("id").toString(), memory.items().at(0).id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(QFileInfo(rig.dataPath(kFile)).permissions() & 0x0177, QFileDevice::Permissions()); // 0600
        QCOMPARE(QFileInfo(AppPaths::dataDir()).permissions() & 0x0077, QFileDevice::Permissions()); // 0700
    }
};

QTEST_GUILESS_MAIN(TestOltoMemory)
#include "tst_oltomemory.moc"
