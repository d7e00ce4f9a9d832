#include "companion/CompanionManager.h"

#include "agent/OltoAgentManager.h"
#include "app/AuthManager.h"
#include "app/OltoDebugLog.h"
#include "clients/ClaudeAPI.h"
#include "companion/CompanionPrompts.h"
#include "companion/CoordLogNumbers.h"
#include "core/ConsoleLine.h"
#include "platform/MouseButtonMonitor.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenCaptureSource.h"

#include <cmath>

namespace olto {

namespace {

const QString kSayDoneSuffix = QStringLiteral("  ·  say “done” when you are");
const QString kTourFollowUpPrompt = QStringLiteral("ok, done — what's next?");

void logLine(OltoDebugLog::Category category, const QString &message)
{
    OltoDebugLog::shared().log(category, message);
}

QString stepLabel(const UserClickRequest &request)
{
    return request.waitFor == UserStepWaitMode::userSaysContinue ? request.label + kSayDoneSuffix : request.label;
}

// The display a click step is shown on: the one the model's screenshot was of, else the one under
// the pointer, else the main one (the display at the origin), else the first.
std::optional<GlobalRect> userStepScreen(const std::optional<CompanionScreenCapture> &lastCapture)
{
    ScreenCaptureSource &desktop = ScreenCaptureSource::shared();
    QList<GlobalRect> frames;
    for (const CaptureDisplay &display : desktop.displays())
        frames.append(display.frame);
    if (frames.isEmpty())
        return std::nullopt;
    if (lastCapture) {
        for (const GlobalRect &frame : std::as_const(frames)) {
            if (frame == lastCapture->displayFrame)
                return frame;
        }
    }
    const GlobalPoint pointer = desktop.pointerLocation();
    for (const GlobalRect &frame : std::as_const(frames)) {
        if (frame.contains(pointer))
            return frame;
    }
    for (const GlobalRect &frame : std::as_const(frames)) {
        if (frame.x == 0 && frame.y == 0)
            return frame;
    }
    return frames.first();
}

} // namespace

// ---- the agent's pending step

// Each value the agent publishes, in order and repeats included, reaches the step handling from
// the event loop; the value it holds now goes first.
void CompanionManager::subscribeToUserStepRequests()
{
    m_agentClickRequestCancellable.cancel();
    OltoAgentManager *agent = oltoAgentManager();
    QPointer<CompanionManager> self(this);
    const auto deliver = [self](std::optional<UserClickRequest> request) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self, [self, request] {
            if (self && self->m_agentClickRequestCancellable.isActive())
                self->handleUserStepRequest(request);
        }, Qt::QueuedConnection);
    };
    m_agentClickRequestCancellable.add(connect(agent, &OltoAgentManager::pendingUserClickRequestPublished, this,
                                               [agent, deliver] { deliver(agent->pendingUserClickRequest()); }));
    deliver(agent->pendingUserClickRequest());
}

void CompanionManager::subscribeToCommandConfirmations()
{
    m_agentConfirmationCancellable.cancel();
    OltoAgentManager *agent = oltoAgentManager();
    m_agentConfirmationCancellable.add(connect(agent, &OltoAgentManager::pendingConfirmationRequestChanged, this,
                                               [this, agent] {
                                                   handleCommandConfirmationRequest(
                                                       agent->pendingConfirmationRequest().has_value());
                                               }));
}

void CompanionManager::handleCommandConfirmationRequest(bool isWaiting)
{
    // Reading a command before allowing it is not being stuck, however long it takes.
    if (isWaiting) {
        m_voiceStateWatchdogTask.cancel();
        logLine(OltoDebugLog::Category::info, QStringLiteral("watchdog paused (waiting for command confirmation)"));
        return;
    }
    // Answered: the request goes on, watched afresh. A request already cancelled is left alone:
    // whatever cancelled it owns the watchdog now.
    if (m_currentResponseTask.isRunning())
        startVoiceStateWatchdog();
}

