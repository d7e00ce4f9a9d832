#pragma once

#include <QImage>
#include <QRegion>

#include <vector>

#include <xcb/xcb.h>

class QWindow;

namespace olto {

// Sends a few freshly painted pixels of a window straight to the X server with plain PutImage
// requests on Qt's connection. Qt's backing store sends through shared memory, and before it
// paints over an area it has just sent that way it waits for the server to be done with it: for
// a small area repainted every frame (a cursor following the pointer) that wait and the
// server's completion event cost two wake-ups a frame, where copying a few kilobytes costs none.
// GUI thread.
class X11WindowPixels {
public:
    explicit X11WindowPixels(QWindow *window);
    ~X11WindowPixels();
    X11WindowPixels(const X11WindowPixels &) = delete;
    X11WindowPixels &operator=(const X11WindowPixels &) = delete;

    // Areas up to this many bytes in all go this way; larger ones are better sent through
    // shared memory.
    static constexpr qsizetype maxBytes = 64 * 1024;

    // Sends `region` (device pixels) of `image`, the window's whole backing image. False, with
    // nothing sent, when it cannot be done here: not on X11, an image whose pixels are not laid
    // out as the window's, a scaled image, or an area over `maxBytes`.
    bool send(const QImage &image, const QRegion &region);

    // Has the server fill whatever of the window it exposes (mapped again, uncovered) with pixel
    // 0 instead of leaving it undefined, so what was sent before is all that needs sending again.
    // False when it cannot be done here (not on X11).
    bool useClearBackground();

private:
    bool connect();
    bool prepare(const QImage &image);

    QWindow *m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_gcontext_t m_gc = 0;
    int m_depth = -1; // the window's depth, read once; 0 when it cannot be used
    std::vector<uchar> m_rows;
};

} // namespace olto
