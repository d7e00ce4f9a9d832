// The knowledge stores on the request path and at start-up.
//  1. The three prompt sections every normal request asks for (memory `promptText`, skills
//     `promptSection`, resume `promptLine`) with full stores: 80 facts, 100 active skills of 2 KB,
//     one activity. Goal: p50 under 1 ms together, since they run inside the chord-to-request
//     budget. Measured with plain-ASCII skills and with accented ones (which take the full
//     user-perceived character count), beside a baseline that only concatenates the same texts.
//  2. The first use of a full agent-tasks.json (40 tasks × 6 turns, each with a 200 KB image),
//     beside reading and parsing the same bytes, and the longest GUI-thread stall while the store
//     loads that file and takes a save and three appended turns (goal: no stall over 50 ms),
//     measured as the largest gap between the ticks of a 1 ms timer.
//   bench_knowledgestores [iterations]
#include "agent/AgentTaskStore.h"
#include "app/OltoDebugLog.h"
#include "core/AppPaths.h"
#include "knowledge/OltoMemory.h"
#include "knowledge/OltoSessionState.h"
#include "knowledge/OltoSkillStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace olto;

namespace {

QTextStream out(stdout);
volatile qsizetype g_sink = 0;

struct Stats {
    double p50 = 0, p90 = 0, p99 = 0;
};

Stats measure(int iterations, const std::function<qsizetype()> &work)
{
    std::vector<double> samples;
    samples.reserve(size_t(iterations));
    for (int i = 0; i < iterations; ++i) {
        QElapsedTimer timer;
        timer.start();
        g_sink = g_sink + work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[size_t(q * double(samples.size() - 1))]; };
    return {at(0.5), at(0.9), at(0.99)};
}

void report(const char *label, const Stats &s)
{
    out << QStringLiteral("  %1 p50 %2 ms, p90 %3 ms, p99 %4 ms\n")
               .arg(QLatin1String(label), -34)
               .arg(s.p50, 0, 'f', 4)
               .arg(s.p90, 0, 'f', 4)
               .arg(s.p99, 0, 'f', 4);
}

QString text(int length, const QString &unit)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

void fillStores(OltoMemory &memory, OltoSkillStore &skills, OltoSessionState &session, const QString &unit)
{
    memory.removeAll();
    for (int i = 0; i < OltoMemory::maxItems; ++i) {
        const auto app = i % 3 == 0 ? std::optional<QString>(QStringLiteral("org.gnome.TextEditor"))
            : i % 3 == 1            ? std::optional<QString>(QStringLiteral("firefox"))
                                    : std::nullopt;
        memory.add(QStringLiteral("fact number %1 about how the user likes to work on their projects").arg(i), app);
    }
    while (!skills.skills().isEmpty())
        skills.remove(skills.skills().first().id);
    for (int i = 0; i < OltoSkillStore::maxSkills; ++i)
        skills.add(QStringLiteral("Skill %1").arg(i), QStringLiteral("summary"), QStringLiteral("when the user asks for %1").arg(i),
                   text(2048, unit), QStringLiteral("General"), QStringLiteral("sparkles"));
    session.save(QStringLiteral("reviewing the quarterly budget spreadsheet"), QStringLiteral("libreoffice-calc"));
}

void benchPrompts(int iterations, OltoDebugLog &log)
{
    OltoMemory memory(&log);
    OltoSkillStore skills(&log);
    OltoSessionState session(&log);
    const std::optional<QString> app = QStringLiteral("org.gnome.TextEditor");

    for (const auto &[label, unit] : {std::pair{"ASCII skills", QStringLiteral("follow these steps carefully. ")},
                                      std::pair{"accented skills", QStringLiteral("suivez ces étapes soigneusement. ")}}) {
        fillStores(memory, skills, session, unit);
        const QString m = memory.promptText(app), s = skills.promptSection(), l = session.promptLine();
        out << QStringLiteral("%1: memory %2 chars, skills %3 chars, resume %4 chars\n")
                   .arg(QLatin1String(label)).arg(m.size()).arg(s.size()).arg(l.size());
        const Stats baseline = measure(iterations, [&] {
            QString prompt;
            prompt += m;
            prompt += s;
            prompt += l;
            return prompt.size();
        });
        const Stats sections = measure(iterations, [&] {
            return memory.promptText(app).size() + skills.promptSection().size() + session.promptLine().size();
        });
        report("baseline (concatenate the results)", baseline);
        report("promptText + promptSection + promptLine", sections);
        out << QStringLiteral("  ratio to baseline (p50) %1×; goal p50 < 1 ms: %2\n")
                   .arg(sections.p50 / std::max(baseline.p50, 1e-6), 0, 'f', 1)
                   .arg(sections.p50 < 1.0 ? QStringLiteral("met") : QStringLiteral("NOT met"));
    }
}

void benchTaskLoad(OltoDebugLog &log)
{
    QByteArray image(200 * 1024, Qt::Uninitialized);
    auto *random = QRandomGenerator::global();
    for (qsizetype i = 0; i < image.size(); i += 4)
        *reinterpret_cast<quint32 *>(image.data() + i) = random->generate();
    {
        AgentTaskStore store(&log);
        store.clearAll();
        QList<ConversationTurn> history;
        for (int t = 0; t < AgentTaskStore::maxHistoryPerTask; ++t)
            history.append({QStringLiteral("please look at this screen and tell me what to do next"),
                            QStringLiteral("I can see the settings window; open the network tab."), image});
        for (int i = 0; i < AgentTaskStore::maxTasks; ++i)
            store.save(QStringLiteral("Task %1").arg(i), QStringLiteral("Done"), history);
    }
    const QString path = AppPaths::dataDir() + QStringLiteral("/agent-tasks.json");
    out << QStringLiteral("agent-tasks.json: %1 MB\n").arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);

