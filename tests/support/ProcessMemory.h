#pragma once

#include <QtGlobal>

namespace olto::test {

// This process's memory as the kernel counts it (/proc/self/status), for tests that bound what a
// flood of input may cost.
namespace ProcessMemory {
// The resident set now, in bytes; 0 when it cannot be read.
qint64 residentBytes();
// Another process's resident set now, in bytes; 0 when it cannot be read.
qint64 residentBytesOf(qint64 processId);
// The highest resident set since the start or the last resetPeak, in bytes; 0 when unknown.
qint64 peakBytes();
// Starts the peak over from the resident set now; false where the kernel does not allow it (then
// only sampling residentBytes can find the peak).
bool resetPeak();
} // namespace ProcessMemory

} // namespace olto::test
