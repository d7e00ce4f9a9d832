#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>

namespace olto {

// The outline of a panel hanging from the top edge of a display: the top edge runs the full
// width, flares inward at both top corners and rounds the bottom corners.
class NotchPanelShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double topFlareRadius READ topFlareRadius WRITE setTopFlareRadius NOTIFY shapeChanged)
    Q_PROPERTY(double bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY shapeChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)
    // Opacity of a white glaze at the top edge, fading to none at the vertical centre.
    Q_PROPERTY(double glazeTopOpacity READ glazeTopOpacity WRITE setGlazeTopOpacity NOTIFY shapeChanged)

public:
    explicit NotchPanelShape(QQuickItem *parent = nullptr);

    // The outline in `rect` (y down). With w and h the size, t = min(topFlareRadius, w/2, h/2)
    // and b = min(bottomRadius, (w - 2t)/2, h/2).
    static QPainterPath path(const QRectF &rect, double topFlareRadius, double bottomRadius);

    double topFlareRadius() const { return m_topFlareRadius; }
    void setTopFlareRadius(double radius);
    double bottomRadius() const { return m_bottomRadius; }
    void setBottomRadius(double radius);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);

    double glazeTopOpacity() const { return m_glazeTopOpacity; }
    void setGlazeTopOpacity(double opacity);

    void paint(QPainter *painter) override;

signals:
    void shapeChanged();

private:
    double m_topFlareRadius = 0;
    double m_bottomRadius = 0;
    QColor m_fillColor = Qt::transparent;
    QColor m_strokeColor = Qt::transparent;
    double m_strokeWidth = 0;
    double m_glazeTopOpacity = 0;
};

} // namespace olto
