// olto-test: desktop
#include "core/ConsoleLine.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// The child side of the unreachable-service tests: one read, write and remove against whatever
// bus the environment names, each timed, printed as one JSON line.
int runProbe()
{
    ConsoleCapture console;
    SecretServiceStore store(qEnvironmentVariable(kProbeVariable).toDouble());
    QJsonObject result;
    QElapsedTimer timer;
    timer.start();
    const auto value = store.read("olto.test.probe", "nobody");
    result["read"] = value ? QString::fromUtf8(*value) : QJsonValue(QJsonValue::Null);
    result["readSeconds"] = timer.nsecsElapsed() / 1e9;
    timer.restart();
    result["write"] = store.write("olto.test.probe", "nobody", "secret");
    result["writeSeconds"] = timer.nsecsElapsed() / 1e9;
    timer.restart();
    result["remove"] = store.remove("olto.test.probe", "nobody");
    result["removeSeconds"] = timer.nsecsElapsed() / 1e9;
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

    QJsonObject probe(const QString &busAddress, double timeoutSeconds, qint64 *wallMs)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert(kProbeVariable, QString::number(timeoutSeconds));
        child.setProcessEnvironment(env);
        QElapsedTimer wall;
        wall.start();
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished();
            return {};
        }
        *wallMs = wall.elapsed();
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
        QCOMPARE(store.read(m_service, "alice"), std::optional<QByteArray>("first"));
        QVERIFY(store.write(m_service, "alice", "second"));
        QCOMPARE(store.read(m_service, "alice"), std::optional<QByteArray>("second"));
        QVERIFY(store.remove(m_service, "alice"));
        QCOMPARE(store.read(m_service, "alice"), std::nullopt);
        QVERIFY(store.remove(m_service, "alice")); // nothing left to remove is fine
    }

    void missingIsNone()
    {
        SecretServiceStore store;
        QCOMPARE(store.read(m_service, "nobody-ever"), std::nullopt);
    }

    void serviceAndAccountBothKeyTheItem()
    {
        SecretServiceStore store;
        QVERIFY(store.write(m_service, "alice", "a"));
        QVERIFY(store.write(m_service, "bob", "b"));
        QVERIFY(store.write(m_service + ".other", "alice", "c"));
        QCOMPARE(store.read(m_service, "alice"), std::optional<QByteArray>("a"));
        QCOMPARE(store.read(m_service, "bob"), std::optional<QByteArray>("b"));
        QCOMPARE(store.read(m_service + ".other", "alice"), std::optional<QByteArray>("c"));
        QVERIFY(store.remove(m_service, "alice"));
        QCOMPARE(store.read(m_service, "bob"), std::optional<QByteArray>("b"));
    }

    void binaryValue()
    {
        SecretServiceStore store;
        QByteArray value;
        for (int i = 0; i < 256; ++i)
            value.append(char(255 - i)); // includes NUL and bytes that are not UTF-8
        QVERIFY(store.write(m_service, "binary", value));
        QCOMPARE(store.read(m_service, "binary"), std::optional<QByteArray>(value));
    }

    void sharedIsTheSecretServiceUnlessReplaced()
    {
        QVERIFY(dynamic_cast<SecretServiceStore *>(&SecretStore::shared()));
    }

    void deadBusFailsCleanlyAndFast()
    {
        QTemporaryDir dir;
        qint64 wallMs = 0;
        const QJsonObject result = probe("unix:path=" + dir.path() + "/no-such-socket", 10.0, &wallMs);
        QVERIFY2(!result.isEmpty(), "the probe did not finish");
        QVERIFY(result["read"].isNull());
        QCOMPARE(result["write"].toBool(true), false);
        QCOMPARE(result["remove"].toBool(true), false);
        // Fast: nowhere near the 10 s bound of each call.
        QVERIFY2(wallMs < 5000, qPrintable(QString::number(wallMs)));
    }

    void silentBusIsCutOffAtTheTimeBound()
    {
        // A socket that accepts connections but never answers: each call waits for its bound and
        // gives up, instead of hanging its caller.
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.path() + "/silent"));
        qint64 wallMs = 0;
        const QJsonObject result = probe("unix:path=" + dir.path() + "/silent", 0.5, &wallMs);
        QVERIFY2(!result.isEmpty(), "the probe hung");
        QVERIFY(result["read"].isNull());
        QCOMPARE(result["write"].toBool(true), false);
        QCOMPARE(result["remove"].toBool(true), false);
        // The first call meets the silence and is cut off at its bound; later ones may fail sooner
        // (the bus connection already failed), but none waits much past the bound.
        QVERIFY2(result["readSeconds"].toDouble() >= 0.45, qPrintable(QString::number(result["readSeconds"].toDouble())));
        for (const char *key : {"readSeconds", "writeSeconds", "removeSeconds"}) {
            const double seconds = result[key].toDouble();
            QVERIFY2(seconds < 2.0, qPrintable(QStringLiteral("%1 %2").arg(key).arg(seconds)));
        }
        QVERIFY(result["console"].toString().contains("⚠️ SecretStore: the Secret Service did not answer in time"));
        QVERIFY2(wallMs < 10000, qPrintable(QString::number(wallMs)));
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
