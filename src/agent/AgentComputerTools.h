#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "core/ScreenGeometry.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>

namespace olto {

class OltoAgentToolExecutor;

// The screenshot and computer tools: the model sees the screen and acts on it with the pointer,
// the wheel, pasted text and key presses. Coordinates are read off the last screenshot, in its
// pixels; the executor keeps that screenshot's display and scales, and every pointer action posts
// at the display's origin plus the scaled pixel. Input goes through `SyntheticInput`, waits through
// the shared `Scheduler`, and every outcome, failures included, is a result for the model.
namespace AgentComputerTools {

constexpr int screenshotMaxDimension = 1568;
constexpr int zoomJpegQuality = 85;
// A wheel step is one line; an amount beyond this many would keep the desktop busy for minutes.
constexpr int maxWheelSteps = 1000;

// Installs the "take_screenshot" and "computer" handlers on `executor`.
void install(OltoAgentToolExecutor &executor);

QCoro::Task<AgentToolExecutionResult> takeScreenshot(QPointer<OltoAgentToolExecutor> executor, QString toolUseID);
QCoro::Task<AgentToolExecutionResult> computer(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                               QJsonObject input);

// Where the screenshot pixel (x, y) lies on the desktop: `display`'s top-left corner plus
// (x · scaleX, y · scaleY) points, unrounded.
GlobalPoint screenPoint(double x, double y, double scaleX, double scaleY, const GlobalRect &display);
// The display pointer actions land on before any screenshot.
GlobalRect primaryDisplayFrame();

// The part of a zoom capture of `imageWidth` × `imageHeight` pixels (one per point) to send: the
// region's corner limited to the image, its size cut at the image's edges.
struct ZoomCrop {
    double left = 0, top = 0, width = 0, height = 0;
};
ZoomCrop zoomCrop(double x, double y, double width, double height, double scaleX, double scaleY,
                  double imageWidth, double imageHeight);

// The wheel button (4 up, 5 down, 6 left, 7 right) and number of steps of a scroll; an unknown
// direction scrolls down, a negative amount the other way.
struct WheelPlan {
    int button = 5;
    int steps = 0;
};
WheelPlan wheelPlan(const QString &direction, double amount);

// The typed text as the result repeats it: whole up to 60 characters, else its first 60 and "…".
QString typedPreview(const QString &text);

// Waits on the Scheduler; nothing cancels it, so an action always finishes its events (a button
// or key is never left held).
QCoro::Task<void> pause(double seconds);
// A paste of the tools: the text as the window got it (a terminal gets spaces for line breaks),
// or, when it was not sent, the tool's error text.
struct TypedText {
    QString text;
    std::optional<QString> failure;
};
// Pastes `text` into the window that holds the keyboard the way it pastes (see olto::pasteText),
// 50 ms after the clipboard is filled, the paste keys held 50 ms. Into a password entry (as the
// focused field reports itself) it is pasted as a secret: the clipboard holds what it held before.
QCoro::Task<TypedText> pasteText(QString text);
// The error of a paste with no window holding the keyboard.
QString noKeyboardOwnerText();

// The result text of a click whose button was pressed but could not be let go.
QString releaseFailedText(const QString &action);

} // namespace AgentComputerTools

} // namespace olto
