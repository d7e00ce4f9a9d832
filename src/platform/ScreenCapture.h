#pragma once

#include "platform/CompanionScreenCapture.h"
#include "platform/ScreenCaptureSource.h"

#include <QCoroTask>
#include <QSize>

#include <optional>

namespace olto {

// The still images that go to the language model. Pixels are grabbed, scaled and encoded on a
// worker thread, one display after another, so the GUI thread stays free while a capture runs
// (a request's time limit can win, the overlays keep their frame rate). The program's own windows
// are hidden for the grabs and shown again right after.
//
// Failures are OltoErrors of the domain "CompanionScreenCapture" with the codes below; a grab the
// desktop refuses reaches the caller as the source's own error.
namespace ScreenCapture {

inline const QString errorDomain = QStringLiteral("CompanionScreenCapture");
constexpr int jpegQuality = 65;
constexpr int regionJpegQuality = 72;
constexpr int minRegionPixels = 4;

// Every display, the one under the pointer first and the others in the desktop's order. Each
// image's longer edge is `maxDimension` pixels, or with `onePixelPerPoint` it has one pixel per
// point. A display whose image cannot be encoded is left out. Throws -1 (no display) or -2
// (nothing could be encoded).
QCoro::Task<QList<CompanionScreenCapture>> captureAllScreens(bool onePixelPerPoint, int maxDimension,
                                                             ScreenCaptureSource *source = nullptr);

// The JPEG of `region` (global screen points) cut from the display under its centre (or the first
// display) at that display's full resolution. Throws -3 (no display), -4 (the clipped region is
// under 4 × 4 pixels or misses the display) or -5 (encoding failed).
QCoro::Task<QByteArray> captureScreenRegion(GlobalRect region, ScreenCaptureSource *source = nullptr);

// The first display in the desktop's order, scaled to `size` (the screen-content probe); no image
// when there is no display. The program's own windows stay on screen: nothing is kept.
QCoro::Task<std::optional<QImage>> captureFirstScreen(QSize size, ScreenCaptureSource *source = nullptr);

// The pixel size of a display's image (the sizing rule, truncating toward zero).
QSize screenshotSize(const GlobalRect &displayFrame, bool onePixelPerPoint, int maxDimension);
// The caption of the display at 1-based `position` of `displayCount`.
QString label(int position, int displayCount, bool isCursorScreen);
// Where `region` lies in an image of `imageSize` pixels of the display `displayFrame`, clipped to
// the image (y runs down from the display's top edge).
QRectF regionCropRect(const GlobalRect &region, const GlobalRect &displayFrame, QSize imageSize);

} // namespace ScreenCapture

} // namespace olto
