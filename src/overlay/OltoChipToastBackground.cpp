#include "overlay/OltoChipToastBackground.h"

#include "overlay/ContinuousRoundedRect.h"

#include <QLinearGradient>
#include <QPainter>

namespace olto {

namespace {
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
} // namespace

QColor OltoChipToastBackground::surfaceColor()
{
    return QColor::fromRgbF(8 / 255.f, 10 / 255.f, 15 / 255.f);
}

OltoChipToastBackground::OltoChipToastBackground(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath OltoChipToastBackground::outline(const QRectF &rect)
{
    return ContinuousRoundedRect::path(rect, cornerRadius);
}

void OltoChipToastBackground::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    emit accentChanged();
    update();
}

void OltoChipToastBackground::paint(QPainter *painter)
{
    const QRectF rect = boundingRect();
    if (rect.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline(rect);
    painter->fillPath(shape, surfaceColor());

    // Accent tint: strongest at the bottom-leading corner, clear at the top-trailing one.
    QLinearGradient tint(rect.bottomLeft(), rect.topRight());
    tint.setColorAt(0, withOpacity(m_accent, 0.22));
    tint.setColorAt(0.5, withOpacity(m_accent, 0.05));
    tint.setColorAt(1, withOpacity(m_accent, 0));
    painter->fillPath(shape, tint);

    // A 1-point edge inside the outline.
    QLinearGradient edge(rect.topRight(), rect.bottomLeft());
    edge.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.55f));
    edge.setColorAt(0.5, withOpacity(m_accent, 0.7));
    edge.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.22f));
    QPen pen(QBrush(edge), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter->strokePath(ContinuousRoundedRect::path(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5), pen);
}

} // namespace olto
