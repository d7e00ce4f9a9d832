#include "app/UserAPIKeys.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/ConsoleLine.h"
#include "localbackend/LocalBackend.h"
#include "platform/SecretStore.h"
#include "support/CoroTest.h"
#include "support/TestEnvironment.h"
#include "support/ThreadStallMeter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>

using namespace olto;

namespace {

const char *kChildVariable = "OLTO_SILENT_KEYRING_TIMEOUT";
constexpr int kRequests = 50;

// The child: the real Secret Service store on a bus that accepts connections and never
// answers, and 50 model requests started one after another on the GUI thread. Prints the longest
// time the GUI thread was held at once (starting one, or a stall of its event loop while they
// ran), what reached the backend, and the console, as one JSON line.
int runChild()
{
    ConsoleCapture console;
    const double timeout = qEnvironmentVariable(kChildVariable).toDouble();
    SecretServiceStore store(timeout);
    SecretStore::setShared(&store);
    test::TemporaryHome home;
    localbackend::LocalBackend backend;
    QJsonObject result;
    if (!backend.start()) {
        result["error"] = QStringLiteral("the backend could not listen");
    } else {
        home.setInfo(backend.infoIni());
        ClaudeAPI client(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        // Stalls of the event loop while the requests run. A keyring read on this thread would
        // hold it for the store's whole bound at once, since the bus never answers; the time a
        // busy machine keeps the thread from a processor is not counted.
        test::ThreadStallMeter stalls(10);
        stalls.start();
        std::list<test::Started<ImageStreamingResult>> calls;
        for (int i = 0; i < kRequests; ++i) {
            const test::ThreadStallMeter::Mark before = test::ThreadStallMeter::mark();
            // Runs on this thread up to its first wait; everything before that holds the GUI.
            calls.emplace_back(client.analyzeImageStreaming({}, "system", {}, "prompt", std::nullopt));
            stalls.noteOwnNs(test::ThreadStallMeter::ownNsBetween(before, test::ThreadStallMeter::mark()));
        }
        bool isDone = true;
        for (auto &call : calls)
            isDone = call.waitDone(30000) && isDone;
        stalls.stop();
        int withKey = 0;
        for (const auto &request : backend.http().requestsTo("/chat"))
            withKey += request.hasHeader("X-User-Anthropic-Key") ? 1 : 0;
        result["longestHoldSeconds"] = stalls.longestOwnStallMs() / 1e3;
        result["finished"] = isDone;
        result["requests"] = int(backend.http().requestsTo("/chat").size());
        result["withKey"] = withKey;
    }
    result["console"] = console.lines().filter(QStringLiteral("SecretStore")).join('\n');
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // The timed-out read leaves its worker blocked inside libsecret; leave without unwinding it.
    std::_Exit(0);
}

} // namespace

class TestSilentKeyring : public QObject {
    Q_OBJECT
private slots:
    void modelRequestsDoNotWaitForTheKeyring()
    {
        // Without the keys in memory each request would wait for the keyring's bound on the GUI
        // thread; here nothing holds it for as long as one bound, every request is sent (without
        // a user key: none could be read), and the outage is told once. The bound is what a fault
        // shows as, so it is long beside any stall a busy machine or an instrumented build makes;
        // the test waits for it once, as the requests share one read.
        const double timeout = 10.0;
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.path() + "/silent"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/silent");
        env.insert(kChildVariable, QString::number(timeout));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(test::realTimeBound(30000)));
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, test::realTimeBound(60000)));
        const QJsonObject result = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
        QVERIFY2(!result.isEmpty() && !result.contains("error"), qPrintable(child.readAllStandardError()));
        QVERIFY(result["finished"].toBool());
        QCOMPARE(result["requests"].toInt(), kRequests);
        QCOMPARE(result["withKey"].toInt(), 0);
        QVERIFY2(result["longestHoldSeconds"].toDouble() < timeout,
                 qPrintable(QString::number(result["longestHoldSeconds"].toDouble())));
        QCOMPARE(result["console"].toString(), QStringLiteral("⚠️ SecretStore: the Secret Service did not answer in time"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    TestSilentKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_silentkeyring.moc"
