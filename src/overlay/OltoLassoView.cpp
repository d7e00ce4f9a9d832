#include "overlay/OltoLassoView.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>

namespace olto {

namespace {
// The halo: a blur of radius 10 is too slow to redo 30 times a second over a whole display, so
// two wider, fainter strokes under the line stand in for it.
struct GlowStroke {
    double extraWidth;
    double opacity;
};
constexpr GlowStroke glowStrokes[] = {{2 * OltoLassoView::glowRadius, 0.12}, {OltoLassoView::glowRadius, 0.28}};
constexpr double glowOpacity = 0.85;

QPen strokePen(QColor color, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(cap);
    return pen;
}
} // namespace

OltoLassoView::OltoLassoView(QObject *parent) : QObject(parent) {}

OltoLassoView::~OltoLassoView()
{
    stopFadeTimer();
}

bool OltoLassoView::mouseMoved(QPointF position)
{
    // Thinned against the last visible point: after the trail has faded the next move always counts.
    if (!m_trail.isEmpty()) {
        const QPointF delta = position - m_trail.last().position;
        if (std::hypot(delta.x(), delta.y()) < minPointSpacing)
            return false;
    }
    m_trail.append({position, Scheduler::shared().now()});
    m_allDrawnPoints.append(position);
    emit displayNeeded();
    return true;
}

void OltoLassoView::keyDown(int key)
{
    if (key == Qt::Key_Escape && onCancel)
        onCancel();
}

void OltoLassoView::startFadeTimer()
{
    stopFadeTimer();
    m_fadeTimer = Scheduler::shared().every(fadeInterval, this, [this] { pruneTrail(); });
}

void OltoLassoView::stopFadeTimer()
{
    m_fadeTimer.cancel();
    m_fadeTimer = {};
}

void OltoLassoView::pruneTrail()
{
    const double now = Scheduler::shared().now();
    m_trail.removeIf([now](const TrailPoint &point) { return now - point.birth >= maxPointAge; });
    emit displayNeeded();
}

double OltoLassoView::segmentAlpha(double age)
{
    if (age <= fadeHold)
        return 1;
    return 1 - (age - fadeHold) / fadeOut;
}

QPainterPath OltoLassoView::segmentPath(const QList<QPointF> &points, int i)
{
    const int count = int(points.size());
    QPainterPath path;
    if (i < 1 || i >= count)
        return path;
    const QPointF control = points[i];
    const QPointF start = i == 1 ? points[0] : (points[i - 1] + points[i]) / 2;
    const QPointF end = i == count - 1 ? points[i] : (points[i] + points[i + 1]) / 2;
    path.moveTo(start);
    path.cubicTo(start + 2.0 / 3.0 * (control - start), end + 2.0 / 3.0 * (control - end), end);
    return path;
}

QList<QPointF> OltoLassoView::trailPositions() const
{
    QList<QPointF> positions;
    positions.reserve(m_trail.size());
    for (const TrailPoint &point : m_trail)
        positions.append(point.position);
    return positions;
}

void OltoLassoView::drawStrokes(QPainter &painter, const QPainterPath &path, double alpha, bool withGlow) const
{
    if (withGlow) {
        for (const GlowStroke &glow : glowStrokes) {
            QColor color = m_strokeColor;
            color.setAlphaF(float(glowOpacity * alpha * glow.opacity));
            // Flat ends: round ones would overlap at every joint and bead the faint halo.
            painter.setPen(strokePen(color, strokeWidth + glow.extraWidth, Qt::FlatCap));
            painter.drawPath(path);
        }
    }
    QColor color = m_strokeColor;
    color.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    painter.setPen(strokePen(color, strokeWidth));
    painter.drawPath(path);
}

QRectF OltoLassoView::segmentBounds(const QPainterPath &path, bool withGlow)
{
    const double margin = (strokeWidth + (withGlow ? 2 * glowRadius : 0)) / 2 + 2;
    return path.controlPointRect().adjusted(-margin, -margin, margin, margin);
}

OltoLassoView::SegmentSprite OltoLassoView::renderSprite(const QPainterPath &path, double devicePixelRatio) const
{
    SegmentSprite sprite;
    sprite.color = m_strokeColor;
    sprite.devicePixelRatio = devicePixelRatio;
    const QRect area = segmentBounds(path, true).toAlignedRect();
    sprite.topLeft = area.topLeft();
    sprite.image = QImage(qCeil(area.width() * devicePixelRatio), qCeil(area.height() * devicePixelRatio),
                          QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(devicePixelRatio);
    sprite.image.fill(Qt::transparent);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.translate(-area.topLeft());
    drawStrokes(painter, path, 1, true);
    return sprite;
}

void OltoLassoView::paint(QPainter &painter, bool withGlow) const
{
    const int count = int(m_trail.size());
    if (count <= 1) {
        m_sprites.clear();
        return;
    }
    const double now = Scheduler::shared().now();
    const QList<QPointF> positions = trailPositions();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Antialiased wide strokes cost far more than blending their pixels: each segment's halo is
    // drawn once, then only blended at its fading alpha frame after frame.
    const double devicePixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QList<SegmentSprite> sprites;
    qsizetype reusable = 0;
    for (int i = 1; i < count; ++i) {
        const double alpha = segmentAlpha(now - m_trail[i].birth);
        if (alpha <= minVisibleAlpha)
            continue;
        const QPainterPath path = segmentPath(positions, i);
        if (!withGlow) {
            drawStrokes(painter, path, alpha, false);
            continue;
        }
        const QPointF start = path.elementAt(0), end = path.elementAt(3);
        const QPointF control = positions[i];
        // The sprites are in trail order, so the search goes on from the last one found.
        qsizetype found = -1;
        for (qsizetype s = reusable; s < m_sprites.size(); ++s) {
            const SegmentSprite &old = m_sprites[s];
            if (old.start == start && old.control == control && old.end == end && old.color == m_strokeColor
                && old.devicePixelRatio == devicePixelRatio) {
                found = s;
                break;
            }
        }
        if (found >= 0) {
            sprites.append(std::move(m_sprites[found]));
            reusable = found + 1;
        } else {
            sprites.append(renderSprite(path, devicePixelRatio));
            sprites.last().start = start;
            sprites.last().control = control;
            sprites.last().end = end;
        }
        painter.setOpacity(qBound(0.0, alpha, 1.0));
        painter.drawImage(sprites.last().topLeft, sprites.last().image);
    }
    m_sprites = std::move(sprites);
    painter.restore();
}

QRectF OltoLassoView::paintedBounds(bool withGlow) const
{
    if (m_trail.size() <= 1)
        return {};
    double minX = m_trail[0].position.x(), maxX = minX, minY = m_trail[0].position.y(), maxY = minY;
    for (const TrailPoint &point : m_trail) {
        minX = std::min(minX, point.position.x());
        maxX = std::max(maxX, point.position.x());
        minY = std::min(minY, point.position.y());
        maxY = std::max(maxY, point.position.y());
    }
    const double margin = (strokeWidth + (withGlow ? 2 * glowRadius : 0)) / 2 + 2;
    return QRectF(QPointF(minX - margin, minY - margin), QPointF(maxX + margin, maxY + margin));
}

QRegion OltoLassoView::paintedRegion(bool withGlow) const
{
    const int count = int(m_trail.size());
    if (count <= 1)
        return {};
    const double now = Scheduler::shared().now();
    const QList<QPointF> positions = trailPositions();
    QRegion region;
    for (int i = 1; i < count; ++i) {
        if (segmentAlpha(now - m_trail[i].birth) <= minVisibleAlpha)
            continue;
        region += segmentBounds(segmentPath(positions, i), withGlow).toAlignedRect();
    }
    return region;
}

QRegion OltoLassoView::strokeRegion() const
{
    const int count = int(m_trail.size());
    if (count <= 1)
        return {};
    const double now = Scheduler::shared().now();
    const QList<QPointF> positions = trailPositions();
    QPainterPathStroker stroker;
    stroker.setWidth(strokeWidth + 1); // the antialiased edge too
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath covered;
    covered.setFillRule(Qt::WindingFill);
    for (int i = 1; i < count; ++i) {
        if (segmentAlpha(now - m_trail[i].birth) <= minVisibleAlpha)
            continue;
        covered.addPath(stroker.createStroke(segmentPath(positions, i)));
    }
    return QRegion(covered.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace olto
