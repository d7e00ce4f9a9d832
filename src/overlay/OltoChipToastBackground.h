#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace olto {

// The toast chip's surface, filling the item: a near-black rounded rectangle (radius 18,
// continuous corners) tinted by the accent from the bottom-leading corner, edged inside by a
// 1-point line that runs from white through the accent to a fainter white.
class OltoChipToastBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)

public:
    static constexpr double cornerRadius = 18;
    static QColor surfaceColor(); // sRGB 8/255, 10/255, 15/255

    explicit OltoChipToastBackground(QQuickItem *parent = nullptr);

    // The chip's outline in `rect` (also the toast window's mask without a compositor).
    static QPainterPath outline(const QRectF &rect);

    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);

    void paint(QPainter *painter) override;

signals:
    void accentChanged();

private:
    QColor m_accent;
};

} // namespace olto
