#include "app/OltoCursorColor.h"
#include "app/Palette.h"
#include "core/Scheduler.h"
#include "overlay/AnimatedValue.h"
#include "overlay/AnnotationShapeView.h"
#include "overlay/BlueCursorView.h"
#include "overlay/FakeOverlayCompanion.h"
#include "overlay/ScreenAnnotationsView.h"
#include "support/TestEnvironment.h"
#include "support/ViewTestHarness.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace olto;
using olto::test::FakeOverlayCompanion;

namespace {
QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage render(const BlueCursorView &view)
{
    QImage image = transparentImage(int(view.screenFrame().width), int(view.screenFrame().height));
    QPainter painter(&image);
    view.paint(painter, image.rect());
    return image;
}

QImage renderAnnotation(const ScreenAnnotation &annotation, double progress, double labelOpacity, QSize size = {400, 300})
{
    QImage image = transparentImage(size.width(), size.height());
    QPainter painter(&image);
    AnnotationShapeView::paint(painter, annotation, QSizeF(size), progress, labelOpacity);
    return image;
}

void save(const QImage &image, const QString &name)
{
    const QString folder = test::ViewTestHarness::artifactFolder();
    QDir().mkpath(folder);
    QVERIFY(image.save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png"))));
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Same hue within a tolerance, comparing the un-premultiplied colour.
bool looksLike(QRgb pixel, const QColor &color, int tolerance = 40)
{
    const QColor c = QColor::fromRgba(qUnpremultiply(pixel)); // the images are premultiplied
    return qAlpha(pixel) > 0 && std::abs(c.red() - color.red()) <= tolerance
        && std::abs(c.green() - color.green()) <= tolerance && std::abs(c.blue() - color.blue()) <= tolerance;
}

// Every drawn pixel lies inside `area`.
bool drawsOnlyInside(const QImage &image, const QRect &area)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0 && !area.contains(x, y))
                return false;
    return true;
}

bool isBlank(const QImage &image)
{
    return drawsOnlyInside(image, QRect());
}

ScreenAnnotation mark(ScreenAnnotation::Kind kind, std::optional<QString> label = QStringLiteral("Here"))
{
    return ScreenAnnotation{QUuid::createUuid(), std::move(kind), std::move(label), GlobalRect{0, 0, 400, 300}};
}

struct CursorRig {
    ScopedManualScheduler clock;
    FakeOverlayCompanion companion;
    GlobalPoint pointer{100, 200}; // local (100, 100): the cursor at (135, 125)
    BlueCursorView view{GlobalRect{0, 0, 400, 300}, &companion, [this] { return pointer; }, [] { return 0.0; }};
    CursorRig()
    {
        view.startFollowingCursor();
        clock.clock.advance(1);
    }
    void pointAt(std::optional<QString> label)
    {
        // The stop (208, 162): 8 right of and 12 below the target.
        companion.publishTarget(QPointF(200, 150), QRectF(0, 0, 400, 300), std::move(label));
        clock.clock.advance(2.5); // flight, typing, springs
    }
};
} // namespace

class TestOverlayRendering : public QObject {
    Q_OBJECT
private slots:
    void dotAtRest()
    {
        CursorRig rig;
        const QImage image = render(rig.view);
        save(image, QStringLiteral("overlay-cursor-rest"));
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        QCOMPARE(image.pixel(136, 125), blue.rgba()); // the 10 pt core
        QCOMPARE(image.pixel(132, 127), blue.rgba());
        const int halo = alphaAt(image, 142, 125); // 7.5 pt out: halo and glow only
        QVERIFY2(halo > 30 && halo < 160, qPrintable(QString::number(halo)));
        QVERIFY(looksLike(image.pixel(142, 125), blue));
        QCOMPARE(alphaAt(image, 155, 125), 0);
        QVERIFY(drawsOnlyInside(image, QRect(135 - 16, 125 - 16, 33, 33)));
    }

