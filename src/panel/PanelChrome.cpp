#include "panel/PanelChrome.h"

#include "panel/PanelMotion.h"

namespace olto {

QString skillIconSystemName(const QString &category)
{
    if (category == QLatin1String("Coding"))
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    if (category == QLatin1String("Writing"))
        return QStringLiteral("pencil.and.outline");
    if (category == QLatin1String("Design"))
        return QStringLiteral("paintbrush.pointed");
    if (category == QLatin1String("Productivity"))
        return QStringLiteral("bolt.fill");
    if (category == QLatin1String("Video"))
        return QStringLiteral("video.fill");
    return QStringLiteral("wand.and.stars");
}

double PanelChrome::spring(double response, double damping, double seconds) const
{
    return PanelMotion::spring(response, damping, seconds);
}

double PanelChrome::springSettleSeconds(double response, double damping) const
{
    return PanelMotion::springSettleSeconds(response, damping);
}

} // namespace olto
