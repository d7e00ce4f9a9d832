// Reply-tag parsing cost per KB: the whole reply parse the companion runs on every answer
// (pointing tags, drawing tags, control-tag strip) on replies of 10 KB, 100 KB and 1 MB, both
// ordinary (a tag every 200 characters) and adversarial (thousands of unclosed "[POINT:",
// "[REMEMBER:" and "[WRITTEN]"). The readers are linear, so the µs per KB at 1 MB should stay
// within 1.5× of that at 10 KB. Times are the thread's CPU time, the best of several repeats, so
// other work on a shared machine moves them less.
//   bench_replytags
#include "companion/CompanionReplyTags.h"

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <limits>

using olto::CompanionReplyTags;

namespace {
volatile qsizetype g_sink = 0;

QString ordinaryReply(qsizetype size)
{
    const QStringList tags = {QStringLiteral("[POINT:640,360:Save button]"), QStringLiteral("[BOX:10,20,300,40:field]"),
                              QStringLiteral("[OVAL:500,500,30]"), QStringLiteral("[ARROW:100,100,200,200:here]"),
                              QStringLiteral("[PATH:1,2 3,4 5,6]"), QStringLiteral("[REMEMBER:likes tea]")};
    QString reply;
    reply.reserve(size + 256);
    int i = 0;
    while (reply.size() < size) {
        const QString &tag = tags[i++ % tags.size()];
        reply += QString(200 - tag.size(), QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("word "));
        reply += tag;
    }
    reply.truncate(size);
    return reply;
}

QString adversarialReply(qsizetype size)
{
    const QStringList pieces = {QStringLiteral("[POINT:12,34:label "), QStringLiteral("[REMEMBER: fact "),
                                QStringLiteral("[WRITTEN] "), QStringLiteral("[BOX:1,2,3,4:x "),
                                QStringLiteral("[PATH:1 2 3 4 ")};
    QString reply;
    reply.reserve(size + 64);
    int i = 0;
    while (reply.size() < size)
        reply += pieces[i++ % pieces.size()];
    reply.truncate(size);
    return reply;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds per parse, the best of `repeats` runs of `rounds` parses.
double parseSeconds(const QString &reply, int rounds, int repeats = 7)
{
    double best = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < repeats; ++repeat) {
        const double start = threadCpuSeconds();
        for (int r = 0; r < rounds; ++r) {
            // As the companion runs them: each reader takes the previous one's text over.
            auto pointing = CompanionReplyTags::parsePointingTags(reply);
            auto drawing = CompanionReplyTags::parseAnnotationTags(std::move(pointing.spokenText));
            const QString spoken = CompanionReplyTags::stripControlTags(std::move(drawing.remainingText));
            g_sink = g_sink + spoken.size() + pointing.tags.size() + drawing.tags.size();
        }
        best = std::min(best, (threadCpuSeconds() - start) / rounds);
    }
    return best;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QList<qsizetype> sizes = {10 * 1024, 100 * 1024, 1024 * 1024};
    for (const bool adversarial : {false, true}) {
        double first = 0;
        for (qsizetype size : sizes) {
            const QString reply = adversarial ? adversarialReply(size) : ordinaryReply(size);
            const int rounds = int(std::max<qsizetype>(3, 4 * 1024 * 1024 / size));
            parseSeconds(reply, 1, 1); // warm up
            const double perKb = parseSeconds(reply, rounds) * 1e6 / (double(size) / 1024);
            if (first == 0)
                first = perKb;
            out << (adversarial ? "adversarial " : "ordinary    ") << qSetFieldWidth(8) << size / 1024 << qSetFieldWidth(0)
                << " KB: " << QString::number(perKb, 'f', 2) << " µs/KB (" << QString::number(perKb / first, 'f', 2)
                << "× of 10 KB)\n";
            out.flush();
        }
    }
    return 0;
}
