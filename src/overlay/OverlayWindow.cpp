#include "overlay/OverlayWindow.h"

#include "core/ConsoleLine.h"
#include "platform/FloatingWindowSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

namespace olto {

namespace {
// Benchmarks count the overlay's frames from outside the process: with this variable set, each
// frame writes one line to standard output.
bool isTracingPaints()
{
    static const bool isTracing = qEnvironmentVariableIsSet("OLTO_TRACE_OVERLAY_PAINTS");
    return isTracing;
}

// The rows of `image` whose pixels are not fully transparent, as runs (the image's pixels).
QRegion paintedRuns(const QImage &image)
{
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) != 0)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}
} // namespace

OverlayWindow::OverlayWindow(QScreen *screen, OverlayCompanion *companion, Transparency transparency,
                             BlueCursorView::PointerSource pointer, BlueCursorView::RandomSource random)
    : m_pixels(this), m_transparency(transparency)
{
    setSurfaceType(QSurface::RasterSurface);
    setTitle(QStringLiteral("Olto overlay"));
    setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
             | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    setProperty("_q_showWithoutActivating", true);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setScreen(screen);
    QRect frame = screen->geometry();
    // The display list of this moment decides where the window goes; a display that has just
    // gone keeps the frame it was given.
    for (QScreen *current : QGuiApplication::screens()) {
        if (current->geometry() == frame) {
            frame.moveTopLeft(current->geometry().topLeft());
            break;
        }
    }
    setGeometry(frame);

    QScreen *primary = QGuiApplication::primaryScreen();
    const GlobalRect screenFrame = ScreenGeometry::displayFrameFromQt(frame, primary ? primary->geometry() : frame);
    m_cursorView = new BlueCursorView(screenFrame, companion, std::move(pointer), std::move(random), this);
    // Labels keep clear of the desktop's panels, which the window covers too.
    auto followUsableArea = [this, screen, frame] {
        const QRect available = screen->availableGeometry();
        m_cursorView->setUsableArea(QRectF(available.translated(-frame.topLeft())));
    };
    followUsableArea();
    connect(screen, &QScreen::availableGeometryChanged, this, followUsableArea);
    connect(m_cursorView, &BlueCursorView::repaintNeeded, this, [this](const QRegion &region) {
        // Not on screen yet (or any more): the next exposure draws everything.
        if (isExposed())
            paintNow(region);
    });

    if (m_transparency == Transparency::shaped && FloatingWindowSupport::isOnX11()) {
        create();
        // Nothing drawn yet: nothing of the window may cover the desktop.
        FloatingWindowSupport::setBoundingShape(this, QRegion());
    }
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::exposeEvent(QExposeEvent *)
{
    // Shown (again: a capture takes it away for a moment): the server has filled it with the
    // clear background, so what is drawn is painted again, and only that.
    if (isExposed())
        paintNow(QRect(QPoint(0, 0), size()));
}

void OverlayWindow::showEvent(QShowEvent *event)
{
    QWindow::showEvent(event);
    // Before Qt maps the window: its first exposure is then clear, not whatever the server had.
    m_pixels.useClearBackground();
    if (!m_cursorView->isFollowing())
        m_cursorView->startFollowingCursor();
}

void OverlayWindow::hideEvent(QHideEvent *event)
{
    m_cursorView->handleDisappear();
    m_scratch = {};
    QWindow::hideEvent(event);
}

void OverlayWindow::paintNow(const QRegion &requested)
{
    // Beyond what is drawn now and what was drawn before, every pixel of the window is clear
    // already: painting it would send megabytes of nothing.
    const QRegion drawn = m_cursorView->drawnRegion();
    const QRegion region = requested.intersected(QRect(QPoint(0, 0), size())).intersected(drawn + m_shown);
    m_shown = m_shown.subtracted(region) + drawn.intersected(region);
    if (region.isEmpty())
        return;
    ++m_paintCount;
    if (isTracingPaints()) {
        const QRect dirty = region.boundingRect();
        consoleLine(QStringLiteral("overlay paint %1x%2").arg(dirty.width()).arg(dirty.height()));
    }
    // One image per rectangle: under a clip of several rectangles Qt draws span by span and
    // hands the spans to its painting threads, where a rectangle lets it copy whole rows. A
    // region's rectangles never overlap, so nothing is drawn twice. The images lie side by side
    // in memory kept from frame to frame: fresh memory for every frame costs more than the
    // painting where the system is slow to hand out pages (virtual machines).
    const double ratio = devicePixelRatio();
    QList<QRect> devices;
    size_t bytes = 0;
    for (const QRect &rect : region) {
        devices.append(ScreenGeometry::deviceFromLogical(rect, ratio));
        bytes += size_t(devices.last().width()) * size_t(devices.last().height()) * 4;
    }
    if (m_scratch.size() < bytes)
        m_scratch.resize(bytes);
    QList<QImage> images;
    QRegion opaque;
    uchar *next = m_scratch.data();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QRect &device = devices[i];
        QImage image(next, device.width(), device.height(), device.width() * 4, QImage::Format_ARGB32_Premultiplied);
        next += size_t(device.width()) * size_t(device.height()) * 4;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.translate(-QPointF(device.topLeft()) / ratio);
            const QRect rect = region.begin()[i];
            painter.setClipRect(rect);
            m_cursorView->paint(painter, rect);
        }
        if (m_transparency == Transparency::shaped) {
            for (const QRect &run : paintedRuns(image))
                opaque += ScreenGeometry::logicalFromDevice(run.translated(device.topLeft()), ratio);
        }
        images.append(image);
    }
    // The shape first, on the same connection: what a window is cut away from keeps nothing
    // that is sent to it.
    if (m_transparency == Transparency::shaped)
        updateShape(region, opaque);
    for (qsizetype i = 0; i < images.size(); ++i)
        m_pixels.put(images[i], devices[i].topLeft());
}

void OverlayWindow::updateShape(const QRegion &painted, const QRegion &opaque)
{
    const QRegion shape = m_shape.subtracted(painted).united(opaque.intersected(painted));
    if (shape == m_shape)
        return;
    m_shape = shape;
    FloatingWindowSupport::setBoundingShape(this, m_shape);
}

} // namespace olto
