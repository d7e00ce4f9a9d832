#pragma once

#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>

namespace olto::test {

// Another application's editor, as far as Olto can tell: a plain window that notes what is typed
// into it.
class TypingWindow : public QRasterWindow {
public:
    QString text;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::white); }
    void keyPressEvent(QKeyEvent *event) override { text += event->text(); }
};

} // namespace olto::test
