#include "overlay/AnnotationShapeView.h"

#include "core/Scheduler.h"
#include "overlay/AnimatedValue.h"
#include "overlay/ContinuousRoundedRect.h"
#include "overlay/MarkPlacement.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace olto {

namespace {
constexpr double barbLength = 15;
constexpr double barbAngle = 0.4487989505128276; // π/7
constexpr double arrowStartOffset = 64;
constexpr double arrowStartThreshold = 90;
constexpr double chipMargin = 70;

bool isSane(double value)
{
    return std::isfinite(value) && std::abs(value) <= AnnotationShapeView::maxCoordinate;
}

bool isSane(LocalPoint point)
{
    return isSane(point.x) && isSane(point.y);
}

bool isSane(const LocalRect &rect)
{
    return isSane(rect.x) && isSane(rect.y) && isSane(rect.width) && isSane(rect.height);
}

bool isSane(const ScreenAnnotation::Kind &kind)
{
    if (const auto *box = std::get_if<ScreenAnnotation::Box>(&kind))
        return isSane(box->rect);
    if (const auto *oval = std::get_if<ScreenAnnotation::Oval>(&kind))
        return isSane(oval->rect);
    if (const auto *arrow = std::get_if<ScreenAnnotation::Arrow>(&kind))
        return isSane(arrow->end) && (!arrow->start || isSane(*arrow->start));
    const auto &path = std::get<ScreenAnnotation::Path>(kind);
    return std::all_of(path.points.begin(), path.points.end(), [](LocalPoint p) { return isSane(p); });
}

QRectF normalized(const LocalRect &rect)
{
    return QRectF(rect.x, rect.y, rect.width, rect.height).normalized();
}

QFont chipFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

bool isDashed(const ScreenAnnotation::Kind &kind)
{
    return std::holds_alternative<ScreenAnnotation::Box>(kind) || std::holds_alternative<ScreenAnnotation::Oval>(kind);
}

// A stroke `width` wide whose dashes stay 9 on, 6 off in points (Qt measures dashes in pen widths).
QPen tracePen(const QColor &color, double width, bool dashed)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (dashed)
        pen.setDashPattern({9.0 / width, 6.0 / width});
    return pen;
}
} // namespace

AnnotationShapeView::AnnotationShapeView(const ScreenAnnotation &annotation, QSizeF containerSize, QObject *parent)
    : QObject(parent), m_annotation(annotation), m_containerSize(containerSize),
      m_drawProgress(new AnimatedValue(0, this)), m_labelOpacity(new AnimatedValue(0, this))
{
    connect(m_drawProgress, &AnimatedValue::valueChanged, this, &AnnotationShapeView::changed);
    connect(m_labelOpacity, &AnimatedValue::valueChanged, this, &AnnotationShapeView::changed);
}

AnnotationShapeView::~AnnotationShapeView() = default;

void AnnotationShapeView::animateIn()
{
    if (m_didAnimateIn)
        return;
    m_didAnimateIn = true;
    m_drawProgress->animate(1, drawInDuration, AnimatedValue::easeInOut());
    Scheduler::shared().after(labelDelay, this, [this] {
        m_labelOpacity->animate(1, labelFadeDuration, AnimatedValue::easeOut());
    });
}

void AnnotationShapeView::setAnnotation(const ScreenAnnotation &annotation)
{
    if (annotation == m_annotation)
        return;
    m_annotation = annotation;
    emit changed();
}

void AnnotationShapeView::setContainerSize(QSizeF size)
{
    m_containerSize = size;
}

void AnnotationShapeView::setUsableArea(const QRectF &area)
{
    m_usableArea = area;
}

double AnnotationShapeView::drawProgress() const
{
    return m_drawProgress->value();
}

double AnnotationShapeView::labelOpacity() const
{
    return m_labelOpacity->value();
}

