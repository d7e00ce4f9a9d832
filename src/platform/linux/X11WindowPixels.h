#pragma once

#include <QImage>
#include <QPoint>

#include <xcb/xcb.h>

class QWindow;

namespace olto {

// Sends freshly painted pixels of a window straight to the X server with plain PutImage requests
// on Qt's connection, for a window that keeps no image of its own: a window over a whole display
// that draws a few small things needs no display-sized backing image (tens of megabytes on a
// large display, shared with the server), and a few kilobytes copied into the request cost no
// wait for the server, where shared memory must wait until the server is done with it.
// GUI thread.
class X11WindowPixels {
public:
    explicit X11WindowPixels(QWindow *window);
    ~X11WindowPixels();
    X11WindowPixels(const X11WindowPixels &) = delete;
    X11WindowPixels &operator=(const X11WindowPixels &) = delete;

    // Sends `image` (premultiplied ARGB, device pixels) with its top left at `at` in the window
    // (device pixels). A window without alpha takes the colours as painted over black. False,
    // with nothing sent, when it cannot be done here: not on X11, or another pixel format.
    bool put(const QImage &image, QPoint at);

    // Has the server fill whatever of the window it exposes (mapped again, uncovered) with pixel
    // 0, clear in a window with alpha, instead of leaving it undefined: what is drawn is then all
    // there is to send. False when it cannot be done here (not on X11).
    bool useClearBackground();

private:
    bool connect();

    QWindow *m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_gcontext_t m_gc = 0;
    xcb_window_t m_gcWindow = 0; // the window `m_gc` was made for: Qt may make the window anew
    int m_depth = 0;
};

} // namespace olto
