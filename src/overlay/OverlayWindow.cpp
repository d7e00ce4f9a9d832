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

// The rows of `image` within `area` whose pixels are not fully transparent, as runs.
QRegion paintedRuns(const QImage &image, const QRect &area)
{
    QRegion region;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = clipped.left();
        while (x <= clipped.right()) {
            while (x <= clipped.right() && qAlpha(row[x]) == 0)
                ++x;
            const int start = x;
            while (x <= clipped.right() && qAlpha(row[x]) != 0)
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
    : m_backingStore(this), m_pixels(this), m_transparency(transparency)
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
    connect(m_cursorView, &BlueCursorView::repaintNeeded, this, [this](const QRegion &region) {
        // Not on screen yet (or any more): the next exposure draws everything.
        if (isExposed())
            paintNow(region);
        else
            m_isFrameStale = true;
    });

    if (m_transparency == Transparency::shaped) {
        m_mirror = QImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
        m_mirror.fill(Qt::transparent);
        if (FloatingWindowSupport::isOnX11()) {
            create();
            // Nothing drawn yet: nothing of the window may cover the desktop.
            FloatingWindowSupport::setBoundingShape(this, QRegion());
        }
    }
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::exposeEvent(QExposeEvent *)
{
    if (!isExposed())
        return;
    const QRect whole(QPoint(0, 0), size());
    // Back on screen with nothing changed meanwhile (a capture took it away for a moment): the
    // frame it holds is sent again as it is. The server has filled what it exposed with the
    // clear background, so only what is drawn needs sending.
    if (!m_isFrameStale && m_backingStore.size() == size()) {
        const QRegion resend = m_hasClearBackground && m_isClearBeyondShown ? m_shown : QRegion(whole);
        if (!resend.isEmpty())
            m_backingStore.flush(resend);
        return;
    }
    paintNow(whole);
}

void OverlayWindow::resizeEvent(QResizeEvent *)
{
    m_backingStore.resize(size());
    m_isFrameStale = true;
    m_isClearBeyondShown = false;
}

void OverlayWindow::showEvent(QShowEvent *event)
{
    QWindow::showEvent(event);
    // Before Qt maps the window: its first exposure is then clear, not whatever the server had.
    m_hasClearBackground = m_pixels.useClearBackground();
    if (!m_cursorView->isFollowing())
        m_cursorView->startFollowingCursor();
}

void OverlayWindow::hideEvent(QHideEvent *event)
{
    m_cursorView->handleDisappear();
    QWindow::hideEvent(event);
}

void OverlayWindow::paintNow(const QRegion &requested)
{
    const QRect whole(QPoint(0, 0), size());
    QRegion region = requested.intersected(whole);
    if (region.isEmpty())
        return;
    if (m_backingStore.size() != size()) {
        m_backingStore.resize(size());
        m_isClearBeyondShown = false;
    }
    const bool isWhole = QRegion(whole).subtracted(region).isEmpty();
    if (isWhole)
        m_isFrameStale = false;
    // Beyond what is drawn now and what was drawn before, every pixel is clear already, in the
    // backing store and on screen: repainting it would clear it again and send megabytes of
    // nothing (a whole frame of a large display is tens of megabytes).
    const QRegion drawn = m_cursorView->drawnRegion();
    if (m_isClearBeyondShown)
        region &= drawn + m_shown;
    else if (isWhole)
        m_isClearBeyondShown = true;
    m_shown = m_shown.subtracted(region) + drawn.intersected(region);
    if (region.isEmpty())
        return;
    ++m_paintCount;
    if (isTracingPaints()) {
        const QRect dirty = region.boundingRect();
        consoleLine(QStringLiteral("overlay paint %1x%2").arg(dirty.width()).arg(dirty.height()));
    }
    // The backing store of a window with alpha hands the region over cleared to transparent:
    // clearing it again cost a whole frame's worth of writes on a full repaint.
    m_backingStore.beginPaint(region);
    QPaintDevice *device = m_backingStore.paintDevice();
    {
        QPainter painter(device);
        if (m_transparency == Transparency::composited) {
            paintRects(painter, region);
        } else {
            {
                QPainter mirror(&m_mirror);
                mirror.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect &rect : region)
                    mirror.fillRect(rect, Qt::transparent);
                mirror.setCompositionMode(QPainter::CompositionMode_SourceOver);
                paintRects(mirror, region);
            }
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect &rect : region)
                painter.drawImage(rect, m_mirror, rect);
        }
    }
    if (m_transparency == Transparency::shaped)
        updateShape(region);
    // A small area goes to the screen by itself; a large one through the backing store.
    const bool isSent = device->devType() == QInternal::Image && m_pixels.send(*static_cast<QImage *>(device), region);
    m_backingStore.endPaint();
    if (!isSent)
        m_backingStore.flush(region);
}

void OverlayWindow::paintRects(QPainter &painter, const QRegion &region) const
{
    // One rectangle at a time: under a clip of several rectangles Qt draws span by span and
    // hands the spans to its painting threads, where a rectangle lets it copy whole rows. A
    // region's rectangles never overlap, so nothing is drawn twice.
    for (const QRect &rect : region) {
        painter.setClipRect(rect);
        m_cursorView->paint(painter, rect);
    }
}

void OverlayWindow::updateShape(const QRegion &painted)
{
    QRegion drawn;
    for (const QRect &rect : painted)
        drawn += paintedRuns(m_mirror, rect);
    const QRegion shape = m_shape.subtracted(painted).united(drawn);
    if (shape == m_shape)
        return;
    m_shape = shape;
    if (FloatingWindowSupport::isOnX11())
        FloatingWindowSupport::setBoundingShape(this, m_shape);
}

} // namespace olto
