#include "core/ConsoleLine.h"

#include <QMutex>
#include <cstdio>

namespace olto {

namespace {
QMutex g_mutex;
ConsoleCapture *g_capture = nullptr;
QStringList *g_captured = nullptr; // the innermost capture's lines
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
    m_outer = g_capture;
    g_capture = this;
    g_captured = &m_lines;
}

ConsoleCapture::~ConsoleCapture()
{
    QMutexLocker lock(&g_mutex);
    if (g_capture == this) {
        g_capture = m_outer;
        g_captured = m_outer ? &m_outer->m_lines : nullptr;
    }
}

QStringList ConsoleCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return m_lines;
}

void ConsoleCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    m_lines.clear();
}

} // namespace olto
