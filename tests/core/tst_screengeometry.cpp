#include "core/ScreenGeometry.h"

#include <QTest>

using namespace olto;
using namespace olto::ScreenGeometry;

namespace {
// A primary display that is not at Qt's origin, and a second, smaller display to its right whose
// top is above the primary's top.
const QRect kPrimary(100, 50, 1920, 1080);
const QRect kSecond(2020, -1000, 1280, 1024);
} // namespace

class TestScreenGeometry : public QObject {
    Q_OBJECT
private slots:
    void displayFrames()
    {
        QCOMPARE(displayFrameFromQt(kPrimary, kPrimary), (GlobalRect{0, 0, 1920, 1080}));
        // Bottom edge of the second display is at Qt y 24, which is 1106 above the primary's bottom (1130).
        QCOMPARE(displayFrameFromQt(kSecond, kPrimary), (GlobalRect{1920, 1106, 1280, 1024}));
        QCOMPARE(qtFromGlobal(displayFrameFromQt(kSecond, kPrimary), kPrimary), QRectF(kSecond));
    }

    void qtPoints_data()
    {
        QTest::addColumn<QPointF>("qt");
        QTest::addColumn<double>("gx");
        QTest::addColumn<double>("gy");
        QTest::newRow("primary top-left") << QPointF(100, 50) << 0.0 << 1080.0;
        QTest::newRow("primary bottom-left") << QPointF(100, 1130) << 0.0 << 0.0;
        QTest::newRow("primary centre") << QPointF(1060, 590) << 960.0 << 540.0;
        QTest::newRow("second top-left") << QPointF(2020, -1000) << 1920.0 << 2130.0;
        QTest::newRow("second bottom-right") << QPointF(3300, 24) << 3200.0 << 1106.0;
        QTest::newRow("left of the primary") << QPointF(0, 1130) << -100.0 << 0.0;
    }

    void qtPoints()
    {
        QFETCH(QPointF, qt);
        QFETCH(double, gx);
        QFETCH(double, gy);
        const GlobalPoint global = globalFromQt(qt, kPrimary);
        QCOMPARE(global, (GlobalPoint{gx, gy}));
        QCOMPARE(qtFromGlobal(global, kPrimary), qt);
    }

    void localPointsRoundTrip_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPointF>("qt");
        QTest::newRow("primary") << kPrimary << QPointF(1060.5, 590.25);
        QTest::newRow("second, top edge") << kSecond << QPointF(2020, -1000);
        QTest::newRow("second, inside") << kSecond << QPointF(2500, -300);
    }

    void localPointsRoundTrip()
    {
        QFETCH(QRect, screen);
        QFETCH(QPointF, qt);
        const GlobalRect frame = displayFrameFromQt(screen, kPrimary);
        const GlobalPoint global = globalFromQt(qt, kPrimary);
        QVERIFY(frame.contains(global));
        const LocalPoint local = localFromGlobal(global, frame);
        // Display-local points are Qt's screen-relative coordinates.
        QCOMPARE(local, (LocalPoint{qt.x() - screen.x(), qt.y() - screen.y()}));
        QCOMPARE(globalFromLocal(local, frame), global);
    }

    void pixelScaling_data()
    {
        QTest::addColumn<QSize>("shot");
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<QPointF>("local");
        QTest::newRow("same size") << QSize(1280, 1024) << QPointF(640, 100) << QPointF(640, 100);
        QTest::newRow("double density") << QSize(2560, 2048) << QPointF(640, 100) << QPointF(320, 50);
        QTest::newRow("downscaled") << QSize(640, 512) << QPointF(640, 512) << QPointF(1280, 1024);
        QTest::newRow("uneven scale") << QSize(1280, 512) << QPointF(0, 256) << QPointF(0, 512);
    }

    void pixelScaling()
    {
        QFETCH(QSize, shot);
        QFETCH(QPointF, pixel);
        QFETCH(QPointF, local);
        const GlobalRect frame = displayFrameFromQt(kSecond, kPrimary);
        const GlobalPoint global = globalFromPixel(PixelPoint{pixel.x(), pixel.y()}, shot, frame);
        QCOMPARE(global, globalFromLocal(LocalPoint{local.x(), local.y()}, frame));
        QCOMPARE(pixelFromGlobal(global, shot, frame), (PixelPoint{pixel.x(), pixel.y()}));
    }

    void containsFollowsQtPixelRows_data()
    {
        QTest::addColumn<QPointF>("qt");
        QTest::addColumn<bool>("inPrimary");
        QTest::addColumn<bool>("inSecond");
        QTest::newRow("primary's top-left pixel") << QPointF(100, 50) << true << false;
        QTest::newRow("primary's last row") << QPointF(100, 1129) << true << false;
        QTest::newRow("just below the primary") << QPointF(100, 1130) << false << false;
        QTest::newRow("primary's last column") << QPointF(2019, 500) << true << false;
        QTest::newRow("second's first column") << QPointF(2020, 0) << false << true;
        QTest::newRow("second's top-left pixel") << QPointF(2020, -1000) << false << true;
        QTest::newRow("below the second") << QPointF(2020, 24) << false << false;
    }

    void containsFollowsQtPixelRows()
    {
        QFETCH(QPointF, qt);
        QFETCH(bool, inPrimary);
        QFETCH(bool, inSecond);
        const GlobalPoint global = globalFromQt(qt, kPrimary);
        QCOMPARE(displayFrameFromQt(kPrimary, kPrimary).contains(global), inPrimary);
        QCOMPARE(displayFrameFromQt(kSecond, kPrimary).contains(global), inSecond);
        QCOMPARE(QRect(kPrimary).contains(qt.toPoint()), inPrimary); // the same answer as Qt's
        QCOMPARE(QRect(kSecond).contains(qt.toPoint()), inSecond);
    }

    // Device pixels cover the logical rectangle whole, and the logical pixels they map back to
    // cover it too: a shape or a repaint never loses a fractional edge pixel.
    void devicePixelsCoverLogicalOnes_data()
    {
        QTest::addColumn<QRect>("logical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("device");
        QTest::newRow("1x") << QRect(3, 4, 10, 20) << 1.0 << QRect(3, 4, 10, 20);
        QTest::newRow("2x") << QRect(3, 4, 10, 20) << 2.0 << QRect(6, 8, 20, 40);
        QTest::newRow("1.5x, odd start") << QRect(3, 5, 3, 1) << 1.5 << QRect(4, 7, 5, 2);
    }
    void devicePixelsCoverLogicalOnes()
    {
        QFETCH(QRect, logical);
        QFETCH(double, ratio);
        QFETCH(QRect, device);
        QCOMPARE(ScreenGeometry::deviceFromLogical(logical, ratio), device);
        QVERIFY(ScreenGeometry::logicalFromDevice(device, ratio).contains(logical));
    }
};

QTEST_GUILESS_MAIN(TestScreenGeometry)
#include "tst_screengeometry.moc"
