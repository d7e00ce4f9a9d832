#include "core/AppPaths.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QTest>

using namespace olto;

class TestAppPaths : public QObject {
    Q_OBJECT
private slots:
    void xdgVariables_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value"); // empty: unset
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("expected"); // "~" is the temporary home
        QTest::newRow("data honoured") << QByteArray("XDG_DATA_HOME") << QByteArray("/srv/data") << "data"
                                       << "/srv/data/Olto";
        QTest::newRow("data relative ignored") << QByteArray("XDG_DATA_HOME") << QByteArray("rel/data") << "data"
                                               << "~/.local/share/Olto";
        QTest::newRow("data unset") << QByteArray("XDG_DATA_HOME") << QByteArray() << "data" << "~/.local/share/Olto";
        QTest::newRow("logs honoured") << QByteArray("XDG_STATE_HOME") << QByteArray("/srv/state/") << "logs"
                                       << "/srv/state/Olto/Logs";
        QTest::newRow("logs relative ignored") << QByteArray("XDG_STATE_HOME") << QByteArray("./state") << "logs"
                                               << "~/.local/state/Olto/Logs";
        QTest::newRow("config honoured") << QByteArray("XDG_CONFIG_HOME") << QByteArray("/srv/cfg") << "config"
                                         << "/srv/cfg/Olto";
        QTest::newRow("config unset") << QByteArray("XDG_CONFIG_HOME") << QByteArray() << "config"
                                      << "~/.config/Olto";
        QTest::newRow("autostart honoured") << QByteArray("XDG_CONFIG_HOME") << QByteArray("/srv/cfg")
                                            << "autostart" << "/srv/cfg/autostart";
        QTest::newRow("autostart relative ignored") << QByteArray("XDG_CONFIG_HOME") << QByteArray("cfg")
                                                    << "autostart" << "~/.config/autostart";
    }

    void xdgVariables()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QString, function);
        QFETCH(QString, expected);
        test::TemporaryHome home;
        if (value.isEmpty())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), value);
        QString actual;
        if (function == "data")
            actual = AppPaths::dataDir();
        else if (function == "logs")
            actual = AppPaths::logsDir();
        else if (function == "config")
            actual = AppPaths::configDir();
        else
            actual = AppPaths::autostartDir();
        expected.replace(QLatin1Char('~'), home.path());
        QCOMPARE(actual, expected);
    }

    void ensurePrivateDirMakesAnOwnerOnlyTree()
    {
        test::TemporaryHome home;
        const QString path = home.path() + "/a/b/Olto";
        QVERIFY(AppPaths::ensurePrivateDir(path));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(AppPaths::ensurePrivateDir(path)); // again: fine
    }

    void ensurePrivateDirFailsOnAFile()
    {
        test::TemporaryHome home;
        QFile file(home.path() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!AppPaths::ensurePrivateDir(file.fileName()));
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
