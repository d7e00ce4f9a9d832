#include "platform/DesktopIntegration.h"

namespace olto {

namespace {
DesktopIntegration *g_desktopIntegrationOverride = nullptr;
}

DesktopIntegration &DesktopIntegration::shared()
{
    if (g_desktopIntegrationOverride)
        return *g_desktopIntegrationOverride;
    static LinuxDesktopIntegration integration;
    return integration;
}

void DesktopIntegration::setShared(DesktopIntegration *integration)
{
    g_desktopIntegrationOverride = integration;
}

} // namespace olto
