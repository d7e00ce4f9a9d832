#include "core/Scheduler.h"
#include "overlay/OltoLassoView.h"
#include "support/ViewTestHarness.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace olto;

namespace {
// The alpha the image holds at `point` (premultiplied, 0…255).
int alphaAt(const QImage &image, QPointF point)
{
    return qAlpha(image.pixel(point.toPoint()));
}
} // namespace

class TestOltoLassoView : public QObject {
    Q_OBJECT
private slots:
    void thinsAgainstTheLastVisiblePoint()
    {
        ScopedManualScheduler time;
        OltoLassoView view;
        QSignalSpy display(&view, &OltoLassoView::displayNeeded);
        QVERIFY(view.mouseMoved({100, 100}));
        QVERIFY(!view.mouseMoved({103.9, 100}));
        QVERIFY(view.mouseMoved({104, 100}));
        QVERIFY(!view.mouseMoved({104 + 2.4, 100 + 3.1})); // 3.92 away
        QCOMPARE(view.trail().size(), 2);
        QCOMPARE(display.count(), 2);

        // Once the trail has faded, even a tiny move is taken.
        time.clock.advance(0.8);
        view.pruneTrail();
        QVERIFY(view.trail().isEmpty());
        QVERIFY(view.mouseMoved({105, 100}));
        QCOMPARE(view.allDrawnPoints(), (QList<QPointF>{{100, 100}, {104, 100}, {105, 100}}));
    }

    void fadeTimerPrunesAtEightTenths()
    {
        ScopedManualScheduler time;
        OltoLassoView view;
        view.mouseMoved({10, 10});
        time.clock.advance(0.5);
        view.mouseMoved({50, 10});
        time.clock.advance(0.29);
        view.pruneTrail();
        QCOMPARE(view.trail().size(), 2);
        time.clock.advance(0.01); // the first point is 0.8 s old
        view.pruneTrail();
        QCOMPARE(view.trail().size(), 1);
        QCOMPARE(view.trail().first().position, QPointF(50, 10));

        // The timer prunes and asks for a repaint on every tick, pruned or not.
        QSignalSpy display(&view, &OltoLassoView::displayNeeded);
        view.startFadeTimer();
        time.clock.advance(0.2);
        QCOMPARE(display.count(), 6);
        QCOMPARE(view.trail().size(), 1);
        time.clock.advance(0.34);
        QVERIFY(view.trail().isEmpty());
        QCOMPARE(view.allDrawnPoints().size(), 2);
        view.stopFadeTimer();
        QVERIFY(!view.isFadeTimerRunning());
        QCOMPARE(time.clock.pendingCount(), 0);
    }

