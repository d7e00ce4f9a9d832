#pragma once

#include "core/ScreenGeometry.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace olto {

// One display's screenshot as it goes to the model. The image spans the whole display: its
// pixel (0, 0) is the display's top-left corner, x grows right and y down.
struct CompanionScreenCapture {
    QByteArray imageData; // JPEG
    QString label;        // the caption the model receives with the image
    bool isCursorScreen = false;
    qint64 displayWidthInPoints = 0;
    qint64 displayHeightInPoints = 0;
    GlobalRect displayFrame; // global screen points
    qint64 screenshotWidthInPixels = 0;
    qint64 screenshotHeightInPixels = 0;
};

} // namespace olto