void AnnotationShapeView::paint(QPainter &painter) const
{
    // The glow's wide dashed strokes are the dearest thing a frame draws: once the mark has
    // drawn itself in, every frame that touches it only copies the image made last time.
    const QRect area = bounds().toAlignedRect();
    const double ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    if (area.isEmpty() || double(area.width()) * area.height() > maxCachedArea
        || painter.transform().type() > QTransform::TxTranslate) {
        paint(painter, m_annotation, m_containerSize, drawProgress(), labelOpacity(), m_usableArea);
        return;
    }
    Rendering &cache = m_rendering;
    if (cache.image.isNull() || cache.area != area || cache.ratio != ratio || cache.drawProgress != drawProgress()
        || cache.labelOpacity != labelOpacity() || cache.annotation != m_annotation
        || cache.usableArea != m_usableArea) {
        cache.image = QImage((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        cache.image.setDevicePixelRatio(ratio);
        cache.image.fill(Qt::transparent);
        QPainter image(&cache.image);
        image.translate(-area.topLeft());
        paint(image, m_annotation, m_containerSize, drawProgress(), labelOpacity(), m_usableArea);
        cache.area = area;
        cache.usableArea = m_usableArea;
        cache.ratio = ratio;
        cache.drawProgress = drawProgress();
        cache.labelOpacity = labelOpacity();
        cache.annotation = m_annotation;
    }
    painter.drawImage(area.topLeft(), cache.image);
}

QRectF AnnotationShapeView::bounds() const
{
    return bounds(m_annotation, m_containerSize, m_usableArea);
}

std::optional<QRectF> AnnotationShapeView::captionRect() const
{
    const auto centre = chipCentre(m_annotation, m_containerSize, m_usableArea);
    if (!centre)
        return std::nullopt;
    const QSizeF size = chipSize(*m_annotation.label);
    return QRectF(centre->x() - size.width() / 2, centre->y() - size.height() / 2, size.width(), size.height());
}

QColor AnnotationShapeView::accentColor()
{
    return QColor::fromRgbF(0.27f, 0.56f, 1.0f, 1.0f);
}

LocalPoint AnnotationShapeView::arrowStart(const ScreenAnnotation::Arrow &arrow)
{
    if (arrow.start)
        return *arrow.start;
    const LocalPoint end = arrow.end;
    return {end.x < arrowStartThreshold ? end.x + arrowStartOffset : end.x - arrowStartOffset,
            end.y < arrowStartThreshold ? end.y + arrowStartOffset : end.y - arrowStartOffset};
}

QPainterPath AnnotationShapeView::outline(const ScreenAnnotation::Kind &kind)
{
    QPainterPath path;
    if (!isSane(kind))
        return path;
    if (const auto *box = std::get_if<ScreenAnnotation::Box>(&kind))
        return ContinuousRoundedRect::path(normalized(box->rect), 9);
    if (const auto *oval = std::get_if<ScreenAnnotation::Oval>(&kind)) {
        path.addEllipse(normalized(oval->rect));
        return path;
    }
    if (const auto *arrow = std::get_if<ScreenAnnotation::Arrow>(&kind)) {
        const LocalPoint start = arrowStart(*arrow);
        const LocalPoint end = arrow->end;
        const double theta = std::atan2(end.y - start.y, end.x - start.x);
        const QPointF tip(end.x, end.y);
        path.moveTo(start.x, start.y);
        path.lineTo(tip);
        path.moveTo(tip);
        path.lineTo(end.x - barbLength * std::cos(theta - barbAngle), end.y - barbLength * std::sin(theta - barbAngle));
        path.moveTo(tip);
        path.lineTo(end.x - barbLength * std::cos(theta + barbAngle), end.y - barbLength * std::sin(theta + barbAngle));
        return path;
    }
    const auto &points = std::get<ScreenAnnotation::Path>(kind).points;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first().x, points.first().y);
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

QPainterPath AnnotationShapeView::trimmed(const QPainterPath &path, double fraction)
{
    if (!(fraction > 0) || path.isEmpty())
        return {};
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF &polygon : polygons)
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    QPainterPath result;
    if (!std::isfinite(total))
        return result;
    double remaining = std::min(fraction, 1.0) * total;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.isEmpty())
            continue;
        result.moveTo(polygon.first());
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            if (length > remaining) {
                if (remaining > 0)
                    result.lineTo(segment.pointAt(remaining / length));
                return result;
            }
            result.lineTo(polygon[i]);
            remaining -= length;
        }
    }
    return result;
}

QSizeF AnnotationShapeView::chipSize(const QString &label)
{
    const QFontMetricsF metrics(chipFont());
    return {metrics.horizontalAdvance(label) + 18, metrics.height() + 8};
}

