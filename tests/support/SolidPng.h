#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace olto::test {

// A PNG of `size` × `size` pixels of one colour: an artwork a test can serve and find on screen.
inline QByteArray solidPng(const QColor &colour, int size = 68)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace olto::test