    void processingShowsTheSpinnerOnly()
    {
        CursorRig rig;
        rig.companion.setVoiceState(CompanionVoiceState::Processing);
        rig.clock.clock.advance(0.3);
        const QImage image = render(rig.view);
        save(image, QStringLiteral("overlay-cursor-processing"));
        QVERIFY(alphaAt(image, 135, 125) < 10); // no dot
        int ringPixels = 0;
        for (int y = 110; y < 140; ++y)
            for (int x = 120; x < 150; ++x) {
                const double r = std::hypot(x + 0.5 - 135, y + 0.5 - 125);
                if (r > 5.5 && r < 8.5 && alphaAt(image, x, y) > 160) {
                    ++ringPixels;
                    QVERIFY2(looksLike(image.pixel(x, y), Palette::cursorBlue(), 60),
                             qPrintable(QColor::fromRgba(qUnpremultiply(image.pixel(x, y))).name(QColor::HexArgb)));
                }
            }
        QVERIFY2(ringPixels > 15, qPrintable(QString::number(ringPixels)));
        QVERIFY(drawsOnlyInside(image, QRect(135 - 15, 125 - 15, 31, 31)));
    }

    void pointingBubbleAndColour()
    {
        CursorRig rig;
        rig.pointAt(QStringLiteral("Save button"));
        QCOMPARE(rig.view.navigationBubbleText(), QStringLiteral("Save button"));
        QCOMPARE(rig.view.cursorPosition(), (LocalPoint{208, 162}));
        const QRectF bubble = rig.view.bubbleRect();
        QVERIFY(std::abs(bubble.left() - 218) < 0.01);
        QVERIFY(std::abs(bubble.center().y() - 180) < 0.01);
        const QImage blueImage = render(rig.view);
        save(blueImage, QStringLiteral("overlay-cursor-pointing-blue"));
        const QColor blue = OltoCursorColors::color(OltoCursorColor::blue);
        QVERIFY(looksLike(blueImage.pixel(int(bubble.left()) + 2, 180), blue, 10));

        rig.companion.setColor(OltoCursorColor::red);
        const QImage redImage = render(rig.view);
        save(redImage, QStringLiteral("overlay-cursor-pointing-red"));
        const QColor red = OltoCursorColors::color(OltoCursorColor::red);
        QCOMPARE(redImage.pixel(209, 162), red.rgba()); // the dot
        QVERIFY(looksLike(redImage.pixel(int(bubble.left()) + 2, 180), red, 10)); // the bubble
        // The ring, wherever the pulse has it now.
        const double radius = rig.view.pulsingRingRadius();
        QVERIFY(rig.view.pulsingRingOpacity() > 0.05);
        const QRgb ring = redImage.pixel(int(208 - radius), 162);
        QVERIFY(qAlpha(ring) > 0);
        const QColor ringColour = QColor::fromRgba(qUnpremultiply(ring));
        QVERIFY(ringColour.red() > ringColour.blue());

        // The spinner stays blue.
        rig.companion.setVoiceState(CompanionVoiceState::Processing);
        rig.clock.clock.advance(0.3);
        const QImage spinner = render(rig.view);
        save(spinner, QStringLiteral("overlay-cursor-spinner-red-choice"));
        int bluePixels = 0;
        for (int y = 150; y < 175; ++y)
            for (int x = 196; x < 221; ++x)
                if (alphaAt(spinner, x, y) > 160) {
                    QVERIFY(looksLike(spinner.pixel(x, y), Palette::cursorBlue(), 60)
                            || looksLike(spinner.pixel(x, y), red, 60)); // the bubble's glow reaches here
                    bluePixels += looksLike(spinner.pixel(x, y), Palette::cursorBlue(), 60);
                }
        QVERIFY(bluePixels > 15);
    }

