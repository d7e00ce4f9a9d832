#include "core/ConsoleLine.h"
#include "core/JsonFileStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace olto;

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList asideCopies(const QString &dir)
{
    return QDir(dir).entryList({"store.json.corrupt-*"}, QDir::Files, QDir::Name);
}
} // namespace

class TestJsonFileStore : public QObject {
    Q_OBJECT
private slots:
    void missingFileIsEmptyAndNothingIsCreated()
    {
        test::TemporaryHome home;
        ConsoleCapture console;
        JsonFileStore store(home.path() + "/data/store.json");
        QVERIFY(store.load().isNull());
        QVERIFY(!QFileInfo::exists(store.filePath()));
        QVERIFY(console.lines().isEmpty());
    }

    void saveIsPrivateAndRoundTrips()
    {
        test::TemporaryHome home;
        const QString dir = home.path() + "/fresh/Olto";
        JsonFileStore store(dir + "/store.json");
        const QJsonDocument document(QJsonObject{{"name", "Olto ✨"}, {"count", 3}});
        QVERIFY(store.save(document));
        QCOMPARE(store.load(), document);
        QCOMPARE(QFileInfo(store.filePath()).permissions() & 0x0177, QFileDevice::Permissions()); // 0600
        QCOMPARE(QFileInfo(dir).permissions() & 0x0077, QFileDevice::Permissions());              // 0700
        // No temporary file is left next to it.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"store.json"});

        const QJsonDocument replaced(QJsonObject{{"name", "other"}});
        QVERIFY(store.save(replaced));
        QCOMPARE(store.load(), replaced);
        QCOMPARE(QFileInfo(store.filePath()).permissions() & 0x0177, QFileDevice::Permissions());
    }

    void undecodableFileIsSetAsideAndLogged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray("{\"name\": \"Ol");
        QTest::newRow("not json") << QByteArray("hello");
        QTest::newRow("empty") << QByteArray();
    }

    void undecodableFileIsSetAsideAndLogged()
    {
        QFETCH(QByteArray, bytes);
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), bytes);
        ConsoleCapture console;
        QVERIFY(store.load().isNull());

        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^store\\.json\\.corrupt-\\d{8}-\\d{6}-\\d{3}$").match(aside[0]).hasMatch(),
                 qPrintable(aside[0]));
        QCOMPARE(readFile(dir + "/" + aside[0]), bytes);
        QVERIFY(!QFileInfo::exists(store.filePath()));
        QCOMPARE(console.lines().size(), 1);
        QVERIFY(console.lines()[0].startsWith("⚠️ JsonFileStore: " + store.filePath() + " does not decode"));
        QVERIFY(console.lines()[0].endsWith("moved aside to " + dir + "/" + aside[0]));

        // The next save starts a new file and leaves the copy alone.
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"fresh", true}})));
        QCOMPARE(readFile(dir + "/" + aside[0]), bytes);
        QCOMPARE(store.load()["fresh"].toBool(), true);
    }

    void saveNeverReplacesAnUndecodableFile()
    {
        // Saved without loading first: the undecodable file is still set aside, not overwritten.
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        writeFile(store.filePath(), "garbage");
        ConsoleCapture console;
        QVERIFY(store.save(QJsonDocument(QJsonObject{{"a", 1}})));
        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(dir + "/" + aside[0]), QByteArray("garbage"));
        QCOMPARE(console.lines().size(), 1);
    }

    void repeatedCorruptionKeepsEveryCopy()
    {
        test::TemporaryHome home;
        const QString dir = home.path() + "/data";
        JsonFileStore store(dir + "/store.json");
        ConsoleCapture console;
        for (int i = 0; i < 3; ++i) {
            writeFile(store.filePath(), "bad " + QByteArray::number(i));
            QVERIFY(store.load().isNull());
        }
        const QStringList aside = asideCopies(dir);
        QCOMPARE(aside.size(), 3);
        QStringList contents;
        for (const auto &name : aside)
            contents << QString::fromUtf8(readFile(dir + "/" + name));
        contents.sort();
        QCOMPARE(contents, (QStringList{"bad 0", "bad 1", "bad 2"}));
    }

    void arrayDocumentsWork()
    {
        test::TemporaryHome home;
        JsonFileStore store(home.path() + "/list.json");
        const QJsonDocument list(QJsonArray{1, "two"});
        QVERIFY(store.save(list));
        QCOMPARE(store.load(), list);
    }
};

QTEST_GUILESS_MAIN(TestJsonFileStore)
#include "tst_jsonfilestore.moc"
