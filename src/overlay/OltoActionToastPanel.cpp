#include "overlay/OltoActionToastPanel.h"

#include "overlay/OltoActionToastState.h"
#include "overlay/OltoChipToastBackground.h"

namespace olto {

OltoActionToastPanel::OltoActionToastPanel(OltoActionToastState *state, QObject *parent)
    : OltoFloatingPanel(QStringLiteral("Olto toast"), QUrl(QStringLiteral("qrc:/Olto/Overlay/OltoActionToastView.qml")),
                        QSizeF(width, height), {{QStringLiteral("state"), QVariant::fromValue(state)}},
                        QStringLiteral("toastChip"), parent)
{
    connect(state, &OltoActionToastState::presentationChanged, this, &OltoActionToastPanel::updateMask);
    connect(state, &OltoActionToastState::currentChanged, this, &OltoActionToastPanel::updateMask);
}

GlobalRect OltoActionToastPanel::frameOnScreen(const GlobalRect &displayFrame, const GlobalRect &visibleFrame)
{
    const double midX = displayFrame.x + displayFrame.width / 2;
    return {midX - width / 2, visibleFrame.maxY() - topInset - height, width, height};
}

bool OltoActionToastPanel::placeOnMainScreen()
{
    return OltoFloatingPanel::placeOnMainScreen(&OltoActionToastPanel::frameOnScreen);
}

QPainterPath OltoActionToastPanel::maskOutline(QSizeF itemSize) const
{
    return OltoChipToastBackground::outline(QRectF(QPointF(0, 0), itemSize));
}

} // namespace olto
