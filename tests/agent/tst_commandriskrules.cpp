#include "agent/CommandRiskRules.h"

#include <QTest>

using namespace olto;

class TestCommandRiskRules : public QObject {
    Q_OBJECT
private slots:
    void reasons_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason"); // empty: runs without asking
        const QString deletes = QStringLiteral("This command will permanently delete files.");
        const QString removesDirectory = QStringLiteral("This command will remove a directory.");
        const QString admin = QStringLiteral("This command runs with administrator privileges.");
        const QString disk = QStringLiteral("This command modifies disk volumes or irreversibly erases data.");
        const QString redirect = QStringLiteral("This command will overwrite a file's contents using a shell redirect.");
        const QString erase = QStringLiteral("This command will erase a file's contents.");
        const QString recursive = QStringLiteral("This command will recursively change file permissions.");

        QTest::newRow("rm -rf") << "rm -rf build" << deletes;
        QTest::newRow("RM upper case") << "RM file" << deletes;
        QTest::newRow("rm then tab") << "rm\tfile" << deletes;
        QTest::newRow("inside a longer word") << "echo perform it" << deletes;
        QTest::newRow("rmdir") << "rmdir old" << removesDirectory;
        QTest::newRow("sudo first") << "sudo ls" << admin;
        QTest::newRow("after &&") << "make && sudo make install" << admin;
        QTest::newRow("after ;") << "cd x; sudo ls" << admin;
        QTest::newRow("leading blank defeats sudo") << " sudo ls" << "";
        QTest::newRow("dd") << "dd if=a of=b" << disk;
        QTest::newRow("diskutil anywhere") << "x=$(diskutil list)" << disk;
        QTest::newRow("mkfs") << "mkfs.ext4 /dev/sdb1" << disk;
        QTest::newRow("shred") << "shred secret.txt" << disk;
        QTest::newRow("redirect") << "ls > out.txt" << redirect;
        QTest::newRow("append") << "ls >> out.txt" << "";
        QTest::newRow("to /dev/null") << "ls > /dev/null" << "";
        QTest::newRow("redirect without blanks") << "ls >out.txt" << "";
        QTest::newRow("truncate") << "truncate -s 0 f" << erase;
        QTest::newRow("chmod -R") << "chmod -R 755 dir" << recursive;
        QTest::newRow("chown -r lowered") << "CHOWN -r me dir" << recursive;
        QTest::newRow("chmod plain") << "chmod 755 file" << "";
        QTest::newRow("first rule wins") << "sudo rm -rf /" << deletes;
        QTest::newRow("harmless") << "ls -la ~" << "";
        QTest::newRow("empty") << "" << "";
    }

    void reasons()
    {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        QCOMPARE(commandRiskReason(command), reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
    }
};

QTEST_GUILESS_MAIN(TestCommandRiskRules)
#include "tst_commandriskrules.moc"
