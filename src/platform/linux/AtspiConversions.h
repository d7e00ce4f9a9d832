#pragma once

#include "core/ScreenGeometry.h"

#include <QRect>
#include <QRectF>
#include <QString>

namespace olto::AtspiConversions {

// The agent's name of an AT-SPI role ("AXButton" for a push button…), empty for a role it does not
// list. `role` is an AtspiRole; a text role is a text area when it states it is multi-line.
QString agentRoleName(int role, bool isMultiLine);

// Screen extents as AT-SPI gives them (root-window pixels, y down) in global screen points, for a
// primary display at `primaryGeometry` (Qt's logical coordinates) with `devicePixelRatio`.
GlobalRect globalFromScreenExtents(const QRectF &devicePixels, const QRect &primaryGeometry,
                                   double devicePixelRatio);

} // namespace olto::AtspiConversions
