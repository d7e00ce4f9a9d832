#pragma once

#include "overlay/OltoFloatingPanel.h"

#include <QList>

class QQuickItem;

namespace olto {

class OltoActionToastState;

// The toast's floating panel: the chip hangs from the top centre of the main display, and without
// a compositing manager the window's mask is the chip's outline.
class OltoActionToastPanel : public OltoFloatingPanel {
    Q_OBJECT

public:
    static constexpr double width = 440;
    static constexpr double height = 128;
    static constexpr double topInset = 4;

    explicit OltoActionToastPanel(OltoActionToastState *state, QObject *parent = nullptr);

    // The panel's frame in global points for a display and its available area (both in global
    // points): centred horizontally, its top edge `topInset` below the top of the available area,
    // or `topInset` below the lowest of `keepClear` (global points) it would otherwise overlap,
    // as far as the available area lets it go.
    static GlobalRect frameOnScreen(const GlobalRect &displayFrame, const GlobalRect &visibleFrame,
                                    const QList<GlobalRect> &keepClear = {});
    // Moves the panel onto the primary screen; false (and the frame kept) when there is none.
    bool placeOnMainScreen(const QList<GlobalRect> &keepClear = {});

    QQuickItem *chip() const { return maskItem(); }

protected:
    QPainterPath maskOutline(QSizeF itemSize) const override;
};

} // namespace olto
