#include "core/ConsoleLine.h"

#include <QMutex>
#include <cstdio>

namespace olto {

namespace {
QMutex g_mutex;
QStringList *g_captured = nullptr;
} // namespace

void consoleLine(const QString &line)
{
    QMutexLocker lock(&g_mutex);
    if (g_captured) {
        g_captured->append(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

ConsoleCapture::ConsoleCapture()
{
    QMutexLocker lock(&g_mutex);
    g_captured = new QStringList();
}

ConsoleCapture::~ConsoleCapture()
{
    QMutexLocker lock(&g_mutex);
    delete g_captured;
    g_captured = nullptr;
}

QStringList ConsoleCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_captured ? *g_captured : QStringList();
}

void ConsoleCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    if (g_captured)
        g_captured->clear();
}

} // namespace olto
