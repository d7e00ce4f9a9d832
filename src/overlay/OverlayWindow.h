#pragma once

#include "core/ScreenGeometry.h"
#include "overlay/BlueCursorView.h"
#include "platform/linux/X11WindowPixels.h"

#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <vector>

class QScreen;

namespace olto {

class OverlayCompanion;

// A transparent window over one whole display that draws the display's blue cursor and
// annotations. It takes no input (every click goes to what lies beneath), is never focused, and
// bypasses the window manager, so it stays above docks and full-screen windows on every
// workspace and out of the taskbar.
//
// How transparency reaches the screen depends on the desktop: with a compositing manager the
// window's alpha is blended; without one an X11 window shows its transparent pixels as black, so
// the window is then cut to what it has drawn (a bounding shape kept from the painted alpha of
// each repainted area). A repaint the cursor asks for is drawn and sent to the screen at once,
// within the frame that asked for it, not on a later update request of its own. The window keeps
// no image of the whole display: it paints and sends only the areas that hold (or held) what it
// draws, and the X server keeps the rest clear.
class OverlayWindow : public QWindow {
    Q_OBJECT
public:
    enum class Transparency { composited, shaped };

    OverlayWindow(QScreen *screen, OverlayCompanion *companion, Transparency transparency,
                  BlueCursorView::PointerSource pointer = {}, BlueCursorView::RandomSource random = {});
    ~OverlayWindow() override;

    BlueCursorView *cursorView() const { return m_cursorView; }
    Transparency transparency() const { return m_transparency; }
    QRegion boundingShape() const { return m_shape; }
    // Frames painted since creation.
    int paintCount() const { return m_paintCount; }
    // Paints `region` now and sends it to the screen.
    void paintNow(const QRegion &region);

protected:
    void exposeEvent(QExposeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateShape(const QRegion &painted, const QRegion &opaque);

    X11WindowPixels m_pixels;
    // What of the window may hold drawn pixels; beyond it the window is clear.
    QRegion m_shown;
    BlueCursorView *m_cursorView;
    Transparency m_transparency;
    QRegion m_shape;
    std::vector<uchar> m_scratch; // what one rectangle of a frame is painted in
    int m_paintCount = 0;
};

} // namespace olto
