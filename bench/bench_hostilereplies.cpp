// Each network client of the program (the model, the speech, the shared exchange) against a
// server whose reply never ends in one of four ways: an endless head, endless trailers after a
// whole chunked body, endless informational (103) heads, and an endless body (audio for speech).
// Over TLS, from a server that offers only HTTP/1.1 and from one that offers HTTP/2 first: what
// the handshake agreed on, how the request ended, and the process's peak resident memory over
// where it was. Not a test: each case runs for seconds of real time, in a process of its own.
//
//   bench_hostilereplies                       every case, each in a child process
//   bench_hostilereplies CLIENT KIND h1|h2     one case
//   bench_hostilereplies quit N                N quits with a request in flight on a manager
//                                              being let go; counts the crashes
//   bench_hostilereplies staggered N           N exchanges meet endless heads, each starting
//                                              once the process has grown 60 MB more

#include "BenchSupport.h"
#include "app/HttpExchange.h"
#include "app/NetworkAccessRetirement.h"
#include "clients/ClaudeAPI.h"
#include "clients/ElevenLabsTTSClient.h"
#include "core/OltoError.h"
#include "localbackend/LocalBackend.h"
#include "support/AcceptingAudioPlayer.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/FloodingHttpServer.h"
#include "support/LoopbackSocket.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

using namespace olto;

namespace {

constexpr qint64 megabyte = 1024 * 1024;

QByteArray headerLines()
{
    QByteArray lines;
    while (lines.size() < 64 * 1024)
        lines += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
    return lines;
}

QByteArray contentType(const QByteArray &client)
{
    if (client == "model")
        return "text/event-stream";
    return client == "speech" ? "audio/mpeg" : "application/json";
}

// The head and the piece repeated after it, for a kind of endless reply.
std::pair<QByteArray, QByteArray> hostileReply(const QByteArray &client, const QByteArray &kind)
{
    const QByteArray type = "Content-Type: " + contentType(client) + "\r\n";
    if (kind == "trailers")
        return {"HTTP/1.1 200 OK\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", headerLines()};
    if (kind == "informational") {
        QByteArray hints;
        while (hints.size() < 64 * 1024)
            hints += "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
        return {QByteArray(), hints};
    }
    if (kind == "body")
        return {"HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n" + (client == "speech" ? "ID3" : ""),
                QByteArray(64 * 1024, '\x01')};
    return {"HTTP/1.1 200 OK\r\n", headerLines()};
}

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const OltoError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("failed");
}

template <typename T>
QString outcome(const test::Started<T> &call)
{
    if (!call.isDone())
        return QStringLiteral("still waiting");
    try {
        call.value();
        return QStringLiteral("answered");
    } catch (...) {
        return QStringLiteral("failed: ") + describe(std::current_exception());
    }
}

QCoro::Task<void> speak(ElevenLabsTTSClient *client)
{
    co_await client->speak(QStringLiteral("Hello there."), CancelToken::none());
}

QCoro::Task<void> exchange(QUrl url, bool isVerified = true)
{
    HttpExchange::Limits limits;
    QNetworkRequest request(url);
    if (!isVerified) {
        // Loopback servers whose certificates share one name: trusting several at once fails.
        QSslConfiguration unverified = request.sslConfiguration();
        unverified.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(unverified);
    }
    co_await HttpExchange::send(HttpExchange::network(), request, "POST", "{}", limits);
}

QCoro::Task<void> ask(ClaudeAPI *client)
{
    co_await client->analyzeImageStreaming({}, "s", {}, "p", std::nullopt);
}

int runCase(const QByteArray &client, const QByteArray &kind, const QByteArray &transport)
{
    test::TemporaryHome home;
    test::FakeSecretStore secrets;
    secrets.install();
    const auto [head, piece] = hostileReply(client, kind);
    // Far past every bound the server stops, so that a client that does not bound it ends here.
    test::FloodingHttpServer server(head, piece, 2048 * megabyte, {},
                                    transport == "h2" ? test::FloodingHttpServer::Transport::tlsOfferingHttp2
                                                      : test::FloodingHttpServer::Transport::tls,
                                    "POST ");
    test::ScopedTlsTrust trust(server.tlsCertificate());
    std::unique_ptr<ClaudeAPI> model;
    std::unique_ptr<ElevenLabsTTSClient> speech;
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<test::Started<void>> call;
    if (client == "model") {
        model = std::make_unique<ClaudeAPI>(server.url("/chat").toString(), "claude-sonnet-5");
        call.emplace(ask(model.get()));
    } else if (client == "speech") {
        speech = std::make_unique<ElevenLabsTTSClient>(server.url("/tts").toString(), [] {
            return std::make_unique<test::AcceptingAudioPlayer>();
        });
        call.emplace(speak(speech.get()));
    } else {
        call.emplace(exchange(server.url("/exchange")));
    }
    // Real time: the memory grows in real time. At most two minutes.
    const bool hasEnded = test::FloodingHttpServer::runEventsUntil([&] { return call->isDone(); }, 120000);
    const QList<QByteArray> protocols = server.negotiatedProtocols();
    std::printf("%-8s %-13s %s  agreed %-8s  %6.1f s  peak +%5.0f MB  %6.0f MB sent%s  %s\n", client.constData(),
                kind.constData(), transport.constData(),
                protocols.isEmpty() ? "-" : protocols.first().isEmpty() ? "none" : protocols.first().constData(), elapsed.elapsed() / 1000.0,
                double(server.peakResidentGrowth()) / megabyte, double(server.bytesSent()) / megabyte,
                server.hasStoppedForMemory() ? " (server stopped at 2 GB)" : "",
                hasEnded ? qPrintable(outcome(*call)) : "still waiting after 120 s");
    std::fflush(stdout);
    // A network thread may still be reading: no static destructors.
    std::_Exit(0);
}