void CompanionManager::handleUserStepRequest(const std::optional<UserClickRequest> &request)
{
    if (!request) {
        removeClickMonitor(m_agentClickEventMonitor, m_isAgentClickMonitorActive);
        clearDetectedElement();
        clearScreenAnnotations();
        if (m_voiceState == CompanionVoiceState::AwaitingUserStep) {
            setVoiceState(CompanionVoiceState::Processing);
            startVoiceStateWatchdog();
        }
        return;
    }

    // While the user acts nothing is stuck, so the watchdog waits until the step ends.
    m_voiceStateWatchdogTask.cancel();
    logLine(OltoDebugLog::Category::info, QStringLiteral("watchdog paused (waiting for user click)"));

    // The model's pixels are those of the screenshot it last saw.
    double scaleX = 1;
    double scaleY = 1;
    if (m_lastCursorScreenCapture) {
        scaleX = double(m_lastCursorScreenCapture->displayWidthInPoints)
                 / double(m_lastCursorScreenCapture->screenshotWidthInPixels);
        scaleY = double(m_lastCursorScreenCapture->displayHeightInPoints)
                 / double(m_lastCursorScreenCapture->screenshotHeightInPixels);
    }

    if (request->toX && request->toY && m_lastCursorScreenCapture) {
        if (!m_isOverlayVisible)
            showOverlaysOnAllScreens();
        setVoiceState(CompanionVoiceState::AwaitingUserStep);
        const GlobalRect display = m_lastCursorScreenCapture->displayFrame;
        const LocalPoint source{request->x * scaleX, request->y * scaleY};
        const LocalPoint destination{*request->toX * scaleX, *request->toY * scaleY};
        const double radius = dragMarkDiameter / 2;
        ScreenAnnotation oval;
        oval.id = QUuid::createUuid();
        oval.kind = ScreenAnnotation::Oval{LocalRect{source.x - radius, source.y - radius, dragMarkDiameter, dragMarkDiameter}};
        oval.displayFrame = display;
        ScreenAnnotation arrow;
        arrow.id = QUuid::createUuid();
        arrow.kind = ScreenAnnotation::Arrow{source, destination};
        arrow.label = stepLabel(*request);
        arrow.displayFrame = display;
        using CoordLogNumbers::wholeNumber;
        logLine(OltoDebugLog::Category::coord,
                QStringLiteral("DRAG mark source(") + wholeNumber(request->x) + QLatin1Char(',') + wholeNumber(request->y)
                    + QStringLiteral(") → dest(") + wholeNumber(*request->toX) + QLatin1Char(',')
                    + wholeNumber(*request->toY) + QLatin1Char(')'));
        // The marks are the step: they stay until it ends, however long the user takes.
        showScreenAnnotations({oval, arrow}, false);
        clearDetectedElement();
        installAgentClickMonitor();
        return;
    }

    // A click, or a drag without the screenshot its numbers belong to: shown at its start.
    const std::optional<GlobalRect> screen = userStepScreen(m_lastCursorScreenCapture);
    if (!screen)
        return;
    const GlobalPoint global{screen->minX() + request->x * scaleX, screen->minY() + screen->height - request->y * scaleY};
    using CoordLogNumbers::roundedNumber;
    using CoordLogNumbers::scaleFactor;
    logLine(OltoDebugLog::Category::coord,
            QStringLiteral("request_user_step \"") + request->label + QStringLiteral("\": model(")
                + roundedNumber(request->x) + QLatin1Char(',') + roundedNumber(request->y) + QStringLiteral(") ×(")
                + scaleFactor(scaleX) + QLatin1Char(',') + scaleFactor(scaleY) + QStringLiteral(") → global(")
                + roundedNumber(global.x) + QLatin1Char(',') + roundedNumber(global.y) + QStringLiteral(") on ")
                + roundedNumber(screen->width) + QStringLiteral("×") + roundedNumber(screen->height)
                + QStringLiteral(" @origin(") + roundedNumber(screen->minX()) + QLatin1Char(',')
                + roundedNumber(screen->minY()) + QLatin1Char(')'));
    if (!m_isOverlayVisible)
        showOverlaysOnAllScreens();
    setVoiceState(CompanionVoiceState::AwaitingUserStep);
    publishPointingStep(PointingStep{QPointF(global.x, global.y),
                                     QRectF(screen->x, screen->y, screen->width, screen->height), stepLabel(*request)});
    installAgentClickMonitor();
}

bool CompanionManager::isUserStepWaiting() const
{
    return m_oltoAgentManager && m_oltoAgentManager->hasPendingUserClickRequest();
}

bool CompanionManager::isUserStepWaitingAtTarget() const
{
    return isUserStepWaiting() && m_detectedElementScreenLocation.has_value();
}

// ---- click monitors

