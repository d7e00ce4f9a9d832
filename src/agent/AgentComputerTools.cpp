#include "agent/AgentComputerTools.h"

#include "agent/AgentKeyNames.h"
#include "agent/AgentToolInput.h"
#include "agent/OltoAgentToolExecutor.h"
#include "app/TextGraphemes.h"
#include "core/OltoError.h"
#include "core/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "platform/SyntheticInput.h"
#include "voice/FocusedTextField.h"
#include "voice/TextPaste.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace olto::AgentComputerTools {

namespace {

constexpr int leftButton = 1;
constexpr int rightButton = 3;
// How long the focused field has to say whether it is a password entry; past that, it is taken
// as an ordinary field, as the lookup itself would answer.
constexpr double maxFieldLookupSeconds = 1.5;

AgentToolExecutionResult result(const QString &toolUseID, const QString &text, bool isError = false)
{
    return AgentToolExecutionResult{toolUseID, text, std::nullopt, isError};
}

QString pointText(double x, double y)
{
    return QStringLiteral(" at (") + AgentToolInput::truncatedText(x) + QStringLiteral(", ")
        + AgentToolInput::truncatedText(y) + QLatin1Char(')');
}


// Where pointer actions land now: the last screenshot's display, or the primary one before any.
GlobalPoint mappedPoint(const OltoAgentToolExecutor &executor, double x, double y)
{
    const GlobalRect display = executor.capturedDisplayFrame().value_or(primaryDisplayFrame());
    return screenPoint(x, y, executor.lastScreenshotScaleX(), executor.lastScreenshotScaleY(), display);
}

double clampedIndex(double value, double last)
{
    if (std::isnan(value))
        return 0;
    return std::max(std::min(value, last), 0.0);
}

int truncatedInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double whole = std::trunc(value);
    if (whole >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (whole <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(whole);
}

QCoro::Task<AgentToolExecutionResult> zoom(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                           QJsonObject input)
{
    const auto x = AgentToolInput::number(input, u"x");
    const auto y = AgentToolInput::number(input, u"y");
    const auto width = AgentToolInput::number(input, u"width");
    const auto height = AgentToolInput::number(input, u"height");
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0))
        co_return result(toolUseID, QStringLiteral("zoom requires x, y, width, height."), true);

    QList<CompanionScreenCapture> captures;
    std::exception_ptr failure;
    try {
        captures = co_await ScreenCapture::captureAllScreens(true, 768);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString couldNotCapture = QStringLiteral("Could not capture screen for zoom.");
    if (failure)
        co_return result(toolUseID, QStringLiteral("Zoom failed: ") + describeException(failure), true);
    if (!executor)
        co_return result(toolUseID, couldNotCapture, true);
    if (captures.isEmpty())
        co_return result(toolUseID, couldNotCapture, true);

    // The display the model's coordinates were read off, or the first when it is gone.
    const GlobalRect display = executor->capturedDisplayFrame().value_or(primaryDisplayFrame());
    const CompanionScreenCapture *capture = &captures.first();
    for (const CompanionScreenCapture &candidate : std::as_const(captures)) {
        if (candidate.displayFrame == display) {
            capture = &candidate;
            break;
        }
    }
    const QImage image = QImage::fromData(capture->imageData, "JPEG");
    if (image.isNull())
        co_return result(toolUseID, couldNotCapture, true);

    const ZoomCrop crop = zoomCrop(*x, *y, *width, *height, executor->lastScreenshotScaleX(),
                                   executor->lastScreenshotScaleY(), double(capture->screenshotWidthInPixels),
                                   double(capture->screenshotHeightInPixels));
    const QRect pixels = QRectF(crop.left, crop.top, crop.width, crop.height).toAlignedRect() & image.rect();
    if (pixels.isEmpty())
        co_return result(toolUseID, QStringLiteral("Failed to crop region."), true);
    const QImage cropped = image.copy(pixels);
    if (cropped.isNull())
        co_return result(toolUseID, QStringLiteral("Failed to crop region."), true);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!cropped.save(&buffer, "JPEG", zoomJpegQuality) || jpeg.isEmpty())
        co_return result(toolUseID, QStringLiteral("Failed to encode zoomed region."), true);

