#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace olto {

// The toast's icon tile: a 34 × 34 rounded square (radius 10, continuous corners) filled from the
// accent at its top-leading corner to the accent at 0.72 at the bottom-trailing one, over a glow
// of the accent at 0.5 (blur 6, 2 points down). The item is larger than the tile by `margin` on
// every side so the glow has room; the tile sits in its middle.
class OltoActionToastIconTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(double tileSize READ tileSize CONSTANT)
    Q_PROPERTY(double margin READ margin CONSTANT)

public:
    static constexpr double cornerRadius = 10;
    static constexpr double glowRadius = 6;
    static constexpr double glowOffsetY = 2;

    explicit OltoActionToastIconTile(QQuickItem *parent = nullptr);

    double tileSize() const { return 34; }
    double margin() const;

    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);

    void paint(QPainter *painter) override;

signals:
    void accentChanged();

private:
    QColor m_accent;
};

} // namespace olto
