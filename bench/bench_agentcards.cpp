// The cost of open result cards at rest: this process shows the cards' real windows and measures
// its own CPU (all threads, from /proc/self/schedstat of each thread) over wall time in two
// phases: two expanded cards under a still pointer, then the same with a third card collapsed to
// its bobbing bubble (three expanded first).
// Goals: under 0.5 % of one core with only expanded cards and a still pointer (nothing repaints
// when nothing changes); under 2 % with the bubble.
//   scripts/desktop-session --compositor -- build/bench/bench_agentcards [seconds per phase]
#include "agent/AgentResultPanelController.h"
#include "agent/AgentAccentColor.h"
#include "support/TestEnvironment.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickView>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

using namespace olto;

namespace {
double processCpuSeconds()
{
    double total = 0;
    const QString proc = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(proc + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            total += double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return total;
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Percent of one core over `seconds` of the event loop running.
double measure(double seconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds);
    return (processCpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9) * 100;
}

AgentTaskResult result(int n)
{
    return AgentTaskResult{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Task %1").arg(n),
                           QStringLiteral("The summary of task %1, long enough to wrap over a few lines of the card.").arg(n)};
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    test::TemporaryHome home;
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10;
    QTextStream out(stdout);

    // The pointer rests far from the cards.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCursor::setPos(area.x() + 40, area.y() + area.height() - 40);

    QList<AgentResultPanelController *> cards;
    for (int slot = 0; slot < 3; ++slot) {
        auto *card = new AgentResultPanelController([](QUuid) {});
        card->setStackIndex(2 - slot);
        const AgentTaskResult value = result(slot);
        card->show(value, agentAccentColor(value.taskID));
        cards.prepend(card);
    }
    runFor(1.5); // first frames and the entrance
    out << "three expanded cards, still pointer: " << QString::number(measure(seconds), 'f', 2) << " % of one core\n";
    out.flush();

    cards[2]->collapse();
    // The spring between the two forms comes to rest in about three seconds; at rest is after it.
    runFor(4.0);
    const double withBubble = measure(seconds);
    out << "one bobbing bubble, two expanded cards, still pointer: " << QString::number(withBubble, 'f', 2) << " % of one core\n";

    for (AgentResultPanelController *card : cards)
        card->dismiss();
    qDeleteAll(cards);
    return 0;
}