// One quit with a request in flight: a request meets an endless head, ends before its head so
// its manager is being let go, and the application ends at once, as the program's main does.
int runQuit(int argc, char **argv)
{
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        test::FloodingHttpServer server("HTTP/1.1 200 OK\r\n", headerLines(), 2048 * megabyte, {},
                                        test::FloodingHttpServer::Transport::tls);
        test::ScopedTlsTrust trust(server.tlsCertificate());
        CancelToken token;
        HttpExchange::Limits limits;
        test::Started<HttpExchange::Response> call(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(server.url("/exchange")), "POST", "{}", limits, token));
        test::FloodingHttpServer::runEventsUntil([&] { return server.bytesSent() > 32 * megabyte; }, 20000);
        // Another request in flight as the program quits.
        test::Started<HttpExchange::Response> other(HttpExchange::send(
            HttpExchange::network(), QNetworkRequest(QUrl("https://127.0.0.1:1/")), "POST", "{}", limits));
        token.cancel();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        status = app.exec();
    }
    if (!NetworkAccessRetirement::settleAtExit(QDeadlineTimer(1000))) {
        std::fprintf(stderr, "ended without static destructors\n");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::fprintf(stderr, "settled\n");
    return status;
}

// Endless heads one after another, each starting during the others' growth: the peak over the
// memory before the first, and how each ended.
int runStaggered(int count)
{
    test::TemporaryHome home;
    std::vector<std::unique_ptr<test::FloodingHttpServer>> servers;
    std::vector<std::unique_ptr<test::Started<void>>> calls;
    const qint64 start = test::ProcessMemory::residentBytes();
    qint64 peak = start;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < count; ++i) {
        // Each server gives up far past every bound, and samples from its own start.
        servers.push_back(std::make_unique<test::FloodingHttpServer>("HTTP/1.1 200 OK\r\n", headerLines(), 2048 * megabyte,
                                                                     QByteArray(), test::FloodingHttpServer::Transport::tls));
        calls.push_back(std::make_unique<test::Started<void>>(exchange(servers.back()->url("/exchange"), false)));
        const qint64 next = test::ProcessMemory::residentBytes() + 60 * megabyte;
        test::FloodingHttpServer::runEventsUntil([&] {
            peak = std::max(peak, test::ProcessMemory::residentBytes());
            return test::ProcessMemory::residentBytes() >= next
                || std::all_of(calls.begin(), calls.end(), [](const auto &call) { return call->isDone(); });
        }, 60000);
    }
    test::FloodingHttpServer::runEventsUntil([&] {
        peak = std::max(peak, test::ProcessMemory::residentBytes());
        return std::all_of(calls.begin(), calls.end(), [](const auto &call) { return call->isDone(); });
    }, 120000);
    for (const auto &server : servers)
        peak = std::max(peak, start + server->peakResidentGrowth());
    std::printf("%d staggered endless heads: peak +%.0f MB over the memory before the first, %.1f s\n", count,
                double(peak - start) / megabyte, elapsed.elapsed() / 1000.0);
    for (int i = 0; i < count; ++i)
        std::printf("  request %d: %s\n", i + 1, qPrintable(outcome(*calls[size_t(i)])));
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first == "quit-once")
        return runQuit(argc, argv);
    if (first == "staggered") {
        QCoreApplication app(argc, argv);
        return runStaggered(argc > 2 ? QByteArray(argv[2]).toInt() : 2);
    }
    if (first == "quit") {
        QCoreApplication app(argc, argv);
        const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
        int crashes = 0;
        for (int run = 1; run <= runs; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {"quit-once"});
            child.waitForFinished(60000);
            const bool crashed = child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
            crashes += crashed ? 1 : 0;
            std::printf("quit %2d: %s (exit %d)\n", run, crashed ? "CRASHED" : "clean", child.exitCode());
            std::fflush(stdout);
        }
        std::printf("%d quits with a request in flight, %d crashes\n", runs, crashes);
        return crashes == 0 ? 0 : 1;
    }
    if (argc > 3) {
        QCoreApplication app(argc, argv);
        return runCase(argv[1], argv[2], argv[3]);
    }
    QCoreApplication app(argc, argv);
    for (const char *client : {"model", "speech", "exchange"}) {
        for (const char *kind : {"head", "trailers", "informational", "body"}) {
            for (const char *transport : {"h1", "h2"}) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                child.start(QCoreApplication::applicationFilePath(), {client, kind, transport});
                child.waitForFinished(180000);
                if (child.exitStatus() != QProcess::NormalExit)
                    std::printf("%-8s %-13s %s  CRASHED\n", client, kind, transport);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
