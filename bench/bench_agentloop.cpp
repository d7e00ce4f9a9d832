// Per-turn cost of a long agent interaction: 15 model turns against the local backend, which
// answers at once, each asking for a screenshot whose result carries a 1568×980 JPEG. For every
// turn after the first it reports the time from the tool result to the next "/chat" body fully
// received by the backend (min / median / max over the runs), beside QJsonDocument::toJson of
// that same body (the best of five passes, after all runs), and the client's own writing of it
// over the previous turn's body ("appended"). The goal is at most 3× the
// serialisation time at every turn: the per-turn cost then grows only with the bytes sent, not
// with repeated work on the growing conversation.
//
// The backend runs on a thread of its own, as the real one runs in a process of its own (or on
// a server): on the client's thread it would read every body between the client's own steps,
// and the bodies it keeps would take the memory the client's next body could reuse.
//   bench_agentloop [runs] [--tls | --tls-http2]
// With --tls the client reaches the backend as it reaches the product proxy, over TLS: a TLS
// front on 127.0.0.1 (nghttpx, from Debian's nghttp2-proxy) with a certificate made for the run
// passes each request on to the backend, offering HTTP/1.1 only; --tls-http2 has it offer HTTP/2
// as well, which the client takes where it allows it. The lines marked 1 MB and 6 MB are the
// turns whose bodies come nearest those sizes.
#include "BenchSupport.h"
#include "agent/OltoAgentManager.h"
#include "agent/OltoAgentToolExecutor.h"
#include "clients/ClaudeAPI.h"
#include "clients/ProductProxy.h"
#include "core/FreedMemory.h"
#include "localbackend/LocalBackend.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

using namespace olto;
using localbackend::LocalBackend;

namespace {

constexpr int turns = 15;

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

// What the backend's thread saw of the "/chat" requests of one run. It keeps no body: a server
// holding every body of a run would take memory the next ones could have reused, and slow the
// last turns for a reason no real server has.
struct Received {
    QMutex mutex;
    QList<qint64> headAt;
    QList<qint64> bodyAt;
    QList<qsizetype> bodyBytes;
};

// What the loop asked the model client to send at one turn.
struct SentTurn {
    QString systemPrompt;
    QList<QJsonObject> messages;
    QList<QJsonObject> tools;
};

// Serialising one body, the best of five passes: a pass can also pay for memory the process
// has not touched before (on a virtual machine that can cost several times the writing itself,
// and a body of several megabytes gets fresh memory from the system on every pass).
double serialiseMilliseconds(const QJsonDocument &body)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = body.toJson(QJsonDocument::Compact);
        times.append(double(timer.nsecsElapsed()) / 1e6);
        Q_UNUSED(bytes);
    }
    return *std::min_element(times.begin(), times.end());
}

// The TLS front: nghttpx on a free loopback port, with a self-signed certificate made at start
// and trusted by this process only; stopped with the bench.
class TlsFront {
public:
    ~TlsFront()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Empty when it runs; otherwise what went wrong.
    QString start(quint16 backendPort, bool offersHttp2)
    {
        const QString key = m_dir.filePath("key.pem"), cert = m_dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl could not make a certificate");
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(config);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start("nghttpx", {QStringLiteral("--frontend=127.0.0.1,%1").arg(port),
                                    QStringLiteral("--backend=127.0.0.1,%1").arg(backendPort), "--workers=1",
                                    "--no-ocsp", "--errorlog-file=/dev/null",
                                    offersHttp2 ? "--npn-list=h2,http/1.1" : "--npn-list=http/1.1", key, cert});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("nghttpx did not start (install nghttp2-proxy)");
        const bool isUp = bench::waitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            10000);
        return isUp ? QString() : QStringLiteral("nghttpx did not listen");
    }
    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

