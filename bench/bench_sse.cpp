// Event-stream parsing throughput: the model client's line reader over a recorded stream of about
// 10 MB, fed in 1-byte, 7-byte and 4 KB chunks, beside a plain memchr line split of the same
// bytes in the same run. Also checks that the cost per byte stays flat as the input grows (no
// re-scanning of buffered bytes when chunks are tiny).
//   bench_sse [megabytes]
#include "clients/EventStreamLineReader.h"
#include "localbackend/LocalBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>
#include <cstring>

using olto::EventStreamLineReader;

namespace {

QByteArray recordedStream(qsizetype targetBytes)
{
    QByteArray one;
    for (const char *name : {"text", "tool_use", "text_tool_text", "thinking", "redacted_thinking"})
        one += localbackend::LocalBackend::chatStream(QString::fromLatin1(name), "\r\n");
    QByteArray bytes;
    bytes.reserve(targetBytes + one.size());
    while (bytes.size() < targetBytes)
        bytes += one;
    return bytes;
}

volatile qsizetype g_sink = 0;

// The baseline: split on LF with memchr and touch each line, nothing else.
double memchrSplitSeconds(const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype lines = 0;
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf)
            lf = end;
        if (lf > p)
            ++lines;
        p = lf + 1;
    }
    g_sink = g_sink + lines;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The reader and the "data: " test of each line, as the client runs them; `parseJson` adds the
// JSON decoding of each payload (reported for information).
double readerSeconds(const QByteArray &bytes, qsizetype chunk, bool parseJson = false)
{
    QElapsedTimer timer;
    timer.start();
    EventStreamLineReader reader;
    qsizetype events = 0;
    const auto onLine = [&events, parseJson](QByteArrayView line) {
        if (const auto payload = EventStreamLineReader::dataPayload(line)) {
            if (parseJson)
                events += QJsonDocument::fromJson(payload->toByteArray()).isObject() ? 1 : 0;
            else
                events += payload->size() > 0 ? 1 : 0;
        }
        return true;
    };
    const QByteArrayView all(bytes);
    for (qsizetype at = 0; at < all.size(); at += chunk)
        reader.feed(all.sliced(at, qMin(chunk, all.size() - at)), onLine);
    reader.finish(onLine);
    g_sink = g_sink + events;
    return double(timer.nsecsElapsed()) / 1e9;
}

template <typename F>
double best(int runs, F &&run)
{
    double fastest = 1e9;
    for (int i = 0; i < runs; ++i)
        fastest = qMin(fastest, run());
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 10.0;
    const QByteArray bytes = recordedStream(qsizetype(megabytes * 1024 * 1024));
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);
    out << QString::asprintf("stream: %.1f MB of recorded events (CRLF line ends)\n", mb);

    const double baseline = best(5, [&] { return memchrSplitSeconds(bytes); });
    out << QString::asprintf("%-34s %9.0f MB/s\n", "memchr line split (whole buffer)", mb / baseline);
    for (qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        const double seconds = best(3, [&] { return readerSeconds(bytes, chunk); });
        out << QString::asprintf("%-34s %9.0f MB/s   %.2fx the memchr split\n",
                                 qPrintable(QStringLiteral("reader, %1-byte chunks").arg(chunk)), mb / seconds,
                                 seconds / baseline);
    }
    const double withJson = best(3, [&] { return readerSeconds(bytes, 4096, true); });
    out << QString::asprintf("%-34s %9.0f MB/s   (information: JSON decoding included)\n",
                             "reader + JSON, 4096-byte chunks", mb / withJson);

    // Linear in the input: the per-byte cost at 1-byte chunks for a tenth, half and all of it.
    out << "linearity at 1-byte chunks:\n";
    double firstRate = 0;
    for (double share : {0.1, 0.5, 1.0}) {
        const QByteArray part = bytes.left(qsizetype(bytes.size() * share));
        const double partMb = double(part.size()) / (1024.0 * 1024.0);
        const double rate = partMb / best(3, [&] { return readerSeconds(part, 1); });
        if (firstRate == 0)
            firstRate = rate;
        out << QString::asprintf("  %5.1f MB  %9.0f MB/s   %.2fx the rate at the smallest size\n", partMb, rate,
                                 rate / firstRate);
    }
    return 0;
}
