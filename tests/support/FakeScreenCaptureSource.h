#pragma once

#include "core/OltoError.h"
#include "platform/ScreenCaptureSource.h"

#include <QColor>
#include <QMutex>
#include <QSet>

namespace olto::test {

// Displays and pointer set by the test. A grab gives an image of the grab rectangle's size whose
// colour is the display's index in `displays` (red = 10 × index), or a null image (which cannot be
// encoded) for the rectangles in `unencodable`, or throws for those in `failing`. Installed while
// alive.
class FakeScreenCaptureSource : public ScreenCaptureSource {
public:
    FakeScreenCaptureSource() { ScreenCaptureSource::setShared(this); }
    ~FakeScreenCaptureSource() override { ScreenCaptureSource::setShared(nullptr); }

    QList<CaptureDisplay> displays() override { return screens; }
    GlobalPoint pointerLocation() override { return pointer; }
    QCoro::Task<std::function<void()>> hideOwnWindows() override
    {
        ++hideCount;
        co_return [this] { ++restoreCount; };
    }
    QImage grab(const QRect &grabRect) override
    {
        QMutexLocker lock(&mutex);
        grabbed.append(grabRect);
        if (failing.contains(grabRect))
            throw OltoError(QStringLiteral("ScreenGrab"), 2, QStringLiteral("The screen could not be read"));
        if (unencodable.contains(grabRect))
            return {};
        QImage image(grabRect.size(), QImage::Format_RGB32);
        int index = 0;
        for (; index < screens.size() && screens.at(index).grabRect != grabRect; ++index) {
        }
        image.fill(QColor(10 * index, 0, 0));
        return image;
    }

    // A display of `frame` (global points) at `scale`, its grab rectangle placed to the right of
    // the previous one.
    void addDisplay(GlobalRect frame, double scale = 1)
    {
        int x = 0;
        for (const CaptureDisplay &display : std::as_const(screens))
            x = std::max(x, display.grabRect.right() + 1);
        screens.append({frame, QRect(x, 0, int(frame.width * scale), int(frame.height * scale)), scale});
    }

    QList<CaptureDisplay> screens;
    GlobalPoint pointer;
    QList<QRect> unencodable;
    QList<QRect> failing;
    QMutex mutex;
    QList<QRect> grabbed;
    int hideCount = 0;
    int restoreCount = 0;
};

} // namespace olto::test