QString spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.first(), 6, 'f', 2)
        .arg(bench::median(values), 6, 'f', 2)
        .arg(values.last(), 6, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does first thing.
    olto::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const bool overTls = arguments.contains("--tls") || arguments.contains("--tls-http2");

    test::TemporaryHome home;
    test::FakeSecretStore secrets;
    secrets.install();
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    const auto onServer = [&](const std::function<void()> &work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };

    QElapsedTimer clock;
    clock.start();
    Received received;
    LocalBackend *backend = nullptr;
    bool isListening = false;
    onServer([&] {
        backend = new LocalBackend;
        isListening = backend->start();
        // Timed where the bytes arrive, not when the client's thread next gets to it.
        QObject::connect(&backend->http(), &localbackend::HttpServer::requestHeadReceived, backend,
                         [&](const QByteArray &, const QString &path) {
                             if (path != QLatin1String("/chat"))
                                 return;
                             QMutexLocker lock(&received.mutex);
                             received.headAt.append(clock.nsecsElapsed());
                         });
        QObject::connect(&backend->http(), &localbackend::HttpServer::requestReceived, backend,
                         [&](const localbackend::HttpRequest &request) {
                             if (request.path != QLatin1String("/chat"))
                                 return;
                             const qint64 at = clock.nsecsElapsed();
                             backend->http().clearRequests();
                             QMutexLocker lock(&received.mutex);
                             received.bodyAt.append(at);
                             received.bodyBytes.append(request.body.size());
                         });
    });
    if (!isListening) {
        out << "the local backend could not start\n";
        return 1;
    }
    TlsFront front;
    if (overTls) {
        const QString failure = front.start(backend->http().port(), arguments.contains("--tls-http2"));
        if (!failure.isEmpty()) {
            out << failure << "\n";
            return 1;
        }
        const QString proxyLine = QStringLiteral("OltoProxyBaseURL = %1\n");
        home.setInfo(backend->infoIni().replace(proxyLine.arg(backend->baseUrl().toString()),
                                                proxyLine.arg(QStringLiteral("https://127.0.0.1:%1").arg(front.port))));
    } else {
        home.setInfo(backend->infoIni());
    }

    const QByteArray jpeg = screenshotJpeg();
    // Per turn (index 1 = the second turn), over all runs.
    QList<QList<double>> resultToBody(turns), loop(turns), resultToHead(turns), serialise(turns), appended(turns);
    QList<qsizetype> bodyBytes(turns);
    QList<SentTurn> sent; // the latest run's
    for (int run = 0; run < runs; ++run) {
        onServer([&] {
            for (int i = 0; i < turns; ++i) {
                LocalBackend::ChatTurn turn;
                turn.toolCalls = {
                    {QStringLiteral("toolu_%1").arg(i), QStringLiteral("take_screenshot"), QJsonObject()}};
                turn.stopReason = QStringLiteral("tool_use");
                backend->queueChatTurn(turn);
            }
        });
        {
            QMutexLocker lock(&received.mutex);
            received.headAt.clear();
            received.bodyAt.clear();
            received.bodyBytes.clear();
        }

        ClaudeAPI claude(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        OltoAgentManager manager(&claude, nullptr);
        QList<qint64> toolResultAt;
        manager.toolExecutor()->setHandler(
            "take_screenshot", [&](AgentParsedToolCall call, CancelToken) -> QCoro::Task<AgentToolExecutionResult> {
                toolResultAt.append(clock.nsecsElapsed());
                co_return AgentToolExecutionResult{call.toolUseID, QStringLiteral("Screenshot 1568x980."), jpeg,
                                                   false};
            });
        // Marks when the loop hands each turn to the model client, to split loop and transport.
        QList<qint64> turnSentAt;
        sent.clear();
        manager.setTurnClient([&](QString systemPrompt, QList<QJsonObject> messages, QList<QJsonObject> tools,
                                  std::optional<QString> token, std::function<void(const QString &)> onTextChunk,
                                  CancelToken cancel) {
            turnSentAt.append(clock.nsecsElapsed());
            // Shares the loop's own messages: no copy, and nothing the loop does not hold anyway.
            sent.append({systemPrompt, messages, tools});
            return claude.sendAgentTurn(systemPrompt, messages, tools, token, onTextChunk, cancel);
        });
        // A plain event loop: a polling wait would add its own sleeps to every turn.
        QCoro::waitFor(manager.runNormalInteraction({}, "system", {}, "keep going", QStringLiteral("token"),
                                                    [](const QString &) {}, [](const QString &) {}, [] {},
                                                    OltoToolMode::guidedWalkthrough));

        QMutexLocker lock(&received.mutex);
        for (int i = 1; i < turns && i < received.bodyAt.size() && i - 1 < toolResultAt.size(); ++i) {
            resultToBody[i].append(double(received.bodyAt[i] - toolResultAt[i - 1]) / 1e6);
            resultToHead[i].append(double(received.headAt.value(i) - toolResultAt[i - 1]) / 1e6);
            loop[i].append(double(turnSentAt.value(i) - toolResultAt[i - 1]) / 1e6);
        }
    }
    // Serialised after all runs, so that the memory this takes is none the runs could reuse.
    {
        const ClaudeAPI reference(ProductProxy::endpointString("/chat"), "claude-sonnet-5");
        QMutexLocker lock(&received.mutex);
        for (int i = 1; i < turns && i < sent.size() && i < received.bodyBytes.size(); ++i) {
            const QJsonDocument body(reference.agentTurnBody(sent[i].systemPrompt, sent[i].messages, sent[i].tools));
            serialise[i].append(serialiseMilliseconds(body));
            // The client's own way: the previous turn's body kept, the new messages appended.
            double best = 1e9;
            for (int pass = 0; pass < 5; ++pass) {
                AgentTurnBytes previous =
                    reference.agentTurnJson(sent[i - 1].systemPrompt, sent[i - 1].messages, sent[i - 1].tools);
                QElapsedTimer timer;
                timer.start();
                const AgentTurnBytes next = reference.agentTurnJson(sent[i].systemPrompt, sent[i].messages,
                                                                    sent[i].tools, std::move(previous));
                best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
            }
            appended[i].append(best);
            bodyBytes[i] = received.bodyBytes[i];
            if (body.toJson(QJsonDocument::Compact).size() != bodyBytes[i]) {
                out << "turn " << i + 1 << ": the backend received another body than the one serialised\n";
                return 1;
            }
        }
    }

    out << "JPEG " << jpeg.size() << " bytes; " << turns << " model turns; " << runs << " runs"
        << (overTls ? (arguments.contains("--tls-http2") ? "; over TLS, HTTP/2 offered" : "; over TLS, HTTP/1.1") : "")
        << "\n";
    // The turns nearest 1 MB and 6 MB.
    const auto nearest = [&](qsizetype bytes) {
        int best = 1;
        for (int i = 1; i < turns; ++i)
            if (std::abs(bodyBytes[i] - bytes) < std::abs(bodyBytes[best] - bytes))
                best = i;
        return best;
    };
    const int oneMegabyte = nearest(1 << 20), sixMegabytes = nearest(6 << 20);
    out << "turn  body bytes  result→body ms min / median / max  (loop ms)  (to head ms)  toJson ms  ratio  appended ms\n";
    bool withinGoal = true;
    for (int i = 1; i < turns; ++i) {
        if (resultToBody[i].isEmpty())
            continue;
        const double jsonMs = bench::median(serialise[i]);
        const double ratio = bench::median(resultToBody[i]) / jsonMs;
        withinGoal = withinGoal && ratio <= 3.0;
        out << qSetFieldWidth(4) << i + 1 << qSetFieldWidth(0) << "  " << qSetFieldWidth(10) << bodyBytes[i]
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(34) << spread(resultToBody[i]) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(9) << QString::number(bench::median(loop[i]), 'f', 2) << qSetFieldWidth(0)
            << "  " << qSetFieldWidth(12) << QString::number(bench::median(resultToHead[i]), 'f', 2)
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(9) << QString::number(jsonMs, 'f', 2)
            << qSetFieldWidth(0) << "  " << QString::number(ratio, 'f', 2) << "  " << qSetFieldWidth(11)
            << QString::number(bench::median(appended[i]), 'f', 2) << qSetFieldWidth(0)
            << (i == oneMegabyte ? "  (1 MB)" : i == sixMegabytes ? "  (6 MB)" : "") << "\n";
    }
    out << (withinGoal ? "goal met: every turn's median within 3x toJson\n" : "goal missed at some turn\n");

    onServer([&] { delete backend; });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
