#include "overlay/OltoActionToastIconTile.h"

#include "overlay/ContinuousRoundedRect.h"
#include "overlay/SoftShadow.h"

#include <QLinearGradient>
#include <QPainter>

namespace olto {

OltoActionToastIconTile::OltoActionToastIconTile(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

double OltoActionToastIconTile::margin() const
{
    return SoftShadow::reach(glowRadius) + glowOffsetY;
}

void OltoActionToastIconTile::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    emit accentChanged();
    update();
}

void OltoActionToastIconTile::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF tile(margin(), margin(), tileSize(), tileSize());
    const QPainterPath shape = ContinuousRoundedRect::path(tile, cornerRadius);
    QColor glow = m_accent;
    glow.setAlphaF(float(m_accent.alphaF() * 0.5));
    SoftShadow::paint(*painter, shape, glow, glowRadius, QPointF(0, glowOffsetY));
    QColor faded = m_accent;
    faded.setAlphaF(float(m_accent.alphaF() * 0.72));
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, m_accent);
    fill.setColorAt(1, faded);
    painter->fillPath(shape, fill);
}

} // namespace olto