std::optional<QPointF> AnnotationShapeView::chipCentre(const ScreenAnnotation &annotation, QSizeF containerSize,
                                                       const QRectF &usableArea)
{
    if (!annotation.label || annotation.label->isEmpty() || !isSane(annotation.kind))
        return std::nullopt;
    const double width = containerSize.width();
    auto clampX = [width](double x) { return std::max(chipMargin, std::min(width - chipMargin, x)); };
    // The designed place, and its mirror on the other side of the mark.
    QPointF preferred;
    QPointF mirrored;
    const auto &kind = annotation.kind;
    const auto *box = std::get_if<ScreenAnnotation::Box>(&kind);
    const auto *oval = std::get_if<ScreenAnnotation::Oval>(&kind);
    if (box || oval) {
        const QRectF rect = normalized(box ? box->rect : oval->rect);
        const double above = rect.top() - 16;
        const double below = rect.bottom() + 16;
        preferred = QPointF(clampX(rect.center().x()), above < 16 ? below : above);
        mirrored = QPointF(preferred.x(), above < 16 ? above : below);
    } else {
        LocalPoint anchor;
        if (const auto *arrow = std::get_if<ScreenAnnotation::Arrow>(&kind)) {
            anchor = arrowStart(*arrow);
        } else {
            const auto &points = std::get<ScreenAnnotation::Path>(kind).points;
            if (!points.isEmpty())
                anchor = points.first();
        }
        preferred = QPointF(clampX(anchor.x), std::max(14.0, anchor.y - 18));
        mirrored = QPointF(preferred.x(), anchor.y + 18);
    }
    const QSizeF size = chipSize(*annotation.label);
    auto chipAt = [size](QPointF centre) {
        return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    };
    const QRectF area = usableArea.isEmpty() ? QRectF(QPointF(0, 0), containerSize) : usableArea;
    return MarkPlacement::place(chipAt(preferred), chipAt(mirrored), area).center();
}

QRectF AnnotationShapeView::bounds(const ScreenAnnotation &annotation, QSizeF containerSize, const QRectF &usableArea)
{
    QRectF area;
    const QPainterPath path = outline(annotation.kind);
    if (!path.isEmpty())
        area = path.controlPointRect().adjusted(-14, -14, 14, 14);
    if (const auto centre = chipCentre(annotation, containerSize, usableArea)) {
        const QSizeF size = chipSize(*annotation.label);
        const QRectF chip(centre->x() - size.width() / 2, centre->y() - size.height() / 2, size.width(), size.height());
        area = area.united(chip.adjusted(-6, -6, 6, 7));
    }
    return area;
}

void AnnotationShapeView::paint(QPainter &painter, const ScreenAnnotation &annotation, QSizeF containerSize,
                                double drawProgress, double labelOpacity, const QRectF &usableArea)
{
    const QColor accent = accentColor();
    const QPainterPath traced = trimmed(outline(annotation.kind), drawProgress);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (!traced.isEmpty()) {
        const bool dashed = isDashed(annotation.kind);
        const double width = dashed ? 2.5 : 3.0;
        const double glowRadius = dashed ? 6 : 5;
        // The glow: wider, fainter strokes of the same trace, standing in for a blurred shadow.
        for (const double share : {1.0, 0.6, 0.3}) {
            QColor glow = accent;
            glow.setAlphaF(float(0.55 * 0.3));
            painter.setPen(tracePen(glow, width + 2 * glowRadius * share, dashed));
            painter.drawPath(traced);
        }
        painter.setPen(tracePen(accent, width, dashed));
        painter.drawPath(traced);
    }
    const auto centre = chipCentre(annotation, containerSize, usableArea);
    if (centre && labelOpacity > 0) {
        const QSizeF size = chipSize(*annotation.label);
        const QRectF chip(centre->x() - size.width() / 2, centre->y() - size.height() / 2, size.width(), size.height());
        painter.setOpacity(painter.opacity() * std::clamp(labelOpacity, 0.0, 1.0));
        painter.setPen(Qt::NoPen);
        for (const double spread : {3.0, 1.5}) {
            painter.setBrush(QColor(0, 0, 0, 24));
            const QRectF shadow = chip.translated(0, 1).adjusted(-spread, -spread, spread, spread);
            painter.drawPath(ContinuousRoundedRect::path(shadow, shadow.height() / 2));
        }
        painter.setBrush(accent);
        painter.drawPath(ContinuousRoundedRect::path(chip, chip.height() / 2));
        painter.setFont(chipFont());
        painter.setPen(Qt::white);
        painter.drawText(chip, Qt::AlignCenter, *annotation.label);
    }
    painter.restore();
}

} // namespace olto
