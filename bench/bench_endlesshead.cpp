// A server that never ends its HTTP head, met by a real image request on the real scheduler: how
// the process's resident memory grows, when the request ends, and whether the next request of the
// same client is answered. Not a test: it runs for minutes of real time.
//
//   bench_endlesshead [seconds=300] [lines|line|status]

#include "BenchSupport.h"
#include "clients/ClaudeAPI.h"
#include "core/OltoError.h"
#include "localbackend/LocalBackend.h"
#include "support/CoroTest.h"
#include "support/FakeSecretStore.h"
#include "support/FloodingHttpServer.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace olto;

namespace {

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

QString outcome(test::Started<ImageStreamingResult> &call)
{
    if (!call.isDone())
        return QStringLiteral("still waiting");
    try {
        return QStringLiteral("answered: ") + call.value().text;
    } catch (const OltoError &error) {
        return QStringLiteral("failed: ") + error.message();
    } catch (...) {
        return QStringLiteral("failed");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 300;
    const QByteArray kind = argc > 2 ? QByteArray(argv[2]) : QByteArray("lines");
    test::TemporaryHome home;
    test::FakeSecretStore secrets;
    secrets.install();

    QByteArray head = "HTTP/1.1 200 OK\r\n";
    QByteArray piece;
    if (kind == "line") {
        head += "X-Padding: ";
        piece = QByteArray(64 * 1024, 'a');
    } else if (kind == "status") {
        head = "HTTP/1.1 200 ";
        piece = QByteArray(64 * 1024, 'a');
    } else {
        while (piece.size() < 64 * 1024)
            piece += "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
    }
    const QByteArray events = localbackend::LocalBackend::chatStream("text");
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
        + QByteArray::number(events.size()) + "\r\n\r\n" + events;
    // The warm-up goes elsewhere: this measures the request itself.
    ClaudeAPI warmed(QStringLiteral("http://127.0.0.1:1/chat"), "claude-sonnet-5");
    bench::runEventLoop(0.5);

    const qint64 start = test::ProcessMemory::residentBytes();
    test::FloodingHttpServer server(head, piece, 4LL * 1024 * 1024 * 1024, answer);
    ClaudeAPI client(server.url("/chat").toString(), "claude-sonnet-5");
    QElapsedTimer elapsed;
    elapsed.start();
    test::Started<ImageStreamingResult> first(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
    std::optional<test::Started<ImageStreamingResult>> next;
    double firstEndedAt = -1;
    double nextEndedAt = -1;
    qint64 peak = start;
    std::printf("endless head (%s), start RSS %.0f MB\n", kind.constData(), megabytes(start));
    for (int second = 1; second <= int(seconds); ++second) {
        bench::waitFor([&] { return elapsed.elapsed() >= second * 1000LL; }, 2000);
        const qint64 resident = test::ProcessMemory::residentBytes();
        peak = std::max(peak, resident);
        if (first.isDone() && firstEndedAt < 0) {
            firstEndedAt = elapsed.elapsed() / 1000.0;
            std::printf("%6.1f s  first request %s\n", firstEndedAt, qPrintable(outcome(first)));
            next.emplace(client.analyzeImageStreaming({}, "s", {}, "p", std::nullopt));
        }
        if (next && next->isDone() && nextEndedAt < 0) {
            nextEndedAt = elapsed.elapsed() / 1000.0;
            std::printf("%6.1f s  next request %s\n", nextEndedAt, qPrintable(outcome(*next)));
        }
        if (second % 10 == 0 || second == 120 || second == int(seconds))
            std::printf("%6d s  RSS %6.0f MB (+%.0f), head bytes sent %6.0f MB%s\n", second, megabytes(resident),
                        megabytes(resident - start), megabytes(server.bytesSent()),
                        server.hasStoppedForMemory() ? ", server stopped at its memory bound" : "");
        std::fflush(stdout);
    }
    std::printf("peak RSS %.0f MB (+%.0f); first request: %s; next request: %s\n", megabytes(peak),
                megabytes(peak - start), qPrintable(outcome(first)),
                next ? qPrintable(outcome(*next)) : "not sent");
    std::fflush(stdout);
    // The stuck network thread would hold the exit: leave at once.
    std::_Exit(0);
}
