#include "agent/AgentMessages.h"
#include "agent/OltoAgentToolDefinitions.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/LocalBackendSetup.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <memory>

using namespace olto;
using test::runSync;

namespace {

QJsonDocument goldenFile(const QString &relativePath)
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/agent/golden/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

} // namespace

// One real agent turn to the local backend, built the way the loop builds its first one; the
// body the proxy receives is compared with hand-written files.
class TestAgentTurnRequest : public QObject {
    Q_OBJECT
private slots:
    void firstTurnBodyMatchesGoldenFiles()
    {
        std::unique_ptr<test::TemporaryHome> home;
        std::unique_ptr<test::FakeSecretStore> secrets;
        std::unique_ptr<localbackend::LocalBackend> backend;
        QVERIFY(test::startLocalBackend(home, secrets, backend));
        ClaudeAPI claude(ProductProxy::endpointString("/chat"), "claude-sonnet-5");

        const QList<ConversationTurn> history{
            {"what does this receipt say?", "It's a lunch receipt for $12.", QByteArray("\x89PNG\r\n\x1a\nphone", 13)},
            {"and the tip?", "No tip was added.", std::nullopt}};
        const QList<ClaudeImage> images{
            {QByteArray("\xFF\xD8\xFF\xE0screen one"),
             "screen 1 of 2 — cursor is on this screen (primary focus) (image dimensions: 1568x980 pixels)"},
            {QByteArray("\xFF\xD8\xFF\xE0screen two"), "screen 2 of 2 — secondary screen (image dimensions: 1568x882 pixels)"}};
        const QList<QJsonObject> messages =
            AgentMessages::buildInitialMessages(history, images, "file this receipt in my expenses folder");

        runSync(claude.sendAgentTurn("system", messages, OltoAgentToolDefinitions::agentTaskToolDefinitions(),
                                     QStringLiteral("token"), {}));

        const QList<localbackend::HttpRequest> requests = backend->http().requestsTo("/chat");
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = requests[0].json().object();

        const QJsonDocument goldenMessages = goldenFile("agent-turn-messages.json");
        QVERIFY(goldenMessages.isArray());
        QCOMPARE(QJsonDocument(body.value("messages").toArray()).toJson(QJsonDocument::Compact),
                 goldenMessages.toJson(QJsonDocument::Compact));

        const QStringList order{"bash", "read_file", "write_file", "computer", "get_ui", "ax_click", "ax_type",
                                "request_user_step", "web_search", "spotify_play", "google_calendar_list_events",
                                "google_calendar_create_event", "google_calendar_delete_event", "github_list_issues",
                                "github_list_pull_requests", "github_create_issue"};
        QJsonArray goldenTools;
        for (const QString &name : order) {
            const QJsonDocument tool = goldenFile("tools/" + name + ".json");
            QVERIFY2(tool.isObject(), qPrintable(name));
            goldenTools.append(tool.object());
        }
        QCOMPARE(QJsonDocument(body.value("tools").toArray()).toJson(QJsonDocument::Compact),
                 QJsonDocument(goldenTools).toJson(QJsonDocument::Compact));
    }
};

QTEST_GUILESS_MAIN(TestAgentTurnRequest)
#include "tst_agentturnrequest.moc"