    const int runs = 5;
    const Stats read = measure(runs, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll().size();
    });
    const Stats parse = measure(runs, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).array().size();
    });
    std::vector<std::unique_ptr<AgentTaskStore>> made(runs);
    int next = 0;
    const Stats make = measure(runs, [&] {
        made[size_t(next)] = std::make_unique<AgentTaskStore>(&log);
        return qsizetype(made[size_t(next++)]->count());
    });
    made.clear(); // each waits for its load
    const Stats load = measure(runs, [&] {
        AgentTaskStore store(&log);
        store.flush();
        return qsizetype(store.count());
    });
    report("read the file", read);
    report("read + parse the JSON", parse);
    report("GUI thread: AgentTaskStore made", make);
    report("worker: until loaded", load);
    out << QStringLiteral("  ratio to read + parse (p50) %1×\n").arg(load.p50 / std::max(parse.p50, 1e-6), 0, 'f', 2);

    // The longest gap between the ticks of a 1 ms timer while `begin` (given the loop, which it
    // ends) does its work, or over `seconds` without it: on a loaded machine the gaps without any
    // work are the floor.
    const auto longestStall = [&](const std::function<void(QEventLoop &)> &begin, int seconds) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        double longest = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
        tick.start();
        QEventLoop loop;
        if (begin)
            begin(loop);
        else
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        return longest;
    };
    std::vector<double> floor;
    std::vector<double> stalls;
    double longestCall = 0; // GUI-thread time of one save() or appendTurn(), whatever the machine does
    const auto timed = [&longestCall](const std::function<void()> &call) {
        QElapsedTimer clock;
        clock.start();
        call();
        longestCall = std::max(longestCall, double(clock.nsecsElapsed()) / 1e6);
    };
    for (int run = 0; run < runs; ++run) {
        floor.push_back(longestStall({}, 4));
        AgentTaskStore store(&log);
        stalls.push_back(longestStall(
            [&](QEventLoop &loop) {
                QObject::connect(&store, &AgentTaskStore::loaded, &loop, [&] {
                    SavedAgentTask saved;
                    timed([&] {
                        saved = store.save(QStringLiteral("one more"), QStringLiteral("Done"),
                                           store.tasks().first().history);
                    });
                    for (int n = 1; n <= 3; ++n)
                        QTimer::singleShot(n * 100, &loop, [&store, saved, &image, n, &timed] {
                            timed([&] {
                                store.appendTurn(saved.id,
                                                 {QStringLiteral("and then?"), QStringLiteral("Step %1.").arg(n), image},
                                                 QStringLiteral("Step %1").arg(n));
                            });
                        });
                    // Long enough for every write to finish on the worker.
                    QTimer::singleShot(4000, &loop, &QEventLoop::quit);
                });
            },
            0));
        store.flush();
    }
    std::sort(floor.begin(), floor.end());
    out << QStringLiteral("  longest gap of a 1 ms timer with no work (the machine's floor): min %1 / median %2 / max %3 ms\n")
               .arg(floor.front(), 0, 'f', 1)
               .arg(floor[floor.size() / 2], 0, 'f', 1)
               .arg(floor.back(), 0, 'f', 1);
    out << QStringLiteral("  longest GUI-thread time of one save() or appendTurn() with the store loaded: %1 ms\n")
               .arg(longestCall, 0, 'f', 2);
    std::sort(stalls.begin(), stalls.end());
    out << QStringLiteral("  longest GUI-thread stall over load + save + 3 appends: min %1 / median %2 / max %3 ms; "
                          "goal < 50 ms: %4\n")
               .arg(stalls.front(), 0, 'f', 1)
               .arg(stalls[stalls.size() / 2], 0, 'f', 1)
               .arg(stalls.back(), 0, 'f', 1)
               .arg(stalls.back() < 50 ? QStringLiteral("met") : QStringLiteral("NOT met"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    OltoDebugLog log(home.path() + QStringLiteral("/logs"));

    benchPrompts(iterations, log);
    benchTaskLoad(log);
    log.waitForIdle();
    return 0;
}
