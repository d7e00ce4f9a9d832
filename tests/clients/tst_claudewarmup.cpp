#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace olto;

// The warm-up is once per process, so this check has a process of its own.
class TestClaudeWarmUp : public QObject {
    Q_OBJECT
private slots:
    void oneHeadPerProcess()
    {
        test::TemporaryHome home;
        test::FakeSecretStore secrets;
        secrets.install();
        localbackend::LocalBackend backend;
        QVERIFY(backend.start());
        home.setInfo(backend.infoIni());
        const auto heads = [&backend] {
            int count = 0;
            for (const auto &request : backend.http().requests())
                count += request.method == "HEAD" ? 1 : 0;
            return count;
        };

        QVERIFY(!ClaudeAPI::hasWarmedUp());
        auto first = std::make_unique<ClaudeAPI>(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        QVERIFY(ClaudeAPI::hasWarmedUp());
        QTRY_COMPARE(heads(), 1);
        const auto head = backend.http().requests().first();
        QCOMPARE(head.path, QStringLiteral("/"));
        QVERIFY(head.body.isEmpty());
        QVERIFY(!head.hasHeader("Authorization"));
        QVERIFY(!head.hasHeader("X-User-Anthropic-Key"));

        // A second client, even after the first is gone, sends none; its requests work as usual.
        first.reset();
        ClaudeAPI second(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        test::runSync(second.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
        QCOMPARE(backend.http().requestsTo("/chat").size(), 1);
        QCOMPARE(heads(), 1);
    }
};

QTEST_GUILESS_MAIN(TestClaudeWarmUp)
#include "tst_claudewarmup.moc"
