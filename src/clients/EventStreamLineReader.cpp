#include "clients/EventStreamLineReader.h"

// The reader is a template over the line callback so the hot loop inlines it; this file keeps the
// class in its own library unit.
namespace olto {
static_assert(EventStreamLineReader::defaultMaxLineBytes > 0);
} // namespace olto