    void segmentAlpha_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("alpha");
        QTest::newRow("new") << 0.0 << 1.0;
        QTest::newRow("end of hold") << 0.35 << 1.0;
        QTest::newRow("half faded") << 0.575 << 0.5;
        QTest::newRow("gone") << 0.8 << 0.0;
    }
    void segmentAlpha()
    {
        QFETCH(double, age);
        QFETCH(double, alpha);
        QVERIFY(qAbs(OltoLassoView::segmentAlpha(age) - alpha) < 1e-9);
    }

    void segmentPathsForThreePoints()
    {
        const QList<QPointF> p{{0, 0}, {30, 0}, {30, 30}};
        // First: from p0 to the midpoint of p1 and p2, curving through p1.
        const QPainterPath first = OltoLassoView::segmentPath(p, 1);
        QCOMPARE(first.elementCount(), 4);
        QCOMPARE(QPointF(first.elementAt(0)), QPointF(0, 0));
        QCOMPARE(QPointF(first.elementAt(1)), QPointF(20, 0));  // s + ⅔ (p1 − s)
        QCOMPARE(QPointF(first.elementAt(2)), QPointF(30, 5));  // e + ⅔ (p1 − e), e = (30, 15)
        QCOMPARE(QPointF(first.elementAt(3)), QPointF(30, 15));
        // Last: from the midpoint of p1 and p2 to p2 itself.
        const QPainterPath last = OltoLassoView::segmentPath(p, 2);
        QCOMPARE(QPointF(last.elementAt(0)), QPointF(30, 15));
        QCOMPARE(QPointF(last.elementAt(1)), QPointF(30, 25));
        QCOMPARE(QPointF(last.elementAt(2)), QPointF(30, 30));
        QCOMPARE(QPointF(last.elementAt(3)), QPointF(30, 30));
        QVERIFY(OltoLassoView::segmentPath(p, 0).isEmpty());
        QVERIFY(OltoLassoView::segmentPath(p, 3).isEmpty());
    }

    void paintsSegmentsWithTheirAlphas()
    {
        ScopedManualScheduler time;
        OltoLassoView view;
        view.setStrokeColor(QColor(0x33, 0x80, 0xff));
        view.mouseMoved({20, 50});
        view.mouseMoved({60, 50});  // segment 1: 0.6 s old when painted
        time.clock.advance(0.45);
        view.mouseMoved({100, 50}); // segment 2: 0.15 s old
        time.clock.advance(0.15);
        view.mouseMoved({140, 50}); // segment 3: new
        time.clock.advance(0.0);

        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            view.paint(painter, false);
        }
        // Segment 1 is 0.6 s old: alpha 1 − 0.25 / 0.45 ≈ 0.44.
        QVERIFY(qAbs(alphaAt(image, {40, 50}) - 0.444 * 255) < 12);
        QCOMPARE(alphaAt(image, {120, 50}), 255);
        QCOMPARE(alphaAt(image, {40, 60}), 0); // nothing but the stroke: no background

        // Later segment 1 has faded out (skipped), the others are still drawn.
        time.clock.advance(0.21);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            view.paint(painter, true);
        }
        QCOMPARE(alphaAt(image, {30, 50}), 0);
        QVERIFY(alphaAt(image, {120, 50}) > 200);
        QVERIFY(alphaAt(image, {120, 56}) > 0); // the halo
        QVERIFY(view.paintedBounds(true).contains(QRectF(60, 40, 80, 20)));
        QVERIFY(view.paintedRegion(true).contains(QRect(70, 40, 70, 20)));
        QVERIFY(!view.paintedRegion(true).intersects(QRect(20, 30, 20, 40))); // the faded segment

        // The next frame blends the halos drawn for this one: the same picture.
        QImage again(image.size(), image.format());
        again.fill(Qt::transparent);
        {
            QPainter painter(&again);
            view.paint(painter, true);
        }
        QCOMPARE(again, image);
        // A new point changes the last segment's end: it is drawn anew to the new point.
        view.mouseMoved({180, 50});
        again.fill(Qt::transparent);
        {
            QPainter painter(&again);
            view.paint(painter, true);
        }
        QVERIFY(alphaAt(again, {160, 50}) > 200);
    }

    void savesAFrameMidDraw()
    {
        ScopedManualScheduler time;
        OltoLassoView view;
        view.setStrokeColor(QColor(0x33, 0x80, 0xff));
        // A loop around a 300 × 200 area drawn over 0.75 s, so its tail is fading.
        for (int i = 0; i <= 45; ++i) {
            const double angle = i * 2 * M_PI / 50;
            view.mouseMoved({250 + 150 * std::cos(angle), 150 + 100 * std::sin(angle)});
            time.clock.advance(1.0 / 60);
        }
        QImage image(500, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0xf0, 0xf0, 0xf0));
        {
            QPainter painter(&image);
            view.paint(painter, true);
        }
        QDir().mkpath(test::ViewTestHarness::artifactFolder());
        QVERIFY(image.save(test::ViewTestHarness::artifactFolder() + QStringLiteral("/lasso-mid-draw.png")));
        QVERIFY(!view.strokeRegion().isEmpty());
        QVERIFY(view.strokeRegion().contains(QPoint(400, 150)));
        QVERIFY(!view.strokeRegion().contains(QPoint(250, 150)));
        // Only the trail's own area is repainted, not the middle of the loop.
        QVERIFY(view.paintedRegion(true).contains(QPoint(400, 150)));
        QVERIFY(!view.paintedRegion(true).contains(QPoint(250, 150)));
    }

    void escapeCancels()
    {
        OltoLassoView view;
        int cancels = 0;
        view.keyDown(Qt::Key_Escape); // no handler yet: nothing
        view.onCancel = [&] { ++cancels; };
        view.keyDown(Qt::Key_A);
        view.keyDown(Qt::Key_Escape);
        QCOMPARE(cancels, 1);
    }
};

QTEST_MAIN(TestOltoLassoView)
#include "tst_oltolassoview.moc"
