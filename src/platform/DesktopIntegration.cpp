#include "platform/DesktopIntegration.h"

namespace olto {

namespace {
DesktopIntegration *g_override = nullptr;
}

DesktopIntegration &DesktopIntegration::shared()
{
    if (g_override)
        return *g_override;
    static LinuxDesktopIntegration integration;
    return integration;
}

void DesktopIntegration::setShared(DesktopIntegration *integration)
{
    g_override = integration;
}

} // namespace olto
