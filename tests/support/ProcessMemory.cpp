#include "support/ProcessMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace olto::test::ProcessMemory {

namespace {

// A "Name:   1234 kB" line of /proc/<process>/status. Plain stdio: this runs on server threads too.
qint64 statusKilobytes(const char *name, const char *process = "self")
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/status", process);
    std::FILE *file = std::fopen(path, "re");
    if (!file)
        return 0;
    const size_t nameLength = std::strlen(name);
    char line[256];
    qint64 kilobytes = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            kilobytes = std::strtoll(line + nameLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return kilobytes;
}

} // namespace

qint64 residentBytes()
{
    return statusKilobytes("VmRSS") * 1024;
}

qint64 residentBytesOf(qint64 processId)
{
    char process[32];
    std::snprintf(process, sizeof process, "%lld", static_cast<long long>(processId));
    return statusKilobytes("VmRSS", process) * 1024;
}

qint64 peakBytes()
{
    return statusKilobytes("VmHWM") * 1024;
}

bool resetPeak()
{
    std::FILE *file = std::fopen("/proc/self/clear_refs", "we");
    if (!file)
        return false;
    const bool isWritten = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && isWritten;
}

} // namespace olto::test::ProcessMemory