    void chipCentre_data()
    {
        QTest::addColumn<ScreenAnnotation>("annotation");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("box: above") << mark(ScreenAnnotation::Box{{100, 40, 80, 30}}) << 400.0 << QPointF(140, 24);
        QTest::newRow("box: top under 32, below") << mark(ScreenAnnotation::Box{{100, 31, 80, 30}}) << 400.0
                                                  << QPointF(140, 77);
        QTest::newRow("oval: left clamp") << mark(ScreenAnnotation::Oval{{0, 100, 40, 40}}) << 400.0 << QPointF(70, 84);
        QTest::newRow("oval: right clamp") << mark(ScreenAnnotation::Oval{{360, 100, 40, 40}}) << 400.0
                                           << QPointF(330, 84);
        QTest::newRow("narrow layer") << mark(ScreenAnnotation::Box{{10, 100, 20, 20}}) << 100.0 << QPointF(70, 84);
        QTest::newRow("arrow: derived start") << mark(ScreenAnnotation::Arrow{std::nullopt, {500, 400}}) << 1000.0
                                              << QPointF(436, 318);
        QTest::newRow("arrow: never above 14") << mark(ScreenAnnotation::Arrow{LocalPoint{200, 20}, {300, 200}})
                                               << 1000.0 << QPointF(200, 14);
        QTest::newRow("path: first point") << mark(ScreenAnnotation::Path{{{250, 100}, {300, 120}}}) << 1000.0
                                           << QPointF(250, 82);
        QTest::newRow("path: no point") << mark(ScreenAnnotation::Path{}) << 400.0 << QPointF(70, 14);
    }
    void chipCentre()
    {
        QFETCH(ScreenAnnotation, annotation);
        QFETCH(double, width);
        QFETCH(QPointF, centre);
        QCOMPARE(AnnotationShapeView::chipCentre(annotation, QSizeF(width, 800)).value_or(QPointF(-1, -1)), centre);
        annotation.label = QString();
        QVERIFY(!AnnotationShapeView::chipCentre(annotation, QSizeF(width, 800)));
        annotation.label.reset();
        QVERIFY(!AnnotationShapeView::chipCentre(annotation, QSizeF(width, 800)));
    }

    // On a display with panels (a top bar of 28 and a bottom panel of 30 on 1440 × 900), a
    // caption never lies outside the usable area: it goes to the other side of its mark, or is
    // moved in by the least amount. Where the designed place fits, it stays.
    void chipStaysOnTheUsableArea_data()
    {
        QTest::addColumn<ScreenAnnotation>("annotation");
        QTest::addColumn<QPointF>("centre"); // a coordinate of -1 is not checked, only "inside"
        const QString wide = QStringLiteral("Every program on this computer, sorted by kind");
        auto labelled = [](ScreenAnnotation::Kind kind, const QString &label) { return mark(std::move(kind), label); };
        QTest::newRow("box mid-screen, above as designed") << mark(ScreenAnnotation::Box{{600, 400, 80, 30}})
                                                           << QPointF(640, 384);
        QTest::newRow("box in the bottom panel, above it") << mark(ScreenAnnotation::Box{{2, 873, 89, 25}})
                                                           << QPointF(70, 857);
        QTest::newRow("box under the top bar, below it") << mark(ScreenAnnotation::Box{{600, 30, 80, 30}})
                                                         << QPointF(640, 76);
        QTest::newRow("wide caption at the left edge") << labelled(ScreenAnnotation::Box{{2, 400, 40, 30}}, wide)
                                                       << QPointF(-1, -1);
        QTest::newRow("wide caption at the right edge") << labelled(ScreenAnnotation::Oval{{1400, 400, 38, 38}}, wide)
                                                        << QPointF(-1, -1);
        QTest::newRow("wide caption, bottom-right corner") << labelled(ScreenAnnotation::Box{{1380, 876, 58, 22}}, wide)
                                                           << QPointF(-1, -1);
        QTest::newRow("arrow from the bottom panel") << mark(ScreenAnnotation::Arrow{LocalPoint{1300, 895}, {1400, 880}})
                                                     << QPointF(1300, -1);
        QTest::newRow("path from under the top bar") << mark(ScreenAnnotation::Path{{{300, 20}, {320, 60}}})
                                                     << QPointF(300, -1);
    }
    void chipStaysOnTheUsableArea()
    {
        QFETCH(ScreenAnnotation, annotation);
        QFETCH(QPointF, centre);
        const QSizeF display(1440, 900);
        const QRectF usable(0, 28, 1440, 842);
        const auto placed = AnnotationShapeView::chipCentre(annotation, display, usable);
        QVERIFY(placed);
        const QSizeF size = AnnotationShapeView::chipSize(*annotation.label);
        const QRectF chip(placed->x() - size.width() / 2, placed->y() - size.height() / 2, size.width(), size.height());
        QVERIFY2(usable.adjusted(-0.01, -0.01, 0.01, 0.01).contains(chip),
                 qPrintable(QStringLiteral("%1,%2 %3×%4").arg(chip.x()).arg(chip.y()).arg(chip.width()).arg(chip.height())));
        if (centre.x() >= 0)
            QCOMPARE(placed->x(), centre.x());
        if (centre.y() >= 0)
            QCOMPARE(placed->y(), centre.y());
        // The mark's drawing covers its caption wherever it goes.
        QVERIFY(AnnotationShapeView::bounds(annotation, display, usable).contains(chip));
    }

