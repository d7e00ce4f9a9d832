#pragma once

#include <QRasterWindow>
#include <QRectF>
#include <QRegion>

class QScreen;

namespace olto {

class OltoLassoView;
class XInputPointerMonitor;

// The window the lasso is drawn in: frameless, outside the window manager's care, above
// everything on one display, with the crosshair cursor. While shown it holds the pointer and the
// keyboard, so the trail follows the pointer wherever it goes, Escape reaches the view and the
// application beneath sees neither the moves nor the Alt release (which would open its menu bar).
// The desktop's listen-only monitors keep working during the grab.
//
// With a compositing manager the window is translucent and the trail glows; without one its
// transparent pixels would show black, so the window is shaped to the stroke it has drawn and the
// halo is left out.
class OltoLassoPanel : public QRasterWindow {
    Q_OBJECT
public:
    explicit OltoLassoPanel(OltoLassoView *view, QWindow *parent = nullptr);
    ~OltoLassoPanel() override;

    // Covers `screen`, shows itself and takes the grabs as soon as it is on screen.
    void orderFront(QScreen *screen);
    // Lets the grabs go and hides.
    void orderOut();

    OltoLassoView *view() const { return m_view; }
    bool isCompositing() const { return m_isCompositing; }
    bool hasGrabs() const { return m_hasGrabs; }
    QRegion currentShape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void takeGrabs();
    void releaseGrabs();
    void displayNeeded();
    void updateShape();

    OltoLassoView *m_view;
    XInputPointerMonitor *m_pointerMonitor;
    bool m_isCompositing = false;
    bool m_hasGrabs = false;
    bool m_isOrderedFront = false;
    QRegion m_lastPaintedRegion;
    bool m_isShaped = false;
    QRegion m_shape;
};

} // namespace olto
