#include "platform/linux/X11WindowPixels.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace olto {

X11WindowPixels::X11WindowPixels(QWindow *window) : m_window(window) {}

X11WindowPixels::~X11WindowPixels()
{
    if (m_connection && m_gc)
        xcb_free_gc(m_connection, m_gc);
}

bool X11WindowPixels::connect()
{
    if (m_depth < 0) {
        m_depth = 0;
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !m_window->handle())
            return false;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return false;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            return false;
        const xcb_window_t window = xcb_window_t(m_window->winId());
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return false;
        m_depth = geometry->depth;
        free(geometry);
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, window, 0, nullptr);
    }
    return m_gc != 0;
}

bool X11WindowPixels::prepare(const QImage &image)
{
    if (!connect())
        return false;
    // 32-bit pixels the way the window's visual reads them: premultiplied ARGB for a window with
    // alpha, RGB with an unused byte for one without.
    const QImage::Format format = m_depth == 32 ? QImage::Format_ARGB32_Premultiplied
                                  : m_depth == 24 ? QImage::Format_RGB32
                                                  : QImage::Format_Invalid;
    return image.format() == format && image.devicePixelRatio() == 1.0;
}

bool X11WindowPixels::useClearBackground()
{
    if (!connect())
        return false;
    // Pixel 0: transparent in a window with alpha, black in one without (which is cut to its
    // shape). Sent on Qt's connection, so it is in place before Qt's own request to map.
    const uint32_t pixel = 0;
    xcb_change_window_attributes(m_connection, xcb_window_t(m_window->winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(m_connection);
    return true;
}

bool X11WindowPixels::send(const QImage &image, const QRegion &region)
{
    qsizetype bytes = 0;
    for (const QRect &rect : region)
        bytes += qsizetype(rect.width()) * rect.height() * 4;
    if (bytes > maxBytes || !prepare(image))
        return false;
    const xcb_window_t window = xcb_window_t(m_window->winId());
    for (const QRect &rect : region) {
        const QRect area = rect.intersected(image.rect());
        if (area.isEmpty())
            continue;
        const size_t rowBytes = size_t(area.width()) * 4;
        m_rows.resize(rowBytes * size_t(area.height()));
        for (int row = 0; row < area.height(); ++row)
            std::memcpy(m_rows.data() + rowBytes * size_t(row), image.constScanLine(area.top() + row) + area.left() * 4,
                        rowBytes);
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, m_gc, uint16_t(area.width()),
                      uint16_t(area.height()), int16_t(area.x()), int16_t(area.y()), 0, uint8_t(m_depth),
                      uint32_t(m_rows.size()), m_rows.data());
    }
    xcb_flush(m_connection);
    return true;
}

} // namespace olto
