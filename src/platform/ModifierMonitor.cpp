#include "platform/ModifierMonitor.h"

#include "platform/linux/XkbModifierMonitor.h"

#include <QList>
#include <QPointer>

namespace olto {

namespace {
ModifierMonitor::Factory &installedModifierMonitorFactory()
{
    static ModifierMonitor::Factory factory;
    return factory;
}
// Every monitor alive, GUI thread only.
QList<ModifierMonitor *> &liveMonitors()
{
    static QList<ModifierMonitor *> monitors;
    return monitors;
}
} // namespace

ModifierMonitor::ModifierMonitor(QObject *parent) : QObject(parent)
{
    liveMonitors().append(this);
}

ModifierMonitor::~ModifierMonitor()
{
    liveMonitors().removeOne(this);
}

void ModifierMonitor::absorbSyntheticInput(ModifierFlags ownModifiers)
{
    // A report may lead its receiver to destroy another monitor, so each is checked before its turn.
    QList<QPointer<ModifierMonitor>> monitors;
    for (ModifierMonitor *monitor : liveMonitors())
        monitors.append(monitor);
    for (const QPointer<ModifierMonitor> &monitor : monitors) {
        if (monitor)
            monitor->absorbSyntheticEvents(ownModifiers);
    }
}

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
