#include "platform/AccessibilityReader.h"

#include "platform/linux/AtspiAccessibilityReader.h"

namespace olto {

namespace {
AccessibilityReader *g_override = nullptr;
}

AccessibilityReader &AccessibilityReader::shared()
{
    if (g_override)
        return *g_override;
    static AtspiAccessibilityReader reader;
    return reader;
}

void AccessibilityReader::setShared(AccessibilityReader *reader)
{
    g_override = reader;
}

} // namespace olto
