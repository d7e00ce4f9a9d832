#include "core/FreedMemory.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "support/CoroTest.h"
#include "support/FakeScreenCaptureSource.h"

#include <QImage>
#include <QTest>

using namespace olto;

Q_DECLARE_METATYPE(olto::GlobalRect)
Q_DECLARE_METATYPE(olto::GlobalPoint)
Q_DECLARE_METATYPE(QList<olto::GlobalRect>)

namespace {
int errorCode(const std::exception_ptr &error, QString *domain = nullptr, QString *message = nullptr)
{
    try {
        std::rethrow_exception(error);
    } catch (const OltoError &e) {
        if (domain)
            *domain = e.domain();
        if (message)
            *message = e.message();
        return e.code();
    } catch (...) {
        return 0;
    }
}
} // namespace

class TestScreenCapture : public QObject {
    Q_OBJECT
private slots:
    void sizing_data()
    {
        QTest::addColumn<GlobalRect>("frame");
        QTest::addColumn<bool>("onePixelPerPoint");
        QTest::addColumn<int>("maxDimension");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1512x982 at 1568") << GlobalRect{0, 0, 1512, 982} << false << 1568 << QSize(1568, 1018);
        QTest::newRow("1440x900 at 1568") << GlobalRect{0, 0, 1440, 900} << false << 1568 << QSize(1568, 980);
        QTest::newRow("1920x1080 at 768") << GlobalRect{0, 0, 1920, 1080} << false << 768 << QSize(768, 432);
        QTest::newRow("1920x1080 at 1568") << GlobalRect{0, 0, 1920, 1080} << false << 1568 << QSize(1568, 882);
        QTest::newRow("portrait 1080x1920 at 768") << GlobalRect{0, 0, 1080, 1920} << false << 768 << QSize(432, 768);
        QTest::newRow("square at 768") << GlobalRect{0, 0, 1000, 1000} << false << 768 << QSize(768, 768);
        QTest::newRow("one pixel per point") << GlobalRect{-1512, 300, 1512, 982} << true << 768 << QSize(1512, 982);
        QTest::newRow("one pixel per point truncates") << GlobalRect{0, 0, 1512.9, 982.5} << true << 1568
                                                       << QSize(1512, 982);
    }
    void sizing()
    {
        QFETCH(GlobalRect, frame);
        QFETCH(bool, onePixelPerPoint);
        QFETCH(int, maxDimension);
        QFETCH(QSize, expected);
        QCOMPARE(ScreenCapture::screenshotSize(frame, onePixelPerPoint, maxDimension), expected);
    }

