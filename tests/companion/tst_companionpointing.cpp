#include "CompanionRig.h"

#include "companion/CompanionReplyTags.h"

#include <QSignalSpy>
#include <QTest>

using namespace olto;
using namespace olto::test;

using Captures = QList<CompanionScreenCapture>;
using Kind = ScreenAnnotation::Kind;
Q_DECLARE_METATYPE(olto::ScreenAnnotation::Kind)
Q_DECLARE_METATYPE(olto::RawAnnotationTag)
Q_DECLARE_METATYPE(olto::RawPointingTag)
Q_DECLARE_METATYPE(olto::CompanionScreenCapture)

namespace {

CompanionScreenCapture capture(bool isCursorScreen, GlobalRect frame, QSize pixels = {2880, 1800})
{
    CompanionScreenCapture capture;
    capture.isCursorScreen = isCursorScreen;
    capture.displayFrame = frame;
    capture.displayWidthInPoints = qint64(frame.width);
    capture.displayHeightInPoints = qint64(frame.height);
    capture.screenshotWidthInPixels = pixels.width();
    capture.screenshotHeightInPixels = pixels.height();
    return capture;
}

const GlobalRect kMain{0, 0, 1440, 900};
const GlobalRect kAboveRight{1440, -300, 1440, 900};
const GlobalRect kLeft{-1920, 0, 1920, 1080};

RawPointingTag pointTag(double x, double y, std::optional<QString> label = std::nullopt,
                        std::optional<qint64> screen = std::nullopt)
{
    return RawPointingTag{PixelPoint{x, y}, std::move(label), screen};
}

ScreenAnnotation annotation(const QString &label)
{
    return ScreenAnnotation{QUuid::createUuid(), ScreenAnnotation::Box{LocalRect{10, 20, 30, 40}}, label, kMain};
}

// Every published change of the pointing target, in order, with what the other two held when
// the location changed (the cursor view reads them at that moment).
struct TargetRecorder {
    QStringList events;
    explicit TargetRecorder(CompanionManager &companion)
    {
        QObject::connect(&companion, &CompanionManager::detectedElementBubbleTextChanged, &companion,
                         [this] { events << "text"; });
        QObject::connect(&companion, &CompanionManager::detectedElementDisplayFrameChanged, &companion,
                         [this] { events << "frame"; });
        QObject::connect(&companion, &CompanionManager::detectedElementScreenLocationChanged, &companion,
                         [this, &companion] {
                             const auto text = companion.detectedElementBubbleText();
                             events << (companion.detectedElementScreenLocation()
                                            ? "location with " + text.value_or("-") + " on "
                                                  + (companion.detectedElementDisplayFrame() ? "frame" : "none")
                                            : QStringLiteral("location none"));
                         });
    }
};

QStringList coordLines(const QStringList &lines)
{
    QStringList coord;
    const QString marker = QStringLiteral("  [coord] ");
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            coord << line.mid(at + marker.size());
    }
    return coord;
}

} // namespace

class TestCompanionPointing : public QObject {
    Q_OBJECT
    std::unique_ptr<TemporaryHome> m_logHome;

private slots:
    void initTestCase()
    {
        m_logHome = std::make_unique<TemporaryHome>();
        OltoDebugLog::shared();
    }

    // ---- placement

