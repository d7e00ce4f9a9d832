#include "core/AppPaths.h"
#include "core/BundleConfig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace olto;

using Values = QHash<QString, QString>;

class TestBundleConfig : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Values>("expected");
        QTest::newRow("plain") << QByteArray("A = 1\nB=two") << Values{{"A", "1"}, {"B", "two"}};
        QTest::newRow("trimming") << QByteArray("  Key \t=\t  spaced value  \r\n")
                                  << Values{{"Key", "spaced value"}};
        QTest::newRow("comments and sections")
            << QByteArray("# a comment\n; another\n[General]\n  # indented = no\nX = 1")
            << Values{{"X", "1"}};
        QTest::newRow("value keeps later equals and hashes")
            << QByteArray("URL = https://h/x?a=b#frag") << Values{{"URL", "https://h/x?a=b#frag"}};
        QTest::newRow("blank value is kept as blank") << QByteArray("Empty =\n") << Values{{"Empty", ""}};
        QTest::newRow("lines without a key are skipped") << QByteArray("no equals\n= value\nK = v")
                                                         << Values{{"K", "v"}};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "First = 1\n") << Values{{"First", "1"}};
        QTest::newRow("UTF-8 value") << QByteArray("Name = Olto — ✨") << Values{{"Name", "Olto — ✨"}};
        QTest::newRow("last one wins") << QByteArray("K = 1\nK = 2") << Values{{"K", "2"}};
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(Values, expected);
        QCOMPARE(BundleConfig::parse(text), expected);
    }

    void blankOrMissingIsNone()
    {
        test::TemporaryHome home;
        home.setInfo("Blank =   \nSet = value \n");
        QCOMPARE(infoPlistString("Blank"), std::nullopt);
        QCOMPARE(infoPlistString("Nope"), std::nullopt);
        QCOMPARE(infoPlistString("Set"), std::optional<QString>("value"));
        QCOMPARE(BundleConfig::shared().string("Blank", "fallback"), QStringLiteral("fallback"));
    }

    void builtInValuesAreThere()
    {
        test::TemporaryHome home;
        QVERIFY(infoPlistString("OltoProxyBaseURL").has_value());
        QVERIFY(infoPlistString("CFBundleShortVersionString").has_value());
    }

    void overrideOrder()
    {
        test::TemporaryHome home;
        const QString builtIn = *infoPlistString("OltoProxyBaseURL");
        QVERIFY(QDir().mkpath(AppPaths::configDir()));
        QFile user(AppPaths::configDir() + "/Info.ini");
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("OltoProxyBaseURL = http://user.example\nOltoAuthURL = http://auth.user\n");
        user.close();
        BundleConfig::reload();
        QCOMPARE(*infoPlistString("OltoProxyBaseURL"), QStringLiteral("http://user.example"));
        QVERIFY(builtIn != QStringLiteral("http://user.example"));

        home.setInfo("OltoProxyBaseURL = http://127.0.0.1:9\n"); // OLTO_INFO_INI beats the user file
        QCOMPARE(*infoPlistString("OltoProxyBaseURL"), QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(*infoPlistString("OltoAuthURL"), QStringLiteral("http://auth.user")); // key by key
    }

    void blankOverrideHidesTheBuiltInValue()
    {
        // An override line with no value makes the key missing (a way to switch a setting off).
        test::TemporaryHome home;
        home.setInfo("OltoProxyBaseURL =\n");
        QCOMPARE(infoPlistString("OltoProxyBaseURL"), std::nullopt);
    }

    void missingOverrideFileIsIgnored()
    {
        test::TemporaryHome home;
        qputenv("OLTO_INFO_INI", QByteArray("/nonexistent/Info.ini"));
        BundleConfig::reload();
        QVERIFY(infoPlistString("OltoProxyBaseURL").has_value());
    }
};

QTEST_GUILESS_MAIN(TestBundleConfig)
#include "tst_bundleconfig.moc"
