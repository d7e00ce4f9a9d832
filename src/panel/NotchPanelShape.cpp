#include "panel/NotchPanelShape.h"

#include <QLinearGradient>

#include <QPainter>
#include <algorithm>

namespace olto {

NotchPanelShape::NotchPanelShape(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath NotchPanelShape::path(const QRectF &rect, double topFlareRadius, double bottomRadius)
{
    const double w = rect.width();
    const double h = rect.height();
    const double t = std::max(0.0, std::min({topFlareRadius, w / 2, h / 2}));
    const double b = std::max(0.0, std::min({bottomRadius, (w - 2 * t) / 2, h / 2}));
    const double x0 = rect.left();
    const double y0 = rect.top();

    QPainterPath p;
    p.moveTo(x0, y0);
    p.lineTo(x0 + w, y0);
    // Top-right flare: from the corner inward and down to the inner edge.
    p.quadTo(x0 + w - t, y0, x0 + w - t, y0 + t);
    p.lineTo(x0 + w - t, y0 + h - b);
    p.quadTo(x0 + w - t, y0 + h, x0 + w - t - b, y0 + h);
    p.lineTo(x0 + t + b, y0 + h);
    p.quadTo(x0 + t, y0 + h, x0 + t, y0 + h - b);
    p.lineTo(x0 + t, y0 + t);
    // Top-left flare back out to the corner.
    p.quadTo(x0 + t, y0, x0, y0);
    p.closeSubpath();
    return p;
}

void NotchPanelShape::setTopFlareRadius(double radius)
{
    if (radius == m_topFlareRadius)
        return;
    m_topFlareRadius = radius;
    emit shapeChanged();
    update();
}

void NotchPanelShape::setBottomRadius(double radius)
{
    if (radius == m_bottomRadius)
        return;
    m_bottomRadius = radius;
    emit shapeChanged();
    update();
}

void NotchPanelShape::setFillColor(const QColor &color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    emit shapeChanged();
    update();
}

void NotchPanelShape::setStrokeColor(const QColor &color)
{
    if (color == m_strokeColor)
        return;
    m_strokeColor = color;
    emit shapeChanged();
    update();
}

void NotchPanelShape::setStrokeWidth(double width)
{
    if (width == m_strokeWidth)
        return;
    m_strokeWidth = width;
    emit shapeChanged();
    update();
}

void NotchPanelShape::setGlazeTopOpacity(double opacity)
{
    if (opacity == m_glazeTopOpacity)
        return;
    m_glazeTopOpacity = opacity;
    emit shapeChanged();
    update();
}

void NotchPanelShape::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = path(QRectF(0, 0, width(), height()), m_topFlareRadius, m_bottomRadius);
    painter->fillPath(outline, m_fillColor);
    if (m_glazeTopOpacity > 0) {
        // White fading from the top edge to nothing at the vertical centre.
        QLinearGradient glaze(0, 0, 0, height() / 2);
        glaze.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(m_glazeTopOpacity)));
        glaze.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        painter->fillPath(outline, glaze);
    }
    if (m_strokeWidth > 0 && m_strokeColor.alpha() > 0) {
        // Stroked inside the edge: clip to the shape and draw twice the width.
        painter->save();
        painter->setClipPath(outline);
        painter->strokePath(outline, QPen(m_strokeColor, m_strokeWidth * 2));
        painter->restore();
    }
}

} // namespace olto
