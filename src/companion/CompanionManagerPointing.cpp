#include "companion/CompanionManager.h"

#include "app/OltoDebugLog.h"
#include "companion/CoordLogNumbers.h"

#include <algorithm>
#include <cmath>

namespace olto {

namespace {

// The screenshot a tag's numbers were read from: the one its ":screenN" names, else the one under
// the mouse. None means the tag cannot be placed.
const CompanionScreenCapture *selectCapture(std::optional<qint64> screenNumber,
                                            const QList<CompanionScreenCapture> &captures)
{
    if (screenNumber && *screenNumber >= 1 && *screenNumber <= captures.size())
        return &captures[*screenNumber - 1];
    for (const CompanionScreenCapture &capture : captures) {
        if (capture.isCursorScreen)
            return &capture;
    }
    return nullptr;
}

using CoordLogNumbers::scaleFactor;
using CoordLogNumbers::wholeNumber;

QString quoted(const std::optional<QString> &label)
{
    return QLatin1Char('"') + label.value_or(QString()) + QLatin1Char('"');
}

QString onScreen(const CompanionScreenCapture &capture)
{
    return QStringLiteral(" on screen ") + QString::number(capture.displayWidthInPoints) + QStringLiteral("×")
           + QString::number(capture.displayHeightInPoints);
}

} // namespace

// ---- pointing steps

QList<PointingStep> CompanionManager::buildPointingSteps(const QList<RawPointingTag> &tags,
                                                         const QList<CompanionScreenCapture> &captures)
{
    QList<PointingStep> steps;
    for (const RawPointingTag &tag : tags) {
        if (!tag.coordinate)
            continue;
        const CompanionScreenCapture *capture = selectCapture(tag.screenNumber, captures);
        if (!capture)
            continue;
        const double pixelWidth = double(capture->screenshotWidthInPixels);
        const double pixelHeight = double(capture->screenshotHeightInPixels);
        const double x = std::min(std::max(tag.coordinate->x, 0.0), pixelWidth);
        const double y = std::min(std::max(tag.coordinate->y, 0.0), pixelHeight);
        const double pointsWidth = double(capture->displayWidthInPoints);
        const double pointsHeight = double(capture->displayHeightInPoints);
        const GlobalRect &frame = capture->displayFrame;
        // The image's top row is the display's top edge, which is the frame's maxY in y-up points.
        const QPointF location(frame.x + x * (pointsWidth / pixelWidth),
                               frame.y + pointsHeight - y * (pointsHeight / pixelHeight));
        steps.append(PointingStep{location, QRectF(frame.x, frame.y, frame.width, frame.height), tag.elementLabel});
    }
    if (steps.size() >= 2) {
        const QString count = QString::number(steps.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const std::optional<QString> &label = steps[i].bubbleLabel;
            steps[i].bubbleLabel = QString::number(i + 1) + QStringLiteral(" of ") + count
                                   + (label ? QStringLiteral(": ") + *label : QString());
        }
    }
    return steps;
}

void CompanionManager::startPointingSteps(const QList<PointingStep> &steps)
{
    if (steps.isEmpty())
        return;
    // A tour's next steps come after a click, with no press to bring back overlays that faded
    // meanwhile: without them the steps would be published but never drawn.
    if (!m_isPindleCursorEnabled && !m_isOverlayVisible)
        showOverlaysOnAllScreens();
    m_pendingPointingStepQueue = steps.mid(1);
    publishPointingStep(steps.first());
    installTourClickMonitor();
}

void CompanionManager::advancePointingStepQueue()
{
    if (m_pendingPointingStepQueue.isEmpty()) {
        clearDetectedElement();
        return;
    }
    publishPointingStep(m_pendingPointingStepQueue.takeFirst());
}

// The cursor view starts flying when the location changes and reads the text and the frame at
// that moment, so the location goes last.
void CompanionManager::publishPointingStep(const PointingStep &step)
{
    m_detectedElementBubbleText = step.bubbleLabel;
    emit detectedElementBubbleTextChanged();
    m_detectedElementDisplayFrame = step.displayFrame;
    emit detectedElementDisplayFrameChanged();
    setDetectedElementScreenLocation(step.screenLocation);
}

void CompanionManager::clearDetectedElement()
{
    setDetectedElementScreenLocation(std::nullopt);
    m_detectedElementDisplayFrame.reset();
    emit detectedElementDisplayFrameChanged();
    m_detectedElementBubbleText.reset();
    emit detectedElementBubbleTextChanged();
    m_pendingPointingStepQueue.clear();
    removeClickMonitor(m_tourClickEventMonitor, m_isTourClickMonitorActive);
}

// ---- screen annotations

std::optional<CompanionScreenCapture> CompanionManager::captureForAnnotationTag(
    const RawAnnotationTag &tag, const QList<CompanionScreenCapture> &captures)
{
    const CompanionScreenCapture *capture = selectCapture(tag.screenNumber, captures);
    if (!capture)
        return std::nullopt;
    return *capture;
}

QList<ScreenAnnotation> CompanionManager::mapAnnotationTagsToScreens(const QList<RawAnnotationTag> &tags,
                                                                     const QList<CompanionScreenCapture> &captures)
{
    QList<ScreenAnnotation> annotations;
    for (const RawAnnotationTag &tag : tags) {
        const CompanionScreenCapture *capture = selectCapture(tag.screenNumber, captures);
        if (!capture)
            continue;
        const double sx = double(capture->displayWidthInPoints) / double(capture->screenshotWidthInPixels);
        const double sy = double(capture->displayHeightInPoints) / double(capture->screenshotHeightInPixels);
        ScreenAnnotation::Kind kind;
        QString line;
        if (const auto *box = std::get_if<RawAnnotationTag::Box>(&tag.kind)) {
            const LocalRect rect{box->x * sx, box->y * sy, box->width * sx, box->height * sy};
            kind = ScreenAnnotation::Box{rect};
            line = QStringLiteral("BOX ") + quoted(tag.label) + QStringLiteral(": model(") + wholeNumber(box->x)
                   + QLatin1Char(',') + wholeNumber(box->y) + QLatin1Char(' ') + wholeNumber(box->width)
                   + QStringLiteral("×") + wholeNumber(box->height) + QStringLiteral(") ×(") + scaleFactor(sx)
                   + QLatin1Char(',') + scaleFactor(sy) + QStringLiteral(") → local(") + wholeNumber(rect.x)
                   + QLatin1Char(',') + wholeNumber(rect.y) + QLatin1Char(' ') + wholeNumber(rect.width)
                   + QStringLiteral("×") + wholeNumber(rect.height) + QLatin1Char(')') + onScreen(*capture);
        } else if (const auto *oval = std::get_if<RawAnnotationTag::Oval>(&tag.kind)) {
            // A circle stays a circle: both axes take the horizontal factor.
            const double centerX = oval->centerX * sx;
            const double centerY = oval->centerY * sy;
            const double radius = oval->radius * sx;
            kind = ScreenAnnotation::Oval{LocalRect{centerX - radius, centerY - radius, radius * 2, radius * 2}};
            line = QStringLiteral("OVAL ") + quoted(tag.label) + QStringLiteral(": model center(")
                   + wholeNumber(oval->centerX) + QLatin1Char(',') + wholeNumber(oval->centerY) + QStringLiteral(") r=")
                   + wholeNumber(oval->radius) + QStringLiteral(" ×") + scaleFactor(sx)
                   + QStringLiteral(" → local center(") + wholeNumber(centerX) + QLatin1Char(',') + wholeNumber(centerY)
                   + QStringLiteral(") r=") + wholeNumber(radius) + onScreen(*capture);
        } else if (const auto *arrow = std::get_if<RawAnnotationTag::Arrow>(&tag.kind)) {
            ScreenAnnotation::Arrow mapped;
            mapped.end = LocalPoint{arrow->endX * sx, arrow->endY * sy};
            if (arrow->startX && arrow->startY)
                mapped.start = LocalPoint{*arrow->startX * sx, *arrow->startY * sy};
            kind = mapped;
            line = QStringLiteral("ARROW ") + quoted(tag.label) + QStringLiteral(": ");
            if (mapped.start)
                line += QStringLiteral("from(") + wholeNumber(mapped.start->x) + QLatin1Char(',')
                        + wholeNumber(mapped.start->y) + QStringLiteral(") ");
            line += QStringLiteral("→ end(") + wholeNumber(mapped.end.x) + QLatin1Char(',') + wholeNumber(mapped.end.y)
                    + QLatin1Char(')') + onScreen(*capture);
        } else if (const auto *path = std::get_if<RawAnnotationTag::Path>(&tag.kind)) {
            ScreenAnnotation::Path mapped;
            mapped.points.reserve(path->points.size());
            for (const PixelPoint &point : path->points)
                mapped.points.append(LocalPoint{point.x * sx, point.y * sy});
            kind = mapped;
            line = QStringLiteral("PATH ") + quoted(tag.label) + QStringLiteral(": ")
                   + QString::number(path->points.size()) + QStringLiteral(" pts ×(") + scaleFactor(sx)
                   + QLatin1Char(',') + scaleFactor(sy) + QLatin1Char(')');
        }
        annotations.append(ScreenAnnotation{QUuid::createUuid(), kind, tag.label, capture->displayFrame});
        OltoDebugLog::shared().log(OltoDebugLog::Category::coord, line);
    }
    return annotations;
}

void CompanionManager::showScreenAnnotations(const QList<ScreenAnnotation> &annotations, bool clearsItself)
{
    m_annotationsClearTask.cancel();
    m_screenAnnotations = annotations;
    emit screenAnnotationsChanged();
    if (annotations.isEmpty() || !clearsItself)
        return;
    QPointer<CompanionManager> self(this);
    m_annotationsClearTask.start([self](CancelToken token) -> QCoro::Task<void> {
        co_await Scheduler::shared().sleep(screenAnnotationsLifetimeSeconds, token);
        // Tested after the sleep: a cancelled clear never removes a newer list.
        if (!self || token.isCancelled())
            co_return;
        self->m_screenAnnotations.clear();
        emit self->screenAnnotationsChanged();
    });
}

void CompanionManager::clearScreenAnnotations()
{
    m_annotationsClearTask.cancel();
    if (m_screenAnnotations.isEmpty())
        return;
    m_screenAnnotations.clear();
    emit screenAnnotationsChanged();
}

} // namespace olto