void CompanionManager::installAgentClickMonitor()
{
    if (m_isAgentClickMonitorActive || !m_oltoAgentManager)
        return;
    const std::optional<UserClickRequest> &request = m_oltoAgentManager->pendingUserClickRequest();
    if (!request || request->waitFor == UserStepWaitMode::userSaysContinue || !m_detectedElementScreenLocation)
        return;
    // The target stays where the step was shown for as long as this monitor lives.
    const GlobalPoint target{m_detectedElementScreenLocation->x(), m_detectedElementScreenLocation->y()};
    m_isAgentClickMonitorActive = true;
    QPointer<CompanionManager> self(this);
    std::unique_ptr<MouseButtonMonitor> monitor = MouseButtonMonitor::installLeftMouseDownMonitor([self, target] {
        if (self)
            self->handleAgentStepClick(target);
    });
    if (!monitor)
        return; // only the user's words can end the step now
    monitor->setParent(this);
    m_agentClickEventMonitor = monitor.release();
}

void CompanionManager::handleAgentStepClick(GlobalPoint target)
{
    const GlobalPoint pointer = ScreenCaptureSource::shared().pointerLocation();
    const double distance = std::hypot(pointer.x - target.x, pointer.y - target.y);
    if (!(distance <= maxUserStepClickDistance)) {
        logLine(OltoDebugLog::Category::info, QStringLiteral("ignored click ") + CoordLogNumbers::wholeNumber(distance)
                                                  + QStringLiteral("pt from target — step stays pending"));
        return;
    }
    logLine(OltoDebugLog::Category::info, QStringLiteral("user clicked → resume"));
    removeClickMonitor(m_agentClickEventMonitor, m_isAgentClickMonitorActive);
    startVoiceStateWatchdog();
    // Owned by nothing: the click has been taken, so the agent resumes whatever happens meanwhile.
    launch<void>(CancelToken::none(), [agent = QPointer(oltoAgentManager())](CancelToken) -> QCoro::Task<void> {
        try {
            co_await Scheduler::shared().sleep(userStepResumeDelaySeconds);
        } catch (...) {
        }
        if (agent)
            agent->resumeUserStepAfterClick();
    });
}

void CompanionManager::installTourClickMonitor()
{
    if (m_isTourClickMonitorActive)
        return;
    m_isTourClickMonitorActive = true;
    QPointer<CompanionManager> self(this);
    std::unique_ptr<MouseButtonMonitor> monitor = MouseButtonMonitor::installLeftMouseDownMonitor([self] {
        if (!self)
            return;
        self->removeClickMonitor(self->m_tourClickEventMonitor, self->m_isTourClickMonitorActive);
        // A chord press while it runs does not stop it; only the companion's stop or end does.
        launch<void>(self->m_tourFollowUpToken, [self](CancelToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->continueTourAfterStep(token);
        });
    });
    if (!monitor)
        return;
    monitor->setParent(this);
    m_tourClickEventMonitor = monitor.release();
}

// ---- the pointing tour

QCoro::Task<void> CompanionManager::continueTourAfterStep(CancelToken token)
{
    QPointer<CompanionManager> self(this);
    // The click first takes effect on screen.
    try {
        co_await Scheduler::shared().sleep(tourFollowUpDelaySeconds, token);
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    std::optional<QString> accessToken;
    if (m_authManager) {
        try {
            accessToken = co_await m_authManager->currentAccessToken();
        } catch (...) {
        }
        if (!self || token.isCancelled())
            co_return;
    }

    QList<CompanionScreenCapture> captures;
    try {
        captures = co_await ScreenCapture::captureAllScreens(false, tourScreenshotMaxDimension);
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    if (captures.isEmpty()) {
        clearDetectedElement();
        co_return;
    }

    QList<ClaudeImage> images;
    for (const CompanionScreenCapture &capture : std::as_const(captures))
        images.append(ClaudeImage{capture.imageData, CompanionPrompts::imageCaption(capture)});
    QString reply;
    bool didFail = false;
    try {
        const ImageStreamingResult result = co_await claudeAPI()->analyzeImageStreaming(
            images, CompanionPrompts::companionSystemPrompt(), m_conversationHistory, kTourFollowUpPrompt, accessToken,
            {}, token);
        reply = result.text;
    } catch (...) {
        didFail = true;
    }
    if (!self || token.isCancelled())
        co_return;
    if (didFail) {
        clearDetectedElement();
        co_return;
    }
    co_await presentTourReply(reply, captures, token);
}

} // namespace olto
