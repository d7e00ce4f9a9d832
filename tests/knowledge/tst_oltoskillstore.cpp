#include "app/TextGraphemes.h"
#include "core/ConsoleLine.h"
#include "knowledge/OltoSkillStore.h"
#include "support/ReadOnlyFolder.h"
#include "support/StoreTestRig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace olto;
using test::StoreTestRig;

namespace {
const QString kFile = QStringLiteral("skills.json");

OltoSkill skill(const QString &name, double updatedAt, const QString &instructions = QStringLiteral("do it"),
                const QString &whenToUse = QStringLiteral("w"))
{
    return OltoSkill{QUuid::createUuid(), name, "one line", whenToUse, instructions, "General", "sparkles",
                     true, updatedAt, updatedAt, std::nullopt, std::nullopt, std::nullopt};
}

// A skill named "s" + n whose prompt block is exactly `length` characters: "\n## sN\nWhen to use: w\n" + body.
OltoSkill skillWithBlock(int n, int length, double updatedAt)
{
    const QString name = QStringLiteral("s%1").arg(n);
    const int overhead = 4 + int(name.size()) + 14 + 1 + 1;
    return skill(name, updatedAt, QString(length - overhead, QLatin1Char('x')));
}

QStringList names(const QList<OltoSkill> &skills)
{
    QStringList list;
    for (const auto &s : skills)
        list.append(s.name);
    return list;
}

QJsonObject storedSkill(int n)
{
    return skill(QStringLiteral("s%1").arg(n), 700000000 + n).toJson();
}
} // namespace

class TestOltoSkillStore : public QObject {
    Q_OBJECT
private slots:
    void promptSectionKeepsWholeBlocksWithinTheBudget_data()
    {
        QTest::addColumn<QList<int>>("blocks"); // block lengths, newest first
        QTest::addColumn<int>("kept");          // how many of them the section holds
        QTest::newRow("5000, 4000, 100: the short one is not tried") << QList<int>{5000, 4000, 100} << 1;
        QTest::newRow("first block over 8000") << QList<int>{8001, 100} << 0;
        QTest::newRow("exactly 8000") << QList<int>{3000, 5000, 30} << 2;
        QTest::newRow("all fit") << QList<int>{100, 200, 300} << 3;
    }

    void promptSectionKeepsWholeBlocksWithinTheBudget()
    {
        QFETCH(QList<int>, blocks);
        QFETCH(int, kept);
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        // Installed oldest first, so the first length is the most recent.
        for (int i = int(blocks.size()) - 1; i >= 0; --i)
            store.install(skillWithBlock(i, blocks[i], 1000 - i));
        QString body;
        for (int i = 0; i < kept; ++i)
            body += QStringLiteral("\n## s%1\nWhen to use: w\n").arg(i) + store.skills().at(blocks.size() - 1 - i).instructions;
        const QString section = store.promptSection();
        QCOMPARE(section, kept == 0 ? QString() : OltoSkillStore::promptPreamble() + body);
    }

