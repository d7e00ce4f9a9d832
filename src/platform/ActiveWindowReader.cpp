#include "platform/ActiveWindowReader.h"

#include "platform/linux/X11ActiveWindowReader.h"

namespace olto {

namespace {
ActiveWindowReader *g_override = nullptr;
}

ActiveWindowReader &ActiveWindowReader::shared()
{
    if (g_override)
        return *g_override;
    static X11ActiveWindowReader reader;
    return reader;
}

void ActiveWindowReader::setShared(ActiveWindowReader *reader)
{
    g_override = reader;
}

} // namespace olto
