#include "platform/ModifierMonitor.h"

#include "platform/linux/XkbModifierMonitor.h"

namespace olto {

namespace {
ModifierMonitor::Factory &installedModifierMonitorFactory()
{
    static ModifierMonitor::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<ModifierMonitor> ModifierMonitor::create()
{
    if (const Factory &factory = installedModifierMonitorFactory())
        return factory();
    return std::make_unique<XkbModifierMonitor>();
}

void ModifierMonitor::setFactory(Factory factory)
{
    installedModifierMonitorFactory() = std::move(factory);
}

} // namespace olto
