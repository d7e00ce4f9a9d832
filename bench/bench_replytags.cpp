// Reply-tag parsing cost per KB: the whole reply parse the companion runs on every answer
// (pointing tags, drawing tags, control-tag strip) on replies of 10 KB, 100 KB and 1 MB, both
// ordinary (a tag every 200 characters) and adversarial (thousands of unclosed "[POINT:",
// "[REMEMBER:" and "[WRITTEN]"). The readers are linear, so the µs per KB at 1 MB should stay
// within 1.5× of that at 10 KB.
//   bench_replytags
#include "companion/CompanionReplyTags.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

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

double parseSeconds(const QString &reply, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        const auto pointing = CompanionReplyTags::parsePointingTags(reply);
        const auto drawing = CompanionReplyTags::parseAnnotationTags(pointing.spokenText);
        const QString spoken = CompanionReplyTags::stripControlTags(drawing.remainingText);
        g_sink = g_sink + spoken.size() + pointing.tags.size() + drawing.tags.size();
    }
    return double(timer.nsecsElapsed()) / 1e9 / rounds;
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
            const int rounds = int(std::max<qsizetype>(3, 20 * 1024 * 1024 / size / 4));
            parseSeconds(reply, 1); // warm up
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
