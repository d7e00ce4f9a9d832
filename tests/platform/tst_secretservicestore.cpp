// olto-test: desktop
#include "core/ConsoleLine.h"
#include "platform/SecretStore.h"
#include "support/LockableCollection.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

using namespace olto;

namespace {
const char *kProbeVariable = "OLTO_SECRET_PROBE_TIMEOUT";

QString outcomeName(const SecretReadResult &result)
{
    switch (result.outcome) {
    case SecretReadResult::Outcome::value:
        return QStringLiteral("value");
    case SecretReadResult::Outcome::noItem:
        return QStringLiteral("noItem");
    case SecretReadResult::Outcome::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

// The child side of the unreachable-service tests: one read, write and remove against whatever
// bus the environment names, printed as one JSON line with the console it wrote.
int runProbe()
{
    ConsoleCapture console;
    SecretServiceStore store(qEnvironmentVariable(kProbeVariable).toDouble());
    QJsonObject result;
    result["read"] = outcomeName(store.read("olto.test.probe", "nobody"));
    result["write"] = store.write("olto.test.probe", "nobody", "secret");
    result["remove"] = store.remove("olto.test.probe", "nobody");
    result["readAgain"] = outcomeName(store.read("olto.test.probe", "nobody"));
    result["console"] = console.lines().join('\n');
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // A call that timed out leaves its worker blocked inside libsecret; leave without unwinding it.
    std::_Exit(0);
}
} // namespace

class TestSecretServiceStore : public QObject {
    Q_OBJECT

    QString m_service = QStringLiteral("olto.test.%1").arg(QCoreApplication::applicationPid());

    QJsonObject probe(const QString &busAddress, double timeoutSeconds)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert(kProbeVariable, QString::number(timeoutSeconds));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(test::realTimeBound(30000))) {
            child.kill();
            child.waitForFinished(test::realTimeBound(30000));
            return {};
        }
        return QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private desktop session (scripts/desktop-session)");
    }

    void cleanup()
    {
        SecretServiceStore store;
        for (const char *account : {"alice", "bob", "binary"})
            store.remove(m_service, QString::fromLatin1(account));
        store.remove(m_service + ".other", "alice");
    }

    void writeReadReplaceRemove()
    {
        SecretServiceStore store;
        QVERIFY(store.write(m_service, "alice", "first"));
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::found("first"));
        QVERIFY(store.write(m_service, "alice", "second"));
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::found("second"));
        QVERIFY(store.remove(m_service, "alice"));
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::missing());
        QVERIFY(store.remove(m_service, "alice")); // nothing left to remove is fine
    }

    void missingIsNone()
    {
        SecretServiceStore store;
        QCOMPARE(store.read(m_service, "nobody-ever"), SecretReadResult::missing());
    }

    void serviceAndAccountBothKeyTheItem()
    {
        SecretServiceStore store;
        QVERIFY(store.write(m_service, "alice", "a"));
        QVERIFY(store.write(m_service, "bob", "b"));
        QVERIFY(store.write(m_service + ".other", "alice", "c"));
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::found("a"));
        QCOMPARE(store.read(m_service, "bob"), SecretReadResult::found("b"));
        QCOMPARE(store.read(m_service + ".other", "alice"), SecretReadResult::found("c"));
        QVERIFY(store.remove(m_service, "alice"));
        QCOMPARE(store.read(m_service, "bob"), SecretReadResult::found("b"));
    }

    void binaryValue()
    {
        SecretServiceStore store;
        QByteArray value;
        for (int i = 0; i < 256; ++i)
            value.append(char(255 - i)); // includes NUL and bytes that are not UTF-8
        QVERIFY(store.write(m_service, "binary", value));
        QCOMPARE(store.read(m_service, "binary"), SecretReadResult::found(value));
    }

    void sharedIsTheSecretServiceUnlessReplaced()
    {
        QVERIFY(dynamic_cast<SecretServiceStore *>(&SecretStore::shared()));
    }

    void deadBusIsUnavailableWithOneWarning()
    {
        QTemporaryDir dir;
        const QJsonObject result = probe("unix:path=" + dir.path() + "/no-such-socket", 10.0);
        QVERIFY2(!result.isEmpty(), "the probe did not finish");
        // Unavailable, not "no item": nothing is known about what is stored.
        QCOMPARE(result["read"].toString(), QStringLiteral("unavailable"));
        QCOMPARE(result["readAgain"].toString(), QStringLiteral("unavailable"));
        QCOMPARE(result["write"].toBool(true), false);
        QCOMPARE(result["remove"].toBool(true), false);
        // It failed on its own rather than by its 10 s bound, and the outage is told once.
        const QStringList console = result["console"].toString().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(console.size(), 1);
        QVERIFY2(console.first().startsWith("⚠️ SecretStore: the Secret Service is not available: "),
                 qPrintable(console.first()));
    }

    void silentBusIsCutOffAtTheTimeBound()
    {
        // A socket that accepts connections but never answers: the first call waits for its bound
        // and gives up instead of hanging its caller; the calls after it are answered by the
        // back-off, and the outage is told once.
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.path() + "/silent"));
        const QJsonObject result = probe("unix:path=" + dir.path() + "/silent", 0.5);
        QVERIFY2(!result.isEmpty(), "the probe hung");
        QCOMPARE(result["read"].toString(), QStringLiteral("unavailable"));
        QCOMPARE(result["readAgain"].toString(), QStringLiteral("unavailable"));
        QCOMPARE(result["write"].toBool(true), false);
        QCOMPARE(result["remove"].toBool(true), false);
        QCOMPARE(result["console"].toString(), QStringLiteral("⚠️ SecretStore: the Secret Service did not answer in time"));
    }

    void lockedItemIsUnavailableUntilUnlocked()
    {
        // An item in a locked collection says nothing about the user's data: it reads as
        // unavailable (without raising an unlock prompt), and as the value once unlocked.
        test::LockableCollection collection;
        QVERIFY2(collection.create(), qPrintable(collection.error()));
        QVERIFY2(collection.storeItem(m_service, "alice", "in the locked one"), qPrintable(collection.error()));
        QVERIFY2(collection.lock(), qPrintable(collection.error()));
        SecretServiceStore store;
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::unavailable());
        QCOMPARE(store.read(m_service, "nobody"), SecretReadResult::missing());
        QVERIFY2(collection.unlock(), qPrintable(collection.error()));
        QCOMPARE(store.read(m_service, "alice"), SecretReadResult::found("in the locked one"));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kProbeVariable)) {
        QCoreApplication app(argc, argv);
        return runProbe();
    }
    QCoreApplication app(argc, argv);
    TestSecretServiceStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretservicestore.moc"
