#include "overlay/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

namespace olto::SoftShadow {

namespace {
// One pass of a box blur of width 2r + 1 over the alpha channel, along rows or columns.
void boxBlur(QImage &image, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> alpha(length);
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(line))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[line];
        };
        for (int i = 0; i < length; ++i)
            alpha[i] = qAlpha(pixel(i));
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? alpha[i] : 0;
        const int window = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            const int a = sum / window;
            pixel(i) = qRgba(0, 0, 0, a);
            const int leaving = i - r, entering = i + r + 1;
            if (leaving >= 0)
                sum -= alpha[leaving];
            if (entering < length)
                sum += alpha[entering];
        }
    }
}
} // namespace

double reach(double radius)
{
    return std::ceil(radius * 1.5) + 1;
}

void paint(QPainter &painter, const QPainterPath &shape, const QColor &color, double radius, QPointF offset)
{
    QPointF topLeft;
    const QImage shadow = render(shape, color, radius, &topLeft);
    if (!shadow.isNull())
        painter.drawImage(topLeft + offset, shadow);
}

QImage render(const QPainterPath &shape, const QColor &color, double radius, QPointF *topLeft)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return {};
    const double margin = reach(radius);
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    *topLeft = bounds.topLeft();
    QImage mask(bounds.size().toSize() + QSize(1, 1), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // Three box blurs of width w approximate a Gaussian of deviation sqrt(3 (w² − 1) / 12).
    const double sigma = radius / 2;
    const int r = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, r, true);
        boxBlur(mask, r, false);
    }
    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(color);
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    return shadow;
}

} // namespace olto::SoftShadow