    void arrowStart_data()
    {
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QPointF>("start");
        QTest::newRow("near the top-left") << QPointF(30, 40) << QPointF(94, 104);
        QTest::newRow("elsewhere") << QPointF(500, 400) << QPointF(436, 336);
        QTest::newRow("near the left only") << QPointF(89.9, 90) << QPointF(153.9, 26);
    }
    void arrowStart()
    {
        QFETCH(QPointF, end);
        QFETCH(QPointF, start);
        const LocalPoint derived = AnnotationShapeView::arrowStart({std::nullopt, {end.x(), end.y()}});
        QVERIFY(std::abs(derived.x - start.x()) < 1e-9 && std::abs(derived.y - start.y()) < 1e-9);
        const QPainterPath outline = AnnotationShapeView::outline(ScreenAnnotation::Arrow{std::nullopt, {end.x(), end.y()}});
        QCOMPARE(outline.elementAt(0).x, start.x());
        QCOMPARE(outline.elementAt(0).y, start.y());
    }

    void arrowTracesShaftThenBarbs()
    {
        const ScreenAnnotation arrow = mark(ScreenAnnotation::Arrow{std::nullopt, {200, 200}}, std::nullopt);
        // Shaft 90.5 pt, barbs 15 pt each.
        const QPointF barbA(200 - 15 * std::cos(M_PI / 4 - M_PI / 7), 200 - 15 * std::sin(M_PI / 4 - M_PI / 7));
        const QPointF barbB(200 - 15 * std::cos(M_PI / 4 + M_PI / 7), 200 - 15 * std::sin(M_PI / 4 + M_PI / 7));
        const QImage shaft = renderAnnotation(arrow, 0.5, 1);
        save(shaft, QStringLiteral("overlay-annotation-arrow-shaft"));
        QVERIFY(alphaAt(shaft, 156, 156) > 200);
        QCOMPARE(alphaAt(shaft, 197, 197), 0);
        QCOMPARE(alphaAt(shaft, int(barbA.x()), int(barbA.y())), 0);
        QCOMPARE(alphaAt(shaft, int(barbB.x()), int(barbB.y())), 0);

        const double shaftLength = std::hypot(64, 64);
        const QImage withBarbA = renderAnnotation(arrow, (shaftLength + 15) / (shaftLength + 30), 1);
        QVERIFY(alphaAt(withBarbA, int(barbA.x()), int(barbA.y())) > 100);
        QVERIFY(alphaAt(withBarbA, int(barbB.x()), int(barbB.y())) < 8);

        const QImage whole = renderAnnotation(arrow, 1, 1);
        save(whole, QStringLiteral("overlay-annotation-arrow"));
        QVERIFY(alphaAt(whole, int(barbB.x()), int(barbB.y())) > 100);
    }

    void trimmingCutsByLength()
    {
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(100, 0);
        path.moveTo(0, 10);
        path.lineTo(0, 110);
        const QPainterPath half = AnnotationShapeView::trimmed(path, 0.75);
        QCOMPARE(half.elementCount(), 4);
        QCOMPARE(QPointF(half.elementAt(3)), QPointF(0, 60));
        QVERIFY(AnnotationShapeView::trimmed(path, 0).isEmpty());
        QVERIFY(AnnotationShapeView::trimmed(path, std::numeric_limits<double>::quiet_NaN()).isEmpty());
        QCOMPARE(AnnotationShapeView::trimmed(path, 2).elementCount(), 4);
    }