    using AgentToolInput::truncatedText;
    AgentToolExecutionResult zoomed = result(
        toolUseID, QStringLiteral("Zoomed region (") + truncatedText(crop.left) + QLatin1Char(',')
            + truncatedText(crop.top) + QStringLiteral(") ") + truncatedText(crop.width) + QStringLiteral("×")
            + truncatedText(crop.height) + QStringLiteral(" px. Click coordinates are still in full-screen space."));
    zoomed.screenshotImageData = jpeg;
    co_return zoomed;
}

QCoro::Task<AgentToolExecutionResult> click(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                            QJsonObject input, int button, QString label)
{
    const QString lowerLabel = label.toLower();
    const auto x = AgentToolInput::number(input, u"x");
    const auto y = AgentToolInput::number(input, u"y");
    if (!x || !y)
        co_return result(toolUseID, QStringLiteral("Missing 'x' or 'y' coordinate for ") + lowerLabel + QLatin1Char('.'),
                         true);
    if (!executor || !SyntheticInput::shared().movePointer(mappedPoint(*executor, *x, *y))
        || !SyntheticInput::shared().sendButton(button, true))
        co_return result(toolUseID, QStringLiteral("Failed to create CGEvent for ") + lowerLabel + QLatin1Char('.'),
                         true);
    co_await pause(0.05);
    if (!SyntheticInput::shared().sendButton(button, false))
        co_return result(toolUseID, releaseFailedText(lowerLabel), true);
    co_return result(toolUseID, label + pointText(*x, *y));
}

QCoro::Task<AgentToolExecutionResult> doubleClick(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                                  QJsonObject input)
{
    const auto x = AgentToolInput::number(input, u"x");
    const auto y = AgentToolInput::number(input, u"y");
    if (!x || !y)
        co_return result(toolUseID, QStringLiteral("Missing 'x' or 'y' coordinate for double click."), true);
    if (!executor || !SyntheticInput::shared().movePointer(mappedPoint(*executor, *x, *y)))
        co_return result(toolUseID, QStringLiteral("Failed to create CGEvent for double click."), true);
    for (int n = 1; n <= 2; ++n) {
        // A click whose press could not be sent is skipped; one whose release failed ends the action.
        const bool isPressed = SyntheticInput::shared().sendButton(leftButton, true);
        if (isPressed) {
            co_await pause(0.03);
            if (!SyntheticInput::shared().sendButton(leftButton, false))
                co_return result(toolUseID, releaseFailedText(QStringLiteral("double click")), true);
        }
        if (n == 1)
            co_await pause(0.06);
    }
    co_return result(toolUseID, QStringLiteral("Double click") + pointText(*x, *y));
}

QCoro::Task<AgentToolExecutionResult> moveMouse(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                                QJsonObject input)
{
    const auto x = AgentToolInput::number(input, u"x");
    const auto y = AgentToolInput::number(input, u"y");
    if (!x || !y)
        co_return result(toolUseID, QStringLiteral("Missing 'x' or 'y' for move_mouse."), true);
    if (!executor || !SyntheticInput::shared().movePointer(mappedPoint(*executor, *x, *y)))
        co_return result(toolUseID, QStringLiteral("Failed to create CGEvent for mouse move."), true);
    co_await pause(0.2);
    co_return result(toolUseID, QStringLiteral("Mouse moved to") + pointText(*x, *y).mid(3));
}

QCoro::Task<AgentToolExecutionResult> scroll(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                             QJsonObject input)
{
    const auto x = AgentToolInput::number(input, u"x");
    const auto y = AgentToolInput::number(input, u"y");
    if (!x || !y)
        co_return result(toolUseID, QStringLiteral("Missing 'x' or 'y' for scroll."), true);
    const QString direction = AgentToolInput::text(input, u"scroll_direction").value_or(QStringLiteral("down"));
    const double amount = AgentToolInput::number(input, u"scroll_amount").value_or(3);
    const WheelPlan plan = wheelPlan(direction, amount);
    // X gives wheel events to the window under the pointer, so the pointer goes there first.
    if (!executor || !SyntheticInput::shared().movePointer(mappedPoint(*executor, *x, *y))
        || !SyntheticInput::shared().sendWheelSteps(plan.button, plan.steps))
        co_return result(toolUseID, QStringLiteral("Failed to create CGEvent for scroll."), true);
    co_await pause(0.15);
    co_return result(toolUseID, QStringLiteral("Scrolled ") + direction + QLatin1Char(' ')
                                    + AgentToolInput::truncatedText(amount) + QStringLiteral(" lines")
                                    + pointText(*x, *y));
}