    void placement_data()
    {
        QTest::addColumn<Captures>("captures");
        QTest::addColumn<RawPointingTag>("tag");
        QTest::addColumn<QVariant>("location"); // null: the tag is dropped
        QTest::addColumn<QRectF>("frame");

        const QRectF main(0, 0, 1440, 900);
        QTest::newRow("2880×1800 px of 1440×900 pt at the origin")
            << Captures{capture(true, kMain)} << pointTag(100, 200) << QVariant(QPointF(50, 800)) << main;
        QTest::newRow("frame at (1440, −300): top-left corner")
            << Captures{capture(true, kAboveRight)} << pointTag(0, 0) << QVariant(QPointF(1440, 600))
            << QRectF(1440, -300, 1440, 900);
        QTest::newRow("outside the screenshot: bottom-right corner")
            << Captures{capture(true, kMain)} << pointTag(5000, 2500) << QVariant(QPointF(1440, 0)) << main;
        QTest::newRow("fractions are kept")
            << Captures{capture(true, kMain)} << pointTag(101, 201) << QVariant(QPointF(50.5, 799.5)) << main;
        QTest::newRow("screen 2 of one capture: the cursor's")
            << Captures{capture(true, kMain)} << pointTag(100, 200, {}, 2) << QVariant(QPointF(50, 800)) << main;
        QTest::newRow("screen 0: the cursor's")
            << Captures{capture(false, kLeft, {1920, 1080}), capture(true, kMain)} << pointTag(100, 200, {}, 0)
            << QVariant(QPointF(50, 800)) << main;
        QTest::newRow("negative screen: the cursor's")
            << Captures{capture(false, kLeft, {1920, 1080}), capture(true, kMain)} << pointTag(100, 200, {}, -1)
            << QVariant(QPointF(50, 800)) << main;
        QTest::newRow("screen 1 need not be the cursor's")
            << Captures{capture(false, kLeft, {1920, 1080}), capture(true, kMain)} << pointTag(100, 200, {}, 1)
            << QVariant(QPointF(-1820, 880)) << QRectF(-1920, 0, 1920, 1080);
        QTest::newRow("no cursor capture, no number: dropped")
            << Captures{capture(false, kMain)} << pointTag(100, 200) << QVariant() << QRectF();
        QTest::newRow("no cursor capture, number too large: dropped")
            << Captures{capture(false, kMain)} << pointTag(100, 200, {}, 2) << QVariant() << QRectF();
        QTest::newRow("no captures: dropped") << Captures{} << pointTag(100, 200) << QVariant() << QRectF();
        QTest::newRow("no coordinate: dropped")
            << Captures{capture(true, kMain)} << RawPointingTag{std::nullopt, QStringLiteral("Save"), std::nullopt}
            << QVariant() << QRectF();
    }
    void placement()
    {
        QFETCH(Captures, captures);
        QFETCH(RawPointingTag, tag);
        QFETCH(QVariant, location);
        QFETCH(QRectF, frame);
        tag.elementLabel = QStringLiteral("Save");
        const QList<PointingStep> steps = CompanionManager::buildPointingSteps({tag}, captures);
        if (location.isNull()) {
            QVERIFY(steps.isEmpty());
            return;
        }
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps[0].screenLocation, location.toPointF());
        QCOMPARE(steps[0].displayFrame, frame);
        QCOMPARE(steps[0].bubbleLabel, std::optional<QString>(QStringLiteral("Save")));
    }

    void bubbleLabelsAreNumberedOnlyOnATour()
    {
        const Captures captures{capture(true, kMain)};
        auto labels = [&](const QList<RawPointingTag> &tags) {
            QStringList result;
            for (const PointingStep &step : CompanionManager::buildPointingSteps(tags, captures))
                result << step.bubbleLabel.value_or(QStringLiteral("<none>"));
            return result;
        };
        QCOMPARE(labels({pointTag(1, 1, "Save"), pointTag(2, 2), pointTag(3, 3, "Open")}),
                 (QStringList{"1 of 3: Save", "2 of 3", "3 of 3: Open"}));
        QCOMPARE(labels({pointTag(1, 1, "Save")}), QStringList{"Save"});
        QCOMPARE(labels({pointTag(1, 1)}), QStringList{"<none>"});
        // A dropped tag is not counted; an empty label is still a label.
        QCOMPARE(labels({pointTag(1, 1, ""), RawPointingTag{}, pointTag(2, 2, "Open")}),
                 (QStringList{"1 of 2: ", "2 of 2: Open"}));
    }

    void annotationMapping_data()
    {
        QTest::addColumn<RawAnnotationTag>("tag");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("line");

        // 1440×900 pt from 2880×1200 px: the factors differ (0.5 across, 0.75 down).
        QTest::newRow("box") << RawAnnotationTag{RawAnnotationTag::Box{100, 200, 301, 401}, "Save", std::nullopt}
                             << Kind(ScreenAnnotation::Box{LocalRect{50, 150, 150.5, 300.75}})
                             << R"(BOX "Save": model(100,200 301×401) ×(0.500,0.750) → local(50,150 150×300) on screen 1440×900)";
        QTest::newRow("oval stays a circle")
            << RawAnnotationTag{RawAnnotationTag::Oval{101, 200, 40}, std::nullopt, std::nullopt}
            << Kind(ScreenAnnotation::Oval{LocalRect{30.5, 130, 40, 40}})
            << R"(OVAL "": model center(101,200) r=40 ×0.500 → local center(50,150) r=20 on screen 1440×900)";
        QTest::newRow("arrow with a start")
            << RawAnnotationTag{RawAnnotationTag::Arrow{11, 21, 200, 400}, "", std::nullopt}
            << Kind(ScreenAnnotation::Arrow{LocalPoint{5.5, 15.75}, LocalPoint{100, 300}})
            << R"(ARROW "": from(5,15) → end(100,300) on screen 1440×900)";
        QTest::newRow("arrow without a start")
            << RawAnnotationTag{RawAnnotationTag::Arrow{std::nullopt, std::nullopt, 200, 400}, "here", std::nullopt}
            << Kind(ScreenAnnotation::Arrow{std::nullopt, LocalPoint{100, 300}})
            << R"(ARROW "here": → end(100,300) on screen 1440×900)";
        QTest::newRow("path")
            << RawAnnotationTag{RawAnnotationTag::Path{{{0, 0}, {10, 20}, {3000, 1300}}}, "trail", std::nullopt}
            << Kind(ScreenAnnotation::Path{{{0, 0}, {5, 15}, {1500, 975}}})
            << R"(PATH "trail": 3 pts ×(0.500,0.750))";
        QTest::newRow("number too large for an integer")
            << RawAnnotationTag{RawAnnotationTag::Box{1e20, 2, 4, 4}, "far", std::nullopt}
            << Kind(ScreenAnnotation::Box{LocalRect{5e19, 1.5, 2, 3}})
            << R"(BOX "far": model(100000000000000000000,2 4×4) ×(0.500,0.750) → local(50000000000000000000,1 2×3) on screen 1440×900)";
    }
    void annotationMapping()
    {
        QFETCH(RawAnnotationTag, tag);
        QFETCH(Kind, kind);
        QFETCH(QString, line);
        const Captures captures{capture(true, kMain, {2880, 1200})};
        const QStringList before = debugLogLines();
        const QList<ScreenAnnotation> annotations = CompanionManager::mapAnnotationTagsToScreens({tag}, captures);
        QCOMPARE(annotations.size(), 1);
        QVERIFY(ScreenAnnotation::kindsEqual(annotations[0].kind, kind));
        QCOMPARE(annotations[0].label, tag.label);
        QCOMPARE(annotations[0].displayFrame, kMain);
        QVERIFY(!annotations[0].id.isNull());
        QCOMPARE(coordLines(debugLogLines().mid(before.size())), QStringList{line});
    }

    void annotationsFollowTheirScreenInOrder()
    {
        const Captures captures{capture(false, kLeft, {1920, 1080}), capture(true, kMain)};
        auto box = [](std::optional<qint64> screen) {
            return RawAnnotationTag{RawAnnotationTag::Box{10, 10, 10, 10}, std::nullopt, screen};
        };
        QCOMPARE(CompanionManager::captureForAnnotationTag(box(1), captures)->displayFrame, kLeft);
        QCOMPARE(CompanionManager::captureForAnnotationTag(box(3), captures)->displayFrame, kMain);
        QCOMPARE(CompanionManager::captureForAnnotationTag(box({}), captures)->displayFrame, kMain);
        QVERIFY(!CompanionManager::captureForAnnotationTag(box({}), {capture(false, kLeft)}));

        const QList<ScreenAnnotation> mapped = CompanionManager::mapAnnotationTagsToScreens(
            {box(1), box(0), box(2)}, captures);
        QCOMPARE(mapped.size(), 3);
        QCOMPARE(mapped[0].displayFrame, kLeft);
        QCOMPARE(mapped[1].displayFrame, kMain);
        QCOMPARE(mapped[2].displayFrame, kMain);
        QVERIFY(mapped[1].id != mapped[2].id);
        // Drawing tags are not clamped: on the left display 1 pt is 1 px, so 10 stays 10.
        QVERIFY(ScreenAnnotation::kindsEqual(mapped[0].kind, ScreenAnnotation::Box{LocalRect{10, 10, 10, 10}}));
        QVERIFY(CompanionManager::mapAnnotationTagsToScreens({box({})}, {capture(false, kMain)}).isEmpty());
    }

    // A coordinate of hundreds of digits is read as infinite; it must reach the screen without a
    // crash: pulled to the edge when pointing, and written as such in the log when drawing.
    void fourHundredDigitCoordinateReachesTheMapping()
    {
        const QString digits(400, QLatin1Char('9'));
        const Captures captures{capture(true, kMain)};
        const auto pointing = CompanionReplyTags::parsePointingTags("[POINT:" + digits + ",5:Far] there");
        const QList<PointingStep> steps = CompanionManager::buildPointingSteps(pointing.tags, captures);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps[0].screenLocation, QPointF(1440, 897.5));

        const QStringList before = debugLogLines();
        const auto drawing = CompanionReplyTags::parseAnnotationTags("[BOX:1,2," + digits + ",4:Wide] [OVAL:10,10,"
                                                                     + digits + "]");
        const QList<ScreenAnnotation> annotations = CompanionManager::mapAnnotationTagsToScreens(drawing.tags, captures);
        QCOMPARE(annotations.size(), 2);
        const auto *box = std::get_if<ScreenAnnotation::Box>(&annotations[0].kind);
        QVERIFY(box);
        QVERIFY(std::isinf(box->rect.width));
        QCOMPARE(box->rect.x, 0.5);
        QCOMPARE(coordLines(debugLogLines().mid(before.size())),
                 (QStringList{R"(BOX "Wide": model(1,2 inf×4) ×(0.500,0.500) → local(0,1 inf×2) on screen 1440×900)",
                              R"(OVAL "": model center(10,10) r=inf ×0.500 → local center(5,5) r=inf on screen 1440×900)"}));
    }

    // ---- queue and publication

    void startingPublishesTextThenFrameThenLocation()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        TargetRecorder recorder(companion);
        const Captures captures{capture(true, kMain)};
        companion.startPointingSteps(CompanionManager::buildPointingSteps({pointTag(100, 200, "Save")}, captures));
        QCOMPARE(recorder.events, (QStringList{"text", "frame", "location with Save on frame"}));
        QCOMPARE(companion.detectedElementScreenLocation(), std::optional<QPointF>(QPointF(50, 800)));
        QCOMPARE(companion.detectedElementDisplayFrame(), std::optional<QRectF>(QRectF(0, 0, 1440, 900)));
        QVERIFY(companion.pendingPointingStepQueue().isEmpty());
        QCOMPARE(companion.detectedElementScreenLocationValue().toPointF(), QPointF(50, 800));

        // One stop: advancing ends the pointing, location first.
        recorder.events.clear();
        companion.advancePointingStepQueue();
        QCOMPARE(recorder.events, (QStringList{"location none", "frame", "text"}));
        QVERIFY(!companion.detectedElementScreenLocation());
        QVERIFY(!companion.detectedElementDisplayFrame());
        QVERIFY(!companion.detectedElementBubbleText());

        // An empty list changes nothing.
        recorder.events.clear();
        companion.startPointingSteps({});
        QVERIFY(recorder.events.isEmpty());
    }

    void aTourAdvancesStopByStop()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        TargetRecorder recorder(companion);
        const Captures captures{capture(true, kMain)};
        companion.startPointingSteps(CompanionManager::buildPointingSteps(
            {pointTag(100, 200, "Save"), pointTag(200, 200), pointTag(300, 200, "Open")}, captures));
        QCOMPARE(companion.pendingPointingStepQueue().size(), 2);
        QCOMPARE(companion.detectedElementBubbleText(), std::optional<QString>("1 of 3: Save"));

        companion.advancePointingStepQueue();
        QCOMPARE(companion.pendingPointingStepQueue().size(), 1);
        QCOMPARE(companion.detectedElementScreenLocation(), std::optional<QPointF>(QPointF(100, 800)));
        companion.advancePointingStepQueue();
        QVERIFY(companion.pendingPointingStepQueue().isEmpty());
        QCOMPARE(recorder.events.mid(3), (QStringList{"text", "frame", "location with 2 of 3 on frame", "text", "frame",
                                                      "location with 3 of 3: Open on frame"}));
        companion.advancePointingStepQueue();
        QVERIFY(!companion.detectedElementScreenLocation());
        QVERIFY(!companion.detectedElementBubbleText());

        // A new start replaces the queue; clearing empties it.
        companion.startPointingSteps(CompanionManager::buildPointingSteps(
            {pointTag(1, 1), pointTag(2, 2), pointTag(3, 3)}, captures));
        companion.startPointingSteps(CompanionManager::buildPointingSteps({pointTag(1, 1), pointTag(2, 2)}, captures));
        QCOMPARE(companion.pendingPointingStepQueue().size(), 1);
        QCOMPARE(companion.detectedElementBubbleText(), std::optional<QString>("1 of 2"));
        companion.clearDetectedElement();
        QVERIFY(companion.pendingPointingStepQueue().isEmpty());
        QVERIFY(!companion.detectedElementScreenLocation());
        QVERIFY(companion.detectedElementScreenLocationValue().isNull());
    }

    void advancingAnEmptyQueueClearsTheTarget()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        companion.setDetectedElementScreenLocation(QPointF(5, 5));
        TargetRecorder recorder(companion);
        companion.advancePointingStepQueue();
        QCOMPARE(recorder.events, (QStringList{"location none", "frame", "text"}));
        QVERIFY(!companion.detectedElementScreenLocation());
    }

    // ---- annotations on the manual clock

    void annotationsClearAfter14Seconds()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::screenAnnotationsChanged);
        const QList<ScreenAnnotation> shown{annotation("Save")};
        companion.showScreenAnnotations(shown);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(companion.screenAnnotations(), shown);
        rig.clock.clock.advance(13.9);
        QCOMPARE(companion.screenAnnotations(), shown);
        rig.clock.clock.advance(0.1);
        QVERIFY(companion.screenAnnotations().isEmpty());
        QCOMPARE(changed.count(), 2);
    }

    void aLaterShowLasts14SecondsFromItself()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::screenAnnotationsChanged);
        companion.showScreenAnnotations({annotation("first")});
        rig.clock.clock.advance(10);
        const QList<ScreenAnnotation> second{annotation("second"), annotation("third")};
        companion.showScreenAnnotations(second);
        rig.clock.clock.advance(13.9);
        QCOMPARE(companion.screenAnnotations(), second);
        QCOMPARE(changed.count(), 2);
        rig.clock.clock.advance(0.1);
        QVERIFY(companion.screenAnnotations().isEmpty());
        QCOMPARE(changed.count(), 3);
    }

    void anEmptyShowCancelsTheClearAndIsPublished()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::screenAnnotationsChanged);
        companion.showScreenAnnotations({annotation("Save")});
        rig.clock.clock.advance(5);
        companion.showScreenAnnotations({});
        QCOMPARE(changed.count(), 2);
        QVERIFY(companion.screenAnnotations().isEmpty());
        // The old clear would have come at 14 s; a list shown later must outlive it.
        const QList<ScreenAnnotation> later{annotation("later")};
        companion.showScreenAnnotations(later);
        rig.clock.clock.advance(10);
        QCOMPARE(companion.screenAnnotations(), later);
        QCOMPARE(changed.count(), 3);
    }

    void clearingPublishesOnlyAChange()
    {
        CompanionRig rig;
        ExposedCompanion &companion = rig.make();
        QSignalSpy changed(&companion, &CompanionManager::screenAnnotationsChanged);
        companion.clearScreenAnnotations();
        QCOMPARE(changed.count(), 0);

        companion.showScreenAnnotations({annotation("Save")});
        companion.clearScreenAnnotations();
        QCOMPARE(changed.count(), 2);
        QVERIFY(companion.screenAnnotations().isEmpty());
        rig.clock.clock.advance(20);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(TestCompanionPointing)
#include "tst_companionpointing.moc"