    void kindsDrawn_data()
    {
        QTest::addColumn<ScreenAnnotation>("annotation");
        QTest::addColumn<QRect>("area"); // nothing drawn outside
        QTest::addColumn<QString>("name");
        QTest::newRow("box") << mark(ScreenAnnotation::Box{{100, 100, 120, 60}}) << QRect(80, 60, 160, 120)
                             << QStringLiteral("box");
        QTest::newRow("oval, no label") << mark(ScreenAnnotation::Oval{{100, 100, 120, 60}}, QString())
                                        << QRect(86, 86, 149, 89) << QStringLiteral("oval-nolabel");
        QTest::newRow("path") << mark(ScreenAnnotation::Path{{{100, 200}, {150, 150}, {220, 190}, {300, 120}}})
                              << QRect(50, 80, 260, 130) << QStringLiteral("path");
        QTest::newRow("path without points: chip only") << mark(ScreenAnnotation::Path{}) << QRect(35, 0, 71, 29)
                                                        << QStringLiteral("path-empty");
        QTest::newRow("path of one point: chip only") << mark(ScreenAnnotation::Path{{{200, 200}}})
                                                      << QRect(165, 168, 71, 29) << QStringLiteral("path-one");
    }
    void kindsDrawn()
    {
        QFETCH(ScreenAnnotation, annotation);
        QFETCH(QRect, area);
        QFETCH(QString, name);
        const QImage middle = renderAnnotation(annotation, 0.5, 0);
        save(middle, QStringLiteral("overlay-annotation-") + name + QStringLiteral("-mid"));
        const QImage image = renderAnnotation(annotation, 1, 1);
        save(image, QStringLiteral("overlay-annotation-") + name);
        QVERIFY(!isBlank(image));
        QVERIFY(drawsOnlyInside(image, area));
        QVERIFY(drawsOnlyInside(image, AnnotationShapeView::bounds(annotation, QSizeF(400, 300)).toAlignedRect()));
    }

    void absurdGeometryDrawsNothing_data()
    {
        QTest::addColumn<ScreenAnnotation>("annotation");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("nan box") << mark(ScreenAnnotation::Box{{nan, 10, 10, 10}});
        QTest::newRow("huge oval") << mark(ScreenAnnotation::Oval{{0, 0, 1e12, 1e12}});
        QTest::newRow("infinite arrow") << mark(ScreenAnnotation::Arrow{std::nullopt, {inf, 10}});
        QTest::newRow("huge path") << mark(ScreenAnnotation::Path{{{0, 0}, {1e300, -1e300}, {5, 5}}});
    }
    void absurdGeometryDrawsNothing()
    {
        QFETCH(ScreenAnnotation, annotation);
        QVERIFY(isBlank(renderAnnotation(annotation, 0.5, 1)));
        QVERIFY(AnnotationShapeView::bounds(annotation, QSizeF(400, 300)).isEmpty());
    }

    void layerKeepsMarksByIdAndFiltersByFrame()
    {
        CursorRig rig;
        const ScreenAnnotation box = mark(ScreenAnnotation::Box{{40, 60, 100, 50}});
        ScreenAnnotation elsewhere = mark(ScreenAnnotation::Oval{{40, 60, 100, 50}});
        elsewhere.displayFrame = GlobalRect{400, 0, 400, 300};
        rig.companion.setAnnotations({box, elsewhere});
        ScreenAnnotationsView *layer = rig.view.annotationsView();
        QCOMPARE(layer->annotations(), QList<ScreenAnnotation>{box});
        rig.clock.clock.advance(0.35);
        const double halfway = layer->shapeView(box.id)->drawProgress();
        QVERIFY(halfway > 0.3 && halfway < 0.7);
        QCOMPARE(layer->shapeView(box.id)->labelOpacity(), 0.0);

        // Re-published with a newcomer: the box goes on where it was; the newcomer starts at 0.
        const ScreenAnnotation arrow = mark(ScreenAnnotation::Arrow{std::nullopt, {300, 200}});
        rig.companion.setAnnotations({box, arrow});
        QCOMPARE(layer->shapeView(box.id)->drawProgress(), halfway);
        QCOMPARE(layer->shapeView(arrow.id)->drawProgress(), 0.0);
        rig.clock.clock.advance(0.5);
        QCOMPARE(layer->shapeView(box.id)->drawProgress(), 1.0);
        QVERIFY(layer->shapeView(box.id)->labelOpacity() > 0.9);
        save(render(rig.view), QStringLiteral("overlay-annotations-layer"));

        // Removed: gone at once, its area repainted with the next frame.
        QSignalSpy repaints(&rig.view, &BlueCursorView::repaintNeeded);
        rig.companion.setAnnotations({arrow});
        QVERIFY(!layer->shapeView(box.id));
        rig.clock.clock.advance(1.0 / 60.0);
        QVERIFY(!repaints.isEmpty());
        QVERIFY(repaints.first().first().value<QRegion>().contains(QPoint(90, 85)));
    }
};

QTEST_MAIN(TestOverlayRendering)
#include "tst_overlayrendering.moc"