QCoro::Task<AgentToolExecutionResult> type(QString toolUseID, QJsonObject input)
{
    const auto text = AgentToolInput::text(input, u"text");
    if (!text)
        co_return result(toolUseID, QStringLiteral("Missing 'text' parameter."), true);
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<TypedText> pasting = pasteText(*text);
    const TypedText typed = co_await std::move(pasting);
    if (typed.failure)
        co_return result(toolUseID, *typed.failure, true);
    co_await pause(0.1);
    // What the window got, which the model reads to know what is on the screen now.
    co_return result(toolUseID, QStringLiteral("Typed: \"") + typedPreview(typed.text) + QLatin1Char('"'));
}

QCoro::Task<AgentToolExecutionResult> key(QString toolUseID, QJsonObject input)
{
    const auto keyText = AgentToolInput::nonEmptyText(input, u"key");
    if (!keyText)
        co_return result(toolUseID, AgentKeyNames::missingKeyText(), true);
    const AgentKeyNames::ParsedKey parsed = AgentKeyNames::parse(*keyText);
    if (!parsed.keycode)
        co_return result(toolUseID, AgentKeyNames::unknownKeyText(parsed.keyName, *keyText), true);
    if (!SyntheticInput::shared().sendKey(*parsed.keycode, parsed.modifiers, true))
        co_return result(toolUseID, AgentKeyNames::failedKeyText(*keyText), true);
    co_await pause(0.03);
    if (!SyntheticInput::shared().sendKey(*parsed.keycode, parsed.modifiers, false))
        co_return result(toolUseID, QStringLiteral("Failed to release key '") + *keyText + QStringLiteral("'."), true);
    co_return result(toolUseID, AgentKeyNames::pressedText(*keyText));
}

} // namespace

GlobalPoint screenPoint(double x, double y, double scaleX, double scaleY, const GlobalRect &display)
{
    return ScreenGeometry::globalFromLocal(LocalPoint{x * scaleX, y * scaleY}, display);
}

GlobalRect primaryDisplayFrame()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    return ScreenGeometry::displayFrameFromQt(primary->geometry(), primary->geometry());
}

ZoomCrop zoomCrop(double x, double y, double width, double height, double scaleX, double scaleY, double imageWidth,
                  double imageHeight)
{
    ZoomCrop crop;
    crop.left = clampedIndex(x * scaleX, imageWidth - 1);
    crop.top = clampedIndex(y * scaleY, imageHeight - 1);
    crop.width = std::min(imageWidth - crop.left, width * scaleX);
    crop.height = std::min(imageHeight - crop.top, height * scaleY);
    return crop;
}

WheelPlan wheelPlan(const QString &direction, double amount)
{
    // 64 bits: the smallest 32-bit amount has no 32-bit negation.
    const qint64 delta = truncatedInt32(amount);
    // Positive deltas scroll up (vertical) or left (horizontal), as the deltas of the wheels read.
    int positiveButton = 4, negativeButton = 5;
    qint64 signedDelta = -delta;
    if (direction == QLatin1String("up")) {
        signedDelta = delta;
    } else if (direction == QLatin1String("left")) {
        positiveButton = 6;
        negativeButton = 7;
        signedDelta = delta;
    } else if (direction == QLatin1String("right")) {
        positiveButton = 6;
        negativeButton = 7;
    }
    WheelPlan plan;
    plan.button = signedDelta >= 0 ? positiveButton : negativeButton;
    const qint64 steps = std::abs(signedDelta);
    plan.steps = int(std::min<qint64>(steps, maxWheelSteps));
    return plan;
}

QString typedPreview(const QString &text)
{
    return TextGraphemes::truncated(text, 60);
}

QCoro::Task<void> pause(double seconds)
{
    try {
        co_await Scheduler::shared().sleep(seconds);
    } catch (...) {
    }
}

QCoro::Task<TypedText> pasteText(QString text)
{
    PasteOptions options;
    options.keyHoldSeconds = 0.05;
    options.clipboardSettleSeconds = 0.05;
    // Into a password entry the text is a secret, pasted the way a dictated one is: the clipboard
    // holds it only while the field fetches it, then what it held before.
    QCoro::Task<FocusedFieldReading> looking = readFocusedField(false, maxFieldLookupSeconds, CancelToken::none());
    const FocusedFieldReading focused = co_await std::move(looking);
    options.isSecret = focused.field.isPasswordField;
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<PasteResult> pasting = olto::pasteText(std::move(text), options);
    const PasteResult pasted = co_await std::move(pasting);
    switch (pasted.outcome) {
    case PasteOutcome::sent:
        co_return TypedText{pasted.text, std::nullopt};
    case PasteOutcome::noKeyboardOwner:
        co_return TypedText{pasted.text, noKeyboardOwnerText()};
    case PasteOutcome::failed:
    // Only a paste with a target can end in these; this one has none.
    case PasteOutcome::fieldChanged:
    case PasteOutcome::fieldUnconfirmed:
    case PasteOutcome::notInserted:
        break;
    }
    co_return TypedText{pasted.text, QStringLiteral("Failed to create paste event.")};
}