    void orderAndLabels_data()
    {
        QTest::addColumn<QList<GlobalRect>>("frames");
        QTest::addColumn<GlobalPoint>("pointer");
        QTest::addColumn<int>("unencodable"); // index into frames, or -1
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<bool>>("cursorScreens");
        const GlobalRect left{0, 0, 1512, 982}, right{1512, 0, 1920, 1080}, third{3432, 0, 1440, 900};
        QTest::newRow("one display, pointer outside")
            << QList<GlobalRect>{left} << GlobalPoint{-50, 10} << -1 << QList<int>{0}
            << QStringList{"user's screen (cursor is here)"} << QList<bool>{false};
        QTest::newRow("one display, pointer inside")
            << QList<GlobalRect>{left} << GlobalPoint{10, 10} << -1 << QList<int>{0}
            << QStringList{"user's screen (cursor is here)"} << QList<bool>{true};
        QTest::newRow("pointer on the second")
            << QList<GlobalRect>{left, right} << GlobalPoint{2000, 500} << -1 << QList<int>{1, 0}
            << QStringList{"screen 1 of 2 — cursor is on this screen (primary focus)", "screen 2 of 2 — secondary screen"}
            << QList<bool>{true, false};
        QTest::newRow("pointer on the shared edge belongs to the right one")
            << QList<GlobalRect>{left, right} << GlobalPoint{1512, 500} << -1 << QList<int>{1, 0}
            << QStringList{"screen 1 of 2 — cursor is on this screen (primary focus)", "screen 2 of 2 — secondary screen"}
            << QList<bool>{true, false};
        QTest::newRow("pointer on none")
            << QList<GlobalRect>{left, right} << GlobalPoint{100, 5000} << -1 << QList<int>{0, 1}
            << QStringList{"screen 1 of 2 — secondary screen", "screen 2 of 2 — secondary screen"}
            << QList<bool>{false, false};
        QTest::newRow("first of three fails to encode")
            << QList<GlobalRect>{left, right, third} << GlobalPoint{3500, 100} << 2 << QList<int>{0, 1}
            << QStringList{"screen 2 of 3 — secondary screen", "screen 3 of 3 — secondary screen"}
            << QList<bool>{false, false};
    }
    void orderAndLabels()
    {
        QFETCH(QList<GlobalRect>, frames);
        QFETCH(GlobalPoint, pointer);
        QFETCH(int, unencodable);
        QFETCH(QList<int>, order);
        QFETCH(QStringList, labels);
        QFETCH(QList<bool>, cursorScreens);
        test::FakeScreenCaptureSource source;
        for (const GlobalRect &frame : frames)
            source.addDisplay(frame);
        source.pointer = pointer;
        if (unencodable >= 0)
            source.unencodable.append(source.screens.at(unencodable).grabRect);

        const QList<CompanionScreenCapture> captures = test::runSync(ScreenCapture::captureAllScreens(false, 768));
        QCOMPARE(captures.size(), order.size());
        for (int i = 0; i < captures.size(); ++i) {
            const CompanionScreenCapture &capture = captures.at(i);
            const GlobalRect frame = frames.at(order.at(i));
            QCOMPARE(capture.displayFrame, frame);
            QCOMPARE(capture.label, labels.at(i));
            QCOMPARE(capture.isCursorScreen, cursorScreens.at(i));
            QCOMPARE(capture.displayWidthInPoints, qint64(frame.width));
            QCOMPARE(capture.displayHeightInPoints, qint64(frame.height));
            const QSize size = ScreenCapture::screenshotSize(frame, false, 768);
            QCOMPARE(capture.screenshotWidthInPixels, size.width());
            QCOMPARE(capture.screenshotHeightInPixels, size.height());
            const QImage image = QImage::fromData(capture.imageData, "JPEG");
            QCOMPARE(image.size(), size);
            // The image is the display's own (the fake paints display n with red 10 × n).
            QVERIFY(qAbs(qRed(image.pixel(5, 5)) - 10 * order.at(i)) <= 4);
        }
        // Grabs go one after another in the sorted order, and the windows come back once.
        QCOMPARE(source.grabbed.size(), frames.size());
        QCOMPARE(source.hideCount, 1);
        QCOMPARE(source.restoreCount, 1);
    }

    void onePixelPerPointImageSize()
    {
        test::FakeScreenCaptureSource source;
        source.addDisplay({0, 0, 1512, 982}, 2);
        const QList<CompanionScreenCapture> captures = test::runSync(ScreenCapture::captureAllScreens(true, 768));
        QCOMPARE(captures.size(), 1);
        QCOMPARE(QImage::fromData(captures.first().imageData, "JPEG").size(), QSize(1512, 982));
        QCOMPARE(source.grabbed, QList<QRect>{QRect(0, 0, 3024, 1964)});
    }

