// Per-turn cost of a long agent interaction: 15 model turns against the local backend, which
// answers at once, each asking for a screenshot whose result carries a 1568×980 JPEG. For every
// turn after the first it reports the time from the tool result to the next "/chat" body fully
// received by the backend, beside QJsonDocument::toJson of that same body in the same run. The
// goal is at most 3× the serialisation time at every turn: the per-turn cost then grows only
// with the bytes sent, not with repeated work on the growing conversation.
//   bench_agentloop
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "support/LocalBackendSetup.h"

#include <QBuffer>
#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTextStream>

using namespace olto;
using localbackend::LocalBackend;

namespace {

// A screenshot-like JPEG: flat areas with noise, so it compresses like a real desktop.
QByteArray screenshotJpeg()
{
    QImage image(1568, 980, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int base = ((x / 64) + (y / 40)) % 2 ? 230 : 40;
            const int noise = int(random.bounded(96));
            line[x] = qRgb(base + noise / 3, base, base + noise / 2);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 65);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    std::unique_ptr<test::TemporaryHome> home;
    std::unique_ptr<test::FakeSecretStore> secrets;
    std::unique_ptr<LocalBackend> backend;
    if (!test::startLocalBackend(home, secrets, backend)) {
        out << "the local backend could not start\n";
        return 1;
    }
    constexpr int turns = 15;
    for (int i = 0; i < turns; ++i) {
        LocalBackend::ChatTurn turn;
        turn.toolCalls = {{QStringLiteral("toolu_%1").arg(i), QStringLiteral("take_screenshot"), QJsonObject()}};
        turn.stopReason = QStringLiteral("tool_use");
        backend->queueChatTurn(turn);
    }

    const QByteArray jpeg = screenshotJpeg();
    ClaudeAPI claude(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
    OltoAgentManager manager(&claude, nullptr);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> toolResultAt;
    QList<qint64> bodyReceivedAt;
    QObject::connect(&backend->http(), &localbackend::HttpServer::requestReceived, &app,
                     [&](const localbackend::HttpRequest &request) {
                         if (request.path == QLatin1String("/chat"))
                             bodyReceivedAt.append(clock.nsecsElapsed());
                     });
    manager.toolExecutor()->setHandler(
        "take_screenshot", [&](AgentParsedToolCall call, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
            toolResultAt.append(clock.nsecsElapsed());
            co_return AgentToolExecutionResult{call.toolUseID, QStringLiteral("Screenshot 1568x980."), jpeg, false};
        });

    // Marks when the loop hands each turn to the model client, to split loop and transport time.
    QList<qint64> turnSentAt;
    manager.setTurnClient([&](QString systemPrompt, QList<QJsonObject> messages, QList<QJsonObject> tools,
                              std::optional<QString> token, std::function<void(const QString &)> onTextChunk,
                              CancelToken cancel) {
        turnSentAt.append(clock.nsecsElapsed());
        return claude.sendAgentTurn(systemPrompt, messages, tools, token, onTextChunk, cancel);
    });
    // A plain event loop: a polling wait would add its own sleeps to every turn.
    QCoro::waitFor(manager.runNormalInteraction({}, "system", {}, "keep going", QStringLiteral("token"),
                                                [](const QString &) {}, [](const QString &) {}, [] {},
                                                OltoToolMode::guidedWalkthrough));

    const QList<localbackend::HttpRequest> requests = backend->http().requestsTo("/chat");
    out << "JPEG " << jpeg.size() << " bytes; " << requests.size() << " model turns\n";
    out << "turn  body bytes  result→body ms  (of which loop ms)  toJson ms  ratio\n";
    bool withinGoal = true;
    for (int i = 1; i < requests.size() && i < bodyReceivedAt.size() && i - 1 < toolResultAt.size(); ++i) {
        const double loopMs = double(bodyReceivedAt[i] - toolResultAt[i - 1]) / 1e6;
        const QJsonDocument body = requests[i].json();
        QElapsedTimer serialise;
        serialise.start();
        const QByteArray bytes = body.toJson(QJsonDocument::Compact);
        const double jsonMs = double(serialise.nsecsElapsed()) / 1e6;
        const double ratio = loopMs / jsonMs;
        withinGoal = withinGoal && ratio <= 3.0;
        out << qSetFieldWidth(4) << i + 1 << qSetFieldWidth(0) << "  " << qSetFieldWidth(10) << bytes.size()
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(14) << QString::number(loopMs, 'f', 2) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(18)
            << QString::number(double(turnSentAt.value(i) - toolResultAt[i - 1]) / 1e6, 'f', 2) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(9) << QString::number(jsonMs, 'f', 2) << qSetFieldWidth(0) << "  "
            << QString::number(ratio, 'f', 2) << "\n";
    }
    out << (withinGoal ? "goal met: every turn within 3x toJson\n" : "goal missed at some turn\n");
    return 0;
}
