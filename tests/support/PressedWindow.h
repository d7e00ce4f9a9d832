#pragma once

#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

namespace olto::test {

// A plain grey window that notes the presses it receives.
class PressedWindow : public QRasterWindow {
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::gray); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace olto::test
