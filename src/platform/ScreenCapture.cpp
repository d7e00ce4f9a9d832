#include "platform/ScreenCapture.h"

#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/SerialThreadPool.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageWriter>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>

namespace olto::ScreenCapture {

namespace {

// Grabs run one after another; a pool of their own keeps them from queueing behind other work
// and keeps the grabbing thread (and its X connection) alive between captures.
QThreadPool &grabPool()
{
    static QThreadPool *pool = SerialThreadPool::create();
    return *pool;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

struct WorkerResult {
    QByteArray jpeg;          // empty when encoding failed
    int code = 0;             // a capture error code, or 0
    std::exception_ptr error; // the source's own failure
};

struct GrabResult {
    QImage image;
    std::exception_ptr error;
};

ScreenCaptureSource &sourceOrShared(ScreenCaptureSource *source)
{
    return source ? *source : ScreenCaptureSource::shared();
}

[[noreturn]] void throwCaptureError(int code)
{
    switch (code) {
    case -1:
        throw OltoError(errorDomain, code, QStringLiteral("No display available for capture"));
    case -2:
        throw OltoError(errorDomain, code, QStringLiteral("Failed to capture any screen"));
    case -3:
        throw OltoError(errorDomain, code, QStringLiteral("No display available for region capture"));
    case -4:
        throw OltoError(errorDomain, code, QStringLiteral("Region is empty or off-screen"));
    default:
        throw OltoError(errorDomain, -5, QStringLiteral("Failed to encode region JPEG"));
    }
}

} // namespace

QSize screenshotSize(const GlobalRect &frame, bool onePixelPerPoint, int maxDimension)
{
    if (onePixelPerPoint)
        return QSize(int(std::trunc(frame.width)), int(std::trunc(frame.height)));
    const double aspect = frame.width / frame.height;
    if (frame.width >= frame.height)
        return QSize(maxDimension, int(std::trunc(maxDimension / aspect)));
    return QSize(int(std::trunc(maxDimension * aspect)), maxDimension);
}

QString label(int position, int displayCount, bool isCursorScreen)
{
    if (displayCount == 1)
        return QStringLiteral("user's screen (cursor is here)");
    return QStringLiteral("screen %1 of %2").arg(position).arg(displayCount)
           + (isCursorScreen ? QStringLiteral(" — cursor is on this screen (primary focus)")
                             : QStringLiteral(" — secondary screen"));
}

QRectF regionCropRect(const GlobalRect &region, const GlobalRect &frame, QSize imageSize)
{
    const double sx = imageSize.width() / frame.width;
    const double sy = imageSize.height() / frame.height;
    const QRectF crop((region.minX() - frame.minX()) * sx, (frame.maxY() - region.maxY()) * sy, region.width * sx,
                      region.height * sy);
    return crop.intersected(QRectF(0, 0, imageSize.width(), imageSize.height()));
}

QCoro::Task<QList<CompanionScreenCapture>> captureAllScreens(bool onePixelPerPoint, int maxDimension,
                                                             ScreenCaptureSource *sourcePointer)
{
    holdOffFreedMemoryRelease();
    ScreenCaptureSource &source = sourceOrShared(sourcePointer);
    QList<CaptureDisplay> displays = source.displays();
    if (displays.isEmpty())
        throwCaptureError(-1);
    const GlobalPoint pointer = source.pointerLocation();
    std::stable_sort(displays.begin(), displays.end(), [pointer](const CaptureDisplay &a, const CaptureDisplay &b) {
        return a.frame.contains(pointer) && !b.frame.contains(pointer);
    });

    const std::function<void()> restore = co_await source.hideOwnWindows();
    auto restoreGuard = qScopeGuard([&restore] {
        if (restore)
            restore();
    });

    // Grabs run one after another on the grabbing thread; each image is scaled and encoded on the
    // shared pool while the next display is grabbed, and the records are made in the sorted order.
    struct Pending {
        CaptureDisplay display;
        QSize size;
        QFuture<QByteArray> jpeg;
    };
    QList<Pending> pending;
    for (const CaptureDisplay &display : std::as_const(displays)) {
        const QSize size = screenshotSize(display.frame, onePixelPerPoint, maxDimension);
        ScreenCaptureSource *grabber = &source;
        const GrabResult grabbed = co_await QtConcurrent::run(&grabPool(), [grabber, display] {
            GrabResult result;
            try {
                result.image = grabber->grab(display.grabRect);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
        if (grabbed.error)
            std::rethrow_exception(grabbed.error);
        const QImage image = grabbed.image;
        pending.append({display, size, QtConcurrent::run([image, size] {
                            const QImage scaled = !image.isNull() && image.size() != size
                                                      ? image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                      : image;
                            return encodeJpeg(scaled, jpegQuality);
                        })});
    }
    // Our windows come back as soon as the last display is grabbed.
    restoreGuard.dismiss();
    if (restore)
        restore();

    QList<CompanionScreenCapture> captures;
    const int displayCount = int(displays.size());
    for (int index = 0; index < displayCount; ++index) {
        const Pending &item = pending.at(index);
        const QByteArray jpeg = co_await item.jpeg;
        if (jpeg.isEmpty())
            continue;
        const bool isCursorScreen = item.display.frame.contains(pointer);
        CompanionScreenCapture capture;
        capture.imageData = jpeg;
        capture.label = label(index + 1, displayCount, isCursorScreen);
        capture.isCursorScreen = isCursorScreen;
        capture.displayWidthInPoints = qint64(std::trunc(item.display.frame.width));
        capture.displayHeightInPoints = qint64(std::trunc(item.display.frame.height));
        capture.displayFrame = item.display.frame;
        capture.screenshotWidthInPixels = item.size.width();
        capture.screenshotHeightInPixels = item.size.height();
        captures.append(capture);
    }
    if (captures.isEmpty())
        throwCaptureError(-2);
    co_return captures;
}

QCoro::Task<std::optional<QImage>> captureFirstScreen(QSize size, ScreenCaptureSource *sourceOrNull)
{
    ScreenCaptureSource &source = sourceOrShared(sourceOrNull);
    const QList<CaptureDisplay> displays = source.displays();
    if (displays.isEmpty())
        co_return std::nullopt;
    const CaptureDisplay display = displays.constFirst();
    ScreenCaptureSource *grabber = &source;
    const GrabResult grabbed = co_await QtConcurrent::run(&grabPool(), [grabber, display, size] {
        GrabResult result;
        try {
            const QImage image = grabber->grab(display.grabRect);
            result.image = image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    if (grabbed.error)
        std::rethrow_exception(grabbed.error);
    co_return grabbed.image;
}

QCoro::Task<QByteArray> captureScreenRegion(GlobalRect region, ScreenCaptureSource *sourcePointer)
{
    holdOffFreedMemoryRelease();
    ScreenCaptureSource &source = sourceOrShared(sourcePointer);
    const QList<CaptureDisplay> displays = source.displays();
    if (displays.isEmpty())
        throwCaptureError(-3);
    const GlobalPoint centre{region.minX() + region.width / 2, region.minY() + region.height / 2};
    const auto under = std::find_if(displays.cbegin(), displays.cend(),
                                    [centre](const CaptureDisplay &display) { return display.frame.contains(centre); });
    const CaptureDisplay display = under != displays.cend() ? *under : displays.constFirst();

    const std::function<void()> restore = co_await source.hideOwnWindows();
    const auto restoreGuard = qScopeGuard([&restore] {
        if (restore)
            restore();
    });

    ScreenCaptureSource *grabber = &source;
    const WorkerResult result = co_await QtConcurrent::run(&grabPool(), [grabber, display, region] {
        WorkerResult result;
        try {
            const QImage image = grabber->grab(display.grabRect);
            const QRectF crop = regionCropRect(region, display.frame, image.size());
            if (image.isNull() || crop.width() < minRegionPixels || crop.height() < minRegionPixels) {
                result.code = -4;
                return result;
            }
            const QImage cut = image.copy(crop.toAlignedRect());
            if (cut.isNull()) {
                result.code = -4;
                return result;
            }
            result.jpeg = encodeJpeg(cut, regionJpegQuality);
            if (result.jpeg.isEmpty())
                result.code = -5;
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    if (result.error)
        std::rethrow_exception(result.error);
    if (result.code != 0)
        throwCaptureError(result.code);
    co_return result.jpeg;
}

} // namespace olto::ScreenCapture