    // A capture writes megabytes of fresh images: a release of freed memory still to come would
    // hand back just what it is about to take again, so it starts by dropping it.
    void aCaptureHoldsOffTheRelease_data()
    {
        QTest::addColumn<bool>("isRegion");
        QTest::newRow("all screens") << false;
        QTest::newRow("a region") << true;
    }
    void aCaptureHoldsOffTheRelease()
    {
        QFETCH(bool, isRegion);
        test::FakeScreenCaptureSource source;
        source.addDisplay({0, 0, 800, 600}, 1);
        ScopedManualScheduler scheduler;
        releaseFreedMemorySoon();
        QCOMPARE(scheduler.clock.pendingCount(), 1);
        if (isRegion)
            QVERIFY(!test::runSync(ScreenCapture::captureScreenRegion({10, 10, 100, 100})).isEmpty());
        else
            QCOMPARE(test::runSync(ScreenCapture::captureAllScreens(false, 768)).size(), 1);
        QCOMPARE(scheduler.clock.pendingCount(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<int>("displayCount");
        QTest::addColumn<bool>("everyImageUnencodable");
        QTest::addColumn<bool>("grabFails");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no display") << 0 << false << false << "CompanionScreenCapture" << -1
                                    << "No display available for capture";
        QTest::newRow("nothing encodes") << 2 << true << false << "CompanionScreenCapture" << -2
                                         << "Failed to capture any screen";
        QTest::newRow("a grab fails") << 2 << false << true << "ScreenGrab" << 2 << "The screen could not be read";
    }
    void failures()
    {
        QFETCH(int, displayCount);
        QFETCH(bool, everyImageUnencodable);
        QFETCH(bool, grabFails);
        QFETCH(int, code);
        test::FakeScreenCaptureSource source;
        for (int i = 0; i < displayCount; ++i)
            source.addDisplay({1000.0 * i, 0, 1000, 800});
        for (const CaptureDisplay &display : std::as_const(source.screens)) {
            if (everyImageUnencodable)
                source.unencodable.append(display.grabRect);
        }
        if (grabFails)
            source.failing.append(source.screens.last().grabRect);

        test::Started<QList<CompanionScreenCapture>> capture(ScreenCapture::captureAllScreens(false, 1568));
        QVERIFY(capture.waitDone());
        QVERIFY(capture.hasFailed());
        QString domain, message;
        QCOMPARE(errorCode(capture.error(), &domain, &message), code);
        QTEST(domain, "domain");
        QTEST(message, "message");
        // Whatever happens, hidden windows come back.
        QCOMPARE(source.restoreCount, source.hideCount);
    }

    void region_data()
    {
        QTest::addColumn<QList<GlobalRect>>("frames");
        QTest::addColumn<double>("scale");
        QTest::addColumn<GlobalRect>("region");
        QTest::addColumn<int>("expectedDisplay");
        QTest::addColumn<int>("code");
        QTest::addColumn<QSize>("imageSize");
        const GlobalRect a{0, 0, 1000, 800}, b{1000, 0, 1000, 800};
        QTest::newRow("inside, scale 2, y flipped") << QList<GlobalRect>{a} << 2.0 << GlobalRect{100, 600, 50, 100} << 0
                                                    << 0 << QSize(100, 200);
        QTest::newRow("on the second display") << QList<GlobalRect>{a, b} << 1.0 << GlobalRect{1500, 100, 40, 30} << 1
                                               << 0 << QSize(40, 30);
        QTest::newRow("partly off its display, clipped") << QList<GlobalRect>{a} << 1.0
                                                         << GlobalRect{900, 700, 200, 200} << 0 << 0 << QSize(100, 100);
        QTest::newRow("centre on no display: the first, clipped")
            << QList<GlobalRect>{a, b} << 1.0 << GlobalRect{-150, 100, 200, 200} << 0 << 0 << QSize(50, 200);
        QTest::newRow("centre on no display, missing the first")
            << QList<GlobalRect>{a, b} << 1.0 << GlobalRect{1000, 5000, 200, 200} << 0 << -4 << QSize();
        QTest::newRow("1.5 x 1.5 points at scale 2") << QList<GlobalRect>{a} << 2.0 << GlobalRect{10, 10, 1.5, 1.5} << 0
                                                     << -4 << QSize();
        QTest::newRow("2 x 2 points at scale 2") << QList<GlobalRect>{a} << 2.0 << GlobalRect{10, 10, 2, 2} << 0 << 0
                                                 << QSize(4, 4);
        QTest::newRow("no display") << QList<GlobalRect>{} << 1.0 << GlobalRect{10, 10, 20, 20} << -1 << -3 << QSize();
    }
    void region()
    {
        QFETCH(QList<GlobalRect>, frames);
        QFETCH(double, scale);
        QFETCH(GlobalRect, region);
        QFETCH(int, expectedDisplay);
        QFETCH(int, code);
        QFETCH(QSize, imageSize);
        test::FakeScreenCaptureSource source;
        for (const GlobalRect &frame : frames)
            source.addDisplay(frame, scale);

        test::Started<QByteArray> capture(ScreenCapture::captureScreenRegion(region));
        QVERIFY(capture.waitDone());
        if (expectedDisplay >= 0)
            QCOMPARE(source.grabbed, QList<QRect>{source.screens.at(expectedDisplay).grabRect});
        if (code != 0) {
            QString domain, message;
            QCOMPARE(errorCode(capture.error(), &domain, &message), code);
            QCOMPARE(domain, QStringLiteral("CompanionScreenCapture"));
            QCOMPARE(message, code == -3 ? QStringLiteral("No display available for region capture")
                                         : QStringLiteral("Region is empty or off-screen"));
            return;
        }
        const QImage image = QImage::fromData(capture.value(), "JPEG");
        QCOMPARE(image.size(), imageSize);
        QVERIFY(qAbs(qRed(image.pixel(0, 0)) - 10 * expectedDisplay) <= 4);
    }
};

QTEST_MAIN(TestScreenCapture)
#include "tst_screencapture.moc"