QString noKeyboardOwnerText()
{
    return QStringLiteral("No window has the keyboard focus, so nothing was typed; the text is on the clipboard. "
                          "Click into the field first.");
}

QString releaseFailedText(const QString &action)
{
    return QStringLiteral("Failed to release the mouse button after ") + action + QLatin1Char('.');
}

QCoro::Task<AgentToolExecutionResult> takeScreenshot(QPointer<OltoAgentToolExecutor> executor, QString toolUseID)
{
    QList<CompanionScreenCapture> captures;
    std::exception_ptr failure;
    try {
        captures = co_await ScreenCapture::captureAllScreens(false, screenshotMaxDimension);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return result(toolUseID, QStringLiteral("Screenshot failed: ") + describeException(failure), true);
    if (captures.isEmpty())
        co_return result(toolUseID, QStringLiteral("No screens available to capture."), true);

    const CompanionScreenCapture &capture = captures.first();
    if (executor && capture.screenshotWidthInPixels > 0 && capture.screenshotHeightInPixels > 0) {
        executor->setCapturedDisplay(capture.displayFrame,
                                     double(capture.displayWidthInPoints) / double(capture.screenshotWidthInPixels),
                                     double(capture.displayHeightInPoints) / double(capture.screenshotHeightInPixels));
    }
    AgentToolExecutionResult shot = result(
        toolUseID, QStringLiteral("Screenshot captured. Dimensions: ") + QString::number(capture.screenshotWidthInPixels)
                       + QStringLiteral("×") + QString::number(capture.screenshotHeightInPixels)
                       + QStringLiteral(" px. Read x,y coordinates straight off this image (its pixel space) for all "
                                        "click/scroll actions and for request_user_step."));
    shot.screenshotImageData = capture.imageData;
    co_return shot;
}

QCoro::Task<AgentToolExecutionResult> computer(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                               QJsonObject input)
{
    const auto action = AgentToolInput::text(input, u"action");
    if (!action)
        co_return result(toolUseID, QStringLiteral("Missing 'action' parameter."), true);
    if (*action == QLatin1String("screenshot"))
        co_return co_await takeScreenshot(executor, toolUseID);
    if (*action == QLatin1String("zoom"))
        co_return co_await zoom(executor, toolUseID, input);
    if (*action == QLatin1String("left_click"))
        co_return co_await click(executor, toolUseID, input, leftButton, QStringLiteral("Left click"));
    if (*action == QLatin1String("right_click"))
        co_return co_await click(executor, toolUseID, input, rightButton, QStringLiteral("Right click"));
    if (*action == QLatin1String("double_click"))
        co_return co_await doubleClick(executor, toolUseID, input);
    if (*action == QLatin1String("move_mouse"))
        co_return co_await moveMouse(executor, toolUseID, input);
    if (*action == QLatin1String("scroll"))
        co_return co_await scroll(executor, toolUseID, input);
    if (*action == QLatin1String("type"))
        co_return co_await type(toolUseID, input);
    if (*action == QLatin1String("key"))
        co_return co_await key(toolUseID, input);
    co_return result(toolUseID, QStringLiteral("Unknown computer action: '") + *action
                                    + QStringLiteral("'. Valid actions: screenshot, left_click, right_click, "
                                                     "double_click, move_mouse, scroll, type, key."),
                     true);
}

void install(OltoAgentToolExecutor &executor)
{
    QPointer<OltoAgentToolExecutor> guarded(&executor);
    executor.setHandler(QStringLiteral("take_screenshot"), [guarded](AgentParsedToolCall call, CancelToken) {
        return takeScreenshot(guarded, call.toolUseID);
    });
    executor.setHandler(QStringLiteral("computer"), [guarded](AgentParsedToolCall call, CancelToken) {
        return computer(guarded, call.toolUseID, call.inputJSON);
    });
}

} // namespace olto::AgentComputerTools
