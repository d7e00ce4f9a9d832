#include "overlay/OltoActionToastPanel.h"

#include "overlay/OltoActionToastState.h"
#include "overlay/OltoChipToastBackground.h"

#include <algorithm>

namespace olto {

OltoActionToastPanel::OltoActionToastPanel(OltoActionToastState *state, QObject *parent)
    : OltoFloatingPanel(QStringLiteral("Olto toast"), QUrl(QStringLiteral("qrc:/Olto/Overlay/OltoActionToastView.qml")),
                        QSizeF(width, height), {{QStringLiteral("state"), QVariant::fromValue(state)}},
                        QStringLiteral("toastChip"), parent)
{
    connect(state, &OltoActionToastState::presentationChanged, this, &OltoActionToastPanel::updateMask);
    connect(state, &OltoActionToastState::currentChanged, this, &OltoActionToastPanel::updateMask);
}

GlobalRect OltoActionToastPanel::frameOnScreen(const GlobalRect &displayFrame, const GlobalRect &visibleFrame,
                                               const QList<GlobalRect> &keepClear)
{
    const double midX = displayFrame.x + displayFrame.width / 2;
    GlobalRect frame{midX - width / 2, visibleFrame.maxY() - topInset - height, width, height};
    // Down below whatever it would cover (y is up); each move can only meet areas lower down, so
    // one pass per area settles it.
    for (qsizetype pass = 0; pass < keepClear.size(); ++pass) {
        bool moved = false;
        for (const GlobalRect &area : keepClear) {
            const bool overlaps = area.minX() < frame.maxX() && area.maxX() > frame.minX() && area.minY() < frame.maxY()
                                  && area.maxY() > frame.minY();
            if (overlaps && area.width > 0 && area.height > 0) {
                frame.y = area.minY() - topInset - height;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // Never below the available area's bottom edge.
    frame.y = std::max(frame.y, visibleFrame.minY());
    return frame;
}

bool OltoActionToastPanel::placeOnMainScreen(const QList<GlobalRect> &keepClear)
{
    return OltoFloatingPanel::placeOnMainScreen(
        [&keepClear](const GlobalRect &display, const GlobalRect &visible) { return frameOnScreen(display, visible, keepClear); });
}

QPainterPath OltoActionToastPanel::maskOutline(QSizeF itemSize) const
{
    return OltoChipToastBackground::outline(QRectF(QPointF(0, 0), itemSize));
}

} // namespace olto
