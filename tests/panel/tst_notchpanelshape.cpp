#include "panel/NotchPanelShape.h"

#include <QPainter>
#include <QTest>

using namespace olto;

namespace {
// The on-curve points of the outline in order: move/line targets and the end of each curve.
QList<QPointF> vertices(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || e.isLineTo()) {
            points << QPointF(e.x, e.y);
        } else if (e.isCurveTo()) {
            const QPainterPath::Element end = path.elementAt(i + 2);
            points << QPointF(end.x, end.y);
            i += 2;
        }
    }
    return points;
}
} // namespace

class TestNotchPanelShape : public QObject {
    Q_OBJECT
private slots:
    void outline_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("flare");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("b");
        // The sign-in panel's radii on a wide, short panel: b limited by h/2.
        QTest::newRow("panel 720x50") << QRectF(0, 0, 720, 50) << 24.0 << 36.0 << 24.0 << 25.0;
        QTest::newRow("panel 720x400") << QRectF(0, 0, 720, 400) << 24.0 << 36.0 << 24.0 << 36.0;
        // Narrow: t limited by w/2, which leaves no room for the bottom corners.
        QTest::newRow("narrow 40x100") << QRectF(0, 0, 40, 100) << 24.0 << 36.0 << 20.0 << 0.0;
        // b limited by (w - 2t)/2.
        QTest::newRow("b by inner width") << QRectF(0, 0, 100, 200) << 24.0 << 36.0 << 24.0 << 26.0;
        // Square top corners (the status bar): only the bottom is rounded.
        QTest::newRow("status bar") << QRectF(0, 0, 320, 28) << 0.0 << 16.0 << 0.0 << 14.0;
        QTest::newRow("offset rect") << QRectF(10, 5, 200, 100) << 10.0 << 20.0 << 10.0 << 20.0;
        QTest::newRow("empty") << QRectF(0, 0, 0, 0) << 24.0 << 36.0 << 0.0 << 0.0;
    }

    void outline()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, flare);
        QFETCH(double, bottom);
        QFETCH(double, t);
        QFETCH(double, b);
        const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        const QList<QPointF> outline = {
            {x, y},             {x + w, y},         {x + w - t, y + t},     {x + w - t, y + h - b},
            {x + w - t - b, y + h}, {x + t + b, y + h}, {x + t, y + h - b},     {x + t, y + t},
            {x, y},
        };
        // Zero-length segments (a radius of 0, or no room for one) are dropped by the path.
        QList<QPointF> expected;
        for (const QPointF &p : outline)
            if (expected.isEmpty() || expected.last() != p)
                expected << p;
        const QPainterPath path = NotchPanelShape::path(rect, flare, bottom);
        QList<QPointF> got = vertices(path);
        // closeSubpath may add a closing line back to the start.
        QList<QPointF> deduped;
        for (const QPointF &p : got)
            if (deduped.isEmpty() || deduped.last() != p)
                deduped << p;
        got = deduped;
        while (got.size() > expected.size() && got.last() == got.first())
            got.removeLast();
        if (w <= 0 || h <= 0)
            return; // nothing to draw
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(qFuzzyCompare(got[i].x() + 1, expected[i].x() + 1) && qFuzzyCompare(got[i].y() + 1, expected[i].y() + 1),
                     qPrintable(QStringLiteral("vertex %1: got (%2, %3), expected (%4, %5)")
                                    .arg(i).arg(got[i].x()).arg(got[i].y()).arg(expected[i].x()).arg(expected[i].y())));
        }
        if (w > 0 && h > 0)
            QCOMPARE(path.boundingRect(), rect);
    }

    void flareCurvesBulgeInward()
    {
        // A point inside the flare at the top-left corner lies outside the shape, one just inside
        // the inner edge lies inside it.
        const QPainterPath path = NotchPanelShape::path(QRectF(0, 0, 720, 300), 24, 36);
        QVERIFY(!path.contains(QPointF(2, 20)));
        QVERIFY(path.contains(QPointF(30, 40)));
        QVERIFY(path.contains(QPointF(360, 1)));
        // The bottom corners are rounded: the very corner of the inner rectangle is outside.
        QVERIFY(!path.contains(QPointF(25, 299)));
        QVERIFY(path.contains(QPointF(360, 299)));
    }

    void paintsFilledShape()
    {
        NotchPanelShape shape;
        shape.setSize(QSizeF(200, 100));
        shape.setTopFlareRadius(20);
        shape.setBottomRadius(20);
        shape.setFillColor(Qt::red);
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        shape.paint(&painter);
        painter.end();
        QCOMPARE(image.pixelColor(100, 50), QColor(Qt::red));
        QCOMPARE(image.pixelColor(1, 60).alpha(), 0);
    }
};

QTEST_MAIN(TestNotchPanelShape)
#include "tst_notchpanelshape.moc"
