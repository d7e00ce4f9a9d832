#include "platform/linux/X11WindowPixels.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace olto {

X11WindowPixels::X11WindowPixels(QWindow *window) : m_window(window) {}

X11WindowPixels::~X11WindowPixels()
{
    if (m_connection && m_gc)
        xcb_free_gc(m_connection, m_gc);
}

bool X11WindowPixels::connect()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !m_window->handle())
        return false;
    const xcb_window_t window = xcb_window_t(m_window->winId());
    if (m_gc && m_gcWindow == window)
        return m_depth == 32 || m_depth == 24;
    if (!m_connection) {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return false;
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!geometry)
        return false;
    m_depth = geometry->depth;
    free(geometry);
    if (m_gc)
        xcb_free_gc(m_connection, m_gc);
    m_gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, m_gc, window, 0, nullptr);
    m_gcWindow = window;
    return m_depth == 32 || m_depth == 24;
}

bool X11WindowPixels::put(const QImage &image, QPoint at)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull() || !connect())
        return false;
    // 32-bit pixels are what either depth reads; one without alpha ignores the top byte.
    const uint32_t rowBytes = uint32_t(image.width()) * 4;
    if (image.bytesPerLine() != qsizetype(rowBytes))
        return false;
    // A large area goes in bands that each fit one request.
    const uint64_t maxRequestBytes = uint64_t(xcb_get_maximum_request_length(m_connection)) * 4;
    const uint64_t headerBytes = 24;
    const int bandRows = int(std::clamp<uint64_t>((maxRequestBytes - headerBytes) / rowBytes, 1, uint64_t(image.height())));
    for (int top = 0; top < image.height(); top += bandRows) {
        const int rows = std::min(bandRows, image.height() - top);
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_gcWindow, m_gc, uint16_t(image.width()),
                      uint16_t(rows), int16_t(at.x()), int16_t(at.y() + top), 0, uint8_t(m_depth),
                      rowBytes * uint32_t(rows), image.constScanLine(top));
    }
    xcb_flush(m_connection);
    return true;
}

bool X11WindowPixels::useClearBackground()
{
    if (!connect())
        return false;
    // Pixel 0: clear in a window with alpha, black in one without (which is cut to its shape).
    // Sent on Qt's connection, so it is in place before Qt's own request to map.
    const uint32_t pixel = 0;
    xcb_change_window_attributes(m_connection, m_gcWindow, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(m_connection);
    return true;
}

} // namespace olto