    void budgetCountsUserPerceivedCharacters()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        // 2000 family emoji: 2000 characters but 22000 UTF-16 units; its block is 26 + 2000.
        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        store.install(skill("family", 2, family.repeated(2000)));
        // 25 + 5949: the two blocks fill the budget exactly.
        store.install(skill("older", 1, QString(5949, QLatin1Char('x'))));
        const QString section = store.promptSection();
        QCOMPARE(TextGraphemes::count(section), 220 + 8000);
        QVERIFY(section.contains(QStringLiteral("\n## older\n")));
        store.install(skill("newest", 3, QStringLiteral("y")));
        QVERIFY(store.promptSection().contains(QStringLiteral("\n## family\n")));
        QVERIFY(!store.promptSection().contains(QStringLiteral("\n## older\n")));
    }

    void emptyWhenToUseStillHasItsLine()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        QCOMPARE(store.promptSection(), QString());
        store.install(skill("Terse", 1, "answer briefly", ""));
        QCOMPARE(store.promptSection(), OltoSkillStore::promptPreamble() + "\n## Terse\nWhen to use: \nanswer briefly");
    }

    void preambleIsExact()
    {
        const QByteArray preamble =
            "the user has activated these skills \xE2\x80\x94 reusable instructions they've taught you. when a request "
            "matches a skill's \"when to use\", follow that skill's guidance (do not recite the skill back or mention "
            "that a skill exists):\n";
        QCOMPARE(OltoSkillStore::promptPreamble().toUtf8(), preamble);
        QCOMPARE(TextGraphemes::count(OltoSkillStore::promptPreamble()), 220);
    }

    void switchingAnOlderSkillOnPutsItFirst()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        store.add("Older", "s", "w", "i", "General", "sparkles");
        rig.scheduler.clock.advance(1);
        store.add("Newer", "s", "w", "i", "Coding", "chevron.left.forwardslash.chevron.right");
        QCOMPARE(names(store.activeSkills()), (QStringList{"Newer", "Older"}));
        const QUuid older = store.skills().first().id;
        rig.scheduler.clock.advance(1);
        store.setActive(older, false);
        QCOMPARE(names(store.activeSkills()), QStringList{"Newer"});
        rig.scheduler.clock.advance(1);
        store.setActive(older, true);
        QCOMPARE(names(store.activeSkills()), (QStringList{"Older", "Newer"}));
        QVERIFY(store.promptSection().indexOf("## Older") < store.promptSection().indexOf("## Newer"));
        // Switching to the value it already has still stamps it.
        rig.scheduler.clock.advance(1);
        store.setActive(store.skills().last().id, true);
        QCOMPARE(store.skills().last().updatedAt, rig.now());
        QCOMPARE(names(store.activeSkills()), (QStringList{"Newer", "Older"}));
        QCOMPARE(names(store.skills()), (QStringList{"Older", "Newer"})); // stored order untouched
        QCOMPARE(rig.infoLines(), (QStringList{"skill + \"Older\"", "skill + \"Newer\"", "skill off \"Older\"",
                                               "skill on \"Older\"", "skill on \"Newer\""}));
    }

    void equalDatesKeepTheStoredOrder()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        store.install(skill("a", 5));
        store.install(skill("b", 9));
        store.install(skill("c", 5));
        OltoSkill inactive = skill("d", 10);
        inactive.isActive = false;
        store.install(inactive);
        QCOMPARE(names(store.activeSkills()), (QStringList{"b", "a", "c"}));
    }

    void addMakesAnActiveSkillOfTheUsersOwn()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        QSignalSpy changes(&store, &OltoSkillStore::skillsChanged);
        store.add(" Name ", "Summary", "When", "Body", "Writing", "pencil");
        QCOMPARE(store.count(), 1);
        const OltoSkill &made = store.skills().first();
        QVERIFY(!made.id.isNull());
        QCOMPARE(made, (OltoSkill{made.id, " Name ", "Summary", "When", "Body", "Writing", "pencil", true, rig.now(),
                                  rig.now(), std::nullopt, std::nullopt, std::nullopt}));
        QCOMPARE(changes.size(), 1);
    }

    void updateReplacesAndStamps()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        OltoSkill installed = skill("Catalog one", 3);
        installed.remoteID = "remote-1";
        installed.usageCount = 42;
        store.install(installed);
        rig.scheduler.clock.advance(60);
        OltoSkill edited = installed;
        edited.name = "Renamed";
        edited.instructions = "new body";
        store.update(edited);
        edited.updatedAt = rig.now();
        QCOMPARE(store.skills().first(), edited);
        QCOMPARE(rig.infoLines().last(), QStringLiteral("skill ↻ \"Renamed\""));
        OltoSkillStore reread(rig.debugLog.get());
        QCOMPARE(reread.skills(), store.skills());
    }

    void theHundredAndFirstInstallDropsTheFront()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        for (int i = 1; i <= 101; ++i)
            store.install(skill(QStringLiteral("s%1").arg(i), i));
        QCOMPARE(store.count(), 100);
        QCOMPARE(store.skills().first().name, QStringLiteral("s2"));
        QCOMPARE(rig.readJson(kFile).array().size(), 100);
        QCOMPARE(rig.infoLines().last(), QStringLiteral("skill installed \"s101\""));
    }

    void unknownIdsWriteAndLogNothing()
    {
        StoreTestRig rig;
        rig.writeData(kFile, QJsonDocument(QJsonArray{storedSkill(1)}).toJson(QJsonDocument::Indented));
        const QByteArray before = rig.readData(kFile);
        OltoSkillStore store(rig.debugLog.get());
        QSignalSpy changes(&store, &OltoSkillStore::skillsChanged);
        const QUuid unknown = QUuid::createUuid();
        store.setActive(unknown, false);
        store.update(skill("ghost", 1));
        store.remove(unknown);
        QCOMPARE(rig.readData(kFile), before);
        QVERIFY(rig.infoLines().isEmpty());
        QCOMPARE(changes.size(), 0);

        store.remove(store.skills().first().id);
        QCOMPARE(store.count(), 0);
        QCOMPARE(rig.readJson(kFile), QJsonDocument(QJsonArray()));
        QCOMPARE(rig.infoLines(), QStringList{"skill − removed 1"});
    }

    void decodesNullOptionalsAndUnknownKeys()
    {
        StoreTestRig rig;
        QJsonObject object = storedSkill(1);
        object.insert("authorName", QJsonValue::Null);
        object.insert("usageCount", 7);
        object.insert("featured", true);
        rig.writeData(kFile, QJsonDocument(QJsonArray{object}).toJson());
        OltoSkillStore store(rig.debugLog.get());
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.skills().first().authorName, std::nullopt);
        QCOMPARE(store.skills().first().usageCount, std::optional<int>(7));
    }

    void aBadFileIsSetAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto changed = [](const char *key, const QJsonValue &value) {
            QJsonObject bad = storedSkill(2);
            if (value.isUndefined())
                bad.remove(QLatin1String(key));
            else
                bad.insert(QLatin1String(key), value);
            return QJsonDocument(QJsonArray{storedSkill(1), bad}).toJson();
        };
        QTest::newRow("no isActive") << changed("isActive", QJsonValue::Undefined);
        QTest::newRow("no instructions") << changed("instructions", QJsonValue::Undefined);
        QTest::newRow("no updatedAt") << changed("updatedAt", QJsonValue::Undefined);
        QTest::newRow("isActive a number") << changed("isActive", 1);
        QTest::newRow("usageCount a fraction") << changed("usageCount", 1.5);
        QTest::newRow("usageCount a string") << changed("usageCount", "3");
        QTest::newRow("remoteID a number") << changed("remoteID", 3);
        QTest::newRow("not JSON") << QByteArray("[{]");
    }

    void aBadFileIsSetAsideAndReplaced()
    {
        QFETCH(QByteArray, bytes);
        StoreTestRig rig;
        rig.writeData(kFile, bytes);
        ConsoleCapture console;
        OltoSkillStore store(rig.debugLog.get());
        QCOMPARE(store.count(), 0);
        const QStringList aside = rig.asideCopies(kFile);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(rig.readData(aside.first()), bytes);
        QCOMPARE(console.lines().size(), 1);
        store.add("Fresh", "s", "w", "i", "General", "sparkles");
        QCOMPARE(rig.readJson(kFile).array().size(), 1);
    }

    void aFailedWriteKeepsTheOldFileAndTheChange()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        store.add("One", "s", "w", "i", "General", "sparkles");
        const QByteArray before = rig.readData(kFile);
        {
            test::ReadOnlyFolder readOnly(AppPaths::dataDir());
            if (!readOnly.isEffective())
                QSKIP("Needs root to make a folder unwritable to its owner's own files code");
            QVERIFY(!store.setActive(store.skills().first().id, false));
            QCOMPARE(rig.readData(kFile), before);
        }
        QVERIFY(!store.skills().first().isActive);
        QVERIFY(store.hasUnsavedChanges());
        QCOMPARE(rig.infoLines().last(), QStringLiteral("skill off \"One\""));
        QCOMPARE(rig.errorLines().size(), 1);
        QVERIFY(rig.errorLines().first().startsWith("couldn't save skills.json: "));
    }

    void writtenFileHasTheStoredEncoding()
    {
        StoreTestRig rig;
        OltoSkillStore store(rig.debugLog.get());
        OltoSkill catalog = skill("From the catalog", 801964800.75);
        catalog.authorName = "ada@example.com";
        catalog.remoteID = "c-17";
        catalog.usageCount = 12;
        store.install(catalog);
        store.add("Own", "s", "w", "i", "General", "sparkles");
        const QJsonArray file = rig.readJson(kFile).array();
        const QJsonObject installed = file.at(0).toObject();
        const QJsonObject own = file.at(1).toObject();
        const QStringList required{"id", "name", "summary", "whenToUse", "instructions", "category", "iconSystemName",
                                   "isActive", "createdAt", "updatedAt"};
        QStringList sorted = required;
        sorted.sort();
        QCOMPARE(own.keys(), sorted); // keys() is sorted
        QCOMPARE(installed.keys().size(), 13);
        QCOMPARE(installed.value("id").toString(), catalog.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(installed.value("updatedAt"), QJsonValue(801964800.75));
        QCOMPARE(installed.value("usageCount"), QJsonValue(12));
        QCOMPARE(installed.value("isActive"), QJsonValue(true));
        QCOMPARE(own.value("createdAt"), QJsonValue(rig.now()));
    }
};

QTEST_GUILESS_MAIN(TestOltoSkillStore)
#include "tst_oltoskillstore.moc"
