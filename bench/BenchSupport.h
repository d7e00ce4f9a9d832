#pragma once

// Small helpers every benchmark program needs: real-time waiting (benchmarks measure real time,
// unlike the tests) and order statistics over the measured samples.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <unistd.h>

namespace olto::bench {

inline void runEventLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls often enough that the moment the condition turns true is measured to a few milliseconds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template<typename Values>
double median(Values values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Nearest rank: share 1.0 is the largest sample.
template<typename Values>
double percentile(Values values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto last = values.size() - 1;
    return values[std::min(last, decltype(last)(share * double(last) + 0.5))];
}

// What another process's threads have used so far. Wake-ups are context switches (a thread that
// sleeps and is woken counts one), kept per thread so that threads ending during a measurement
// do not take their past with them.
struct ThreadUsage {
    qint64 switches = 0; // voluntary + involuntary
    double cpuSeconds = 0; // time on a processor, from schedstat (nanoseconds)
};

inline QHash<QString, ThreadUsage> threadUsageOf(qint64 pid)
{
    QHash<QString, ThreadUsage> threads;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    for (const QString &task : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadUsage usage;
        QFile status(proc + QStringLiteral("/task/") + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                usage.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        QFile schedstat(proc + QStringLiteral("/task/") + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            usage.cpuSeconds = double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
        threads.insert(task, usage);
    }
    return threads;
}

// What the threads alive at the end did since `before` (a thread born meanwhile counts whole).
inline ThreadUsage usageBetween(const QHash<QString, ThreadUsage> &before, const QHash<QString, ThreadUsage> &after)
{
    ThreadUsage total;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadUsage start = before.value(it.key());
        total.switches += it->switches - start.switches;
        total.cpuSeconds += it->cpuSeconds - start.cpuSeconds;
    }
    return total;
}

// User plus system CPU seconds of a whole process so far (its ended threads included), from
// /proc/<pid>/stat in clock ticks; -1 when the process is gone.
inline double processCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Proportional set size of a process in MB (shared pages split among the processes mapping
// them), from /proc/<pid>/smaps_rollup; -1 when the process is gone.
inline double processPssMegabytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return double(line.mid(4).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return -1;
}

// The largest mappings of a process by Pss, "name size" in MB, for finding where memory goes.
inline QStringList largestMappings(qint64 pid, int count)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, qint64> byName;
    QString current;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !line.endsWith(':')
            && !fields.at(0).endsWith(':')) {
            current = fields.size() >= 6 ? QString::fromUtf8(fields.mid(5).join(' ')) : QStringLiteral("[anonymous]");
        } else if (line.startsWith("Pss:")) {
            byName[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    QList<std::pair<qint64, QString>> ranked;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    QStringList lines;
    for (const auto &[kb, name] : ranked.mid(0, count))
        lines << QStringLiteral("%1 %2").arg(name).arg(double(kb) / 1024.0, 0, 'f', 1);
    return lines;
}

} // namespace olto::bench
