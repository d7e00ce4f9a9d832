#include "core/ConsoleLine.h"
#include "core/UserDefaults.h"
#include "support/FolderSyncRecorder.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>

using namespace olto;

class TestUserDefaults : public QObject {
    Q_OBJECT
private slots:
    void standardLivesUnderTheConfigFolder()
    {
        test::TemporaryHome home;
        QCOMPARE(UserDefaults::standard().filePath(), home.path() + "/.config/Olto/Olto.conf");
    }

    void registrationDomainAnswersButIsNeverStored()
    {
        test::TemporaryHome home;
        UserDefaults &defaults = UserDefaults::standard();
        defaults.registerDefaults({{"NSInitialToolTipDelay", 0}, {"isPindleCursorEnabled", true}});
        QCOMPARE(defaults.value("NSInitialToolTipDelay"), QVariant(0));
        QVERIFY(!defaults.contains("NSInitialToolTipDelay"));
        QVERIFY(defaults.boolValue("isPindleCursorEnabled"));

        defaults.setValue("isPindleCursorEnabled", false);
        QVERIFY(defaults.contains("isPindleCursorEnabled"));
        QVERIFY(!defaults.boolValue("isPindleCursorEnabled"));
        defaults.remove("isPindleCursorEnabled");
        QVERIFY(!defaults.contains("isPindleCursorEnabled"));
        QVERIFY(defaults.boolValue("isPindleCursorEnabled"));

        UserDefaults::resetStandard(); // a new process: registrations are gone, nothing was written
        QVERIFY(!UserDefaults::standard().value("NSInitialToolTipDelay").isValid());
        QFile file(UserDefaults::standard().filePath());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("NSInitialToolTipDelay"));
    }

    void valuesSurviveAReopenAndTheFileIsPrivate()
    {
        test::TemporaryHome home;
        QSignalSpy changed(&UserDefaults::standard(), &UserDefaults::changed);
        UserDefaults::standard().setValue("oltoCursorColor", "red");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("oltoCursorColor"));
        const QString path = UserDefaults::standard().filePath();
        UserDefaults::resetStandard();
        QCOMPARE(UserDefaults::standard().string("oltoCursorColor"), std::optional<QString>("red"));
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions()); // nothing for group/other
    }

    // The settings file is replaced by a rename: each change syncs its folder once the new file
    // holds the change. A sync that fails leaves the change saved and says it may not survive a
    // power cut.
    void eachChangeSyncsTheFilesFolder_data() { test::FolderSyncRecorder::addSyncOutcomeRows(); }

    void eachChangeSyncsTheFilesFolder()
    {
        QFETCH(int, syncError);
        test::TemporaryHome home;
        UserDefaults &defaults = UserDefaults::standard();
        const QString path = defaults.filePath();
        test::FolderSyncRecorder recorder(syncError, [&path](const QString &) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).simplified() : QString();
        });
        ConsoleCapture console;
        defaults.setValue("oltoCursorColor", "red");
        defaults.remove("oltoCursorColor");
        const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
        QCOMPARE(recorder.syncs(), (QStringList{folder + ": [General] oltoCursorColor=red", folder + ": "}));
        QCOMPARE(console.lines(),
                 syncError ? QStringList(2, "⚠️ UserDefaults: " + path + " saved, but it may not survive a power cut: "
                                                                        "its folder could not be synced to the disk "
                                                                        "(Input/output error)")
                           : QStringList());
        defaults.setValue("oltoCursorColor", "blue");
        UserDefaults::resetStandard();
        QCOMPARE(UserDefaults::standard().string("oltoCursorColor"), std::optional<QString>("blue"));
    }

    void stringTyping_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("hasString");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << QVariant("green") << true << "green";
        QTest::newRow("empty string") << QVariant("") << true << "";
        QTest::newRow("integer") << QVariant(5) << true << "5";
        QTest::newRow("bool") << QVariant(true) << true << "true";
        QTest::newRow("list") << QVariant(QStringList{"a", "b"}) << false << "";
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02")) << false << "";
        QTest::newRow("missing") << QVariant() << false << "";
    }

    void stringTyping()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, hasString);
        QFETCH(QString, expected);
        test::TemporaryHome home;
        if (stored.isValid())
            UserDefaults::standard().setValue("key", stored);
        // The same answer from the live object and after the value went through the file.
        for (int pass = 0; pass < 2; ++pass) {
            const auto value = UserDefaults::standard().string("key");
            QCOMPARE(value.has_value(), hasString);
            if (hasString)
                QCOMPARE(*value, expected);
            UserDefaults::resetStandard();
        }
    }

    void boolParsing_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("\"true\"") << QVariant("true") << true;
        QTest::newRow("\" TRUE \"") << QVariant(" TRUE ") << true;
        QTest::newRow("\"YES\"") << QVariant("YES") << true;
        QTest::newRow("\"1\"") << QVariant("1") << true;
        QTest::newRow("\"2\"") << QVariant("2") << true;
        QTest::newRow("\"0\"") << QVariant("0") << false;
        QTest::newRow("\"no\"") << QVariant("no") << false;
        QTest::newRow("\"false\"") << QVariant("false") << false;
        QTest::newRow("\"blue\"") << QVariant("blue") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("int 3") << QVariant(3) << true;
        QTest::newRow("int 0") << QVariant(0) << false;
    }

    void boolParsing()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        test::TemporaryHome home;
        if (stored.isValid())
            UserDefaults::standard().setValue("flag", stored);
        QCOMPARE(UserDefaults::standard().boolValue("flag"), expected);
        UserDefaults::resetStandard();
        QCOMPARE(UserDefaults::standard().boolValue("flag"), expected);
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
