#include "core/AppBus.h"

namespace olto {

AppBus &AppBus::shared()
{
    static AppBus bus;
    return bus;
}

void AppBus::post(const QString &name)
{
    if (name == QLatin1String("pindleDismissPanel"))
        emit pindleDismissPanel();
    else if (name == QLatin1String("pindleShowPanel"))
        emit pindleShowPanel();
    else if (name == QLatin1String("oltoPanelAnimateIn"))
        emit oltoPanelAnimateIn();
    else if (name == QLatin1String("oltoPanelAnimateOut"))
        emit oltoPanelAnimateOut();
    else if (name == QLatin1String("oltoPanelResize"))
        emit oltoPanelResize();
}

} // namespace olto
