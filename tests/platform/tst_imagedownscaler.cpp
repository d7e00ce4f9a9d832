#include "platform/ImageDownscaler.h"

#include <QPainter>
#include <QTest>

using namespace olto;

namespace {
// Columns alternating between two colours, `width` pixels each.
QImage stripes(QSize size, int width, QRgb first, QRgb second, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x / width) % 2 ? second : first);
    return image;
}

// A busy picture: a gradient, shapes and text, as a screen shows.
QImage busyPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 200));
    gradient.setColorAt(1, QColor(240, 170, 40));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QColor::fromHsv((i * 37) % 360, 200, 120 + i % 100));
        painter.drawEllipse(QPoint((i * 97) % size.width(), (i * 53) % size.height()), 5 + i % 30, 4 + i % 20);
        painter.drawText((i * 41) % size.width(), (i * 29) % size.height(), QStringLiteral("quick brown fox"));
    }
    return image;
}

int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}
} // namespace

class TestImageDownscaler : public QObject {
    Q_OBJECT
private slots:
    void exactSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("1080p for a request") << QSize(1920, 1080) << QSize(1568, 882);
        QTest::newRow("1080p for a follow-up") << QSize(1920, 1080) << QSize(768, 432);
        QTest::newRow("portrait") << QSize(1080, 1920) << QSize(432, 768);
        QTest::newRow("odd sizes") << QSize(7, 5) << QSize(3, 2);
        QTest::newRow("to one pixel") << QSize(9, 4) << QSize(1, 1);
        QTest::newRow("narrower only") << QSize(100, 50) << QSize(60, 50);
        QTest::newRow("enlarged") << QSize(1440, 900) << QSize(1568, 980);
        QTest::newRow("same size") << QSize(64, 48) << QSize(64, 48);
    }
    void exactSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        ImageDownscaler scaler;
        const QImage scaled = scaler.scaled(stripes(source, 3, qRgb(255, 255, 255), qRgb(20, 40, 60)), target);
        QCOMPARE(scaled.size(), target);
        QCOMPARE(scaled.format(), QImage::Format_RGB32);
    }

    // Each target pixel is the mean of the area it covers: a 3-pixel row black, white, black
    // halved gives two pixels of one part white in one and a half (85), where a nearest pick or a
    // two-tap blend would give black, white or a half.
    void averagesCoveredAreas_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("expectedGrey");
        QTest::newRow("black white black to two") << stripes(QSize(3, 3), 1, qRgb(0, 0, 0), qRgb(255, 255, 255))
                                                  << QSize(2, 2) << 85;
        QTest::newRow("one-pixel stripes halved") << stripes(QSize(40, 10), 1, qRgb(0, 0, 0), qRgb(255, 255, 255))
                                                  << QSize(20, 5) << 128;
        QTest::newRow("white stays white") << stripes(QSize(1920, 1080), 5, qRgb(255, 255, 255), qRgb(255, 255, 255))
                                           << QSize(1568, 882) << 255;
        QTest::newRow("two-pixel stripes by 4") << stripes(QSize(64, 8), 2, qRgb(0, 0, 0), qRgb(200, 200, 200))
                                                << QSize(16, 2) << 100;
    }
    void averagesCoveredAreas()
    {
        QFETCH(QImage, source);
        QFETCH(QSize, target);
        QFETCH(int, expectedGrey);
        ImageDownscaler scaler;
        const QImage scaled = scaler.scaled(source, target);
        QCOMPARE(scaled.size(), target);
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const QRgb pixel = scaled.pixel(x, y);
                QVERIFY2(std::abs(qGreen(pixel) - expectedGrey) <= 1 && qRed(pixel) == qGreen(pixel)
                             && qAlpha(pixel) == 255,
                         qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(pixel, 8, 16)));
            }
    }

    // The same picture as Qt's own smooth scaling gives, within rounding.
    void matchesQtSmoothScaling()
    {
        const QImage source = busyPicture(QSize(640, 360));
        ImageDownscaler scaler;
        const QSize target(523, 294);
        const QImage ours = scaler.scaled(source, target);
        const QImage qts = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(largestChannelDifference(ours, qts.convertToFormat(ours.format())) <= 3);
    }

    void keepsTransparencyPremultiplied()
    {
        const QImage source = stripes(QSize(4, 2), 1, qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 0), QImage::Format_ARGB32);
        ImageDownscaler scaler;
        const QImage scaled = scaler.scaled(source, QSize(2, 1));
        QCOMPARE(scaled.format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb pixel = scaled.pixel(0, 0);
        QVERIFY(std::abs(qAlpha(pixel) - 128) <= 1);
        QCOMPARE(qRed(pixel), qAlpha(pixel)); // half of opaque red, premultiplied
    }

    // The scaler writes into memory it keeps, but never into an image someone still holds.
    void neverOverwritesAnImageInUse()
    {
        ImageDownscaler scaler;
        const QSize source(300, 200), target(150, 100);
        const QImage red = scaler.scaled(stripes(source, 4, qRgb(255, 0, 0), qRgb(255, 0, 0)), target);
        const QImage green = scaler.scaled(stripes(source, 4, qRgb(0, 255, 0), qRgb(0, 255, 0)), target);
        const QImage blue = scaler.scaled(stripes(source, 4, qRgb(0, 0, 255), qRgb(0, 0, 255)), target);
        QCOMPARE(red.pixel(75, 50), qRgb(255, 0, 0));
        QCOMPARE(green.pixel(75, 50), qRgb(0, 255, 0));
        QCOMPARE(blue.pixel(75, 50), qRgb(0, 0, 255));

        // Released images give their memory to the next ones: what is kept does not grow.
        qsizetype kept = 0;
        for (int round = 0; round < 4; ++round) {
            const QImage again = scaler.scaled(stripes(source, 4, qRgb(9, 9, 9), qRgb(9, 9, 9)), target);
            QCOMPARE(again.pixel(0, 0), qRgb(9, 9, 9));
            if (round == 1)
                kept = scaler.keptBytes();
        }
        QCOMPARE(scaler.keptBytes(), kept);
        QCOMPARE(red.pixel(0, 0), qRgb(255, 0, 0));
    }

    void nothingToScale()
    {
        ImageDownscaler scaler;
        QVERIFY(scaler.scaled(QImage(), QSize(10, 10)).isNull());
        QVERIFY(scaler.scaled(stripes(QSize(8, 8), 1, 0xff000000, 0xffffffff), QSize(0, 4)).isNull());
    }
};

QTEST_MAIN(TestImageDownscaler)
#include "tst_imagedownscaler.moc"
