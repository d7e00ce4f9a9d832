#include "companion/OltoRegionFocusController.h"

#include "app/OltoCursorColor.h"
#include "companion/CompanionManager.h"
#include "companion/OltoOptionHoldMonitor.h"
#include "core/Scheduler.h"
#include "overlay/OltoActionToastPresenter.h"
#include "overlay/OltoLassoPanel.h"
#include "overlay/OltoLassoView.h"
#include "platform/ModifierMonitor.h"
#include "platform/ScreenCapture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace olto {

OltoRegionFocusController::OltoRegionFocusController(CompanionManager *companionManager, QObject *parent)
    : OltoRegionFocusController(companionManager, {}, parent)
{
}

OltoRegionFocusController::OltoRegionFocusController(CompanionManager *companionManager,
                                                     RegionFocusEnvironment environment, QObject *parent)
    : QObject(parent), m_companionManager(companionManager), m_environment(std::move(environment))
{
    if (!m_environment.pointerLocation)
        m_environment.pointerLocation = [] { return QCursor::pos(); };
    if (!m_environment.captureScreenRegion)
        m_environment.captureScreenRegion = [](GlobalRect region) {
            return ScreenCapture::captureScreenRegion(region);
        };
    if (!m_environment.showToast)
        m_environment.showToast = [](const QString &symbol, const QString &title, const QString &subtitle) {
            OltoActionToastPresenter::shared().show(symbol, title, subtitle);
        };
}

OltoRegionFocusController::~OltoRegionFocusController()
{
    dismissLasso();
}

void OltoRegionFocusController::start()
{
    auto monitor = std::make_unique<OltoOptionHoldMonitor>();
    // The hold's edges arrive inside the monitor's event handling; the lasso work runs after it.
    QPointer<OltoRegionFocusController> weakSelf(this);
    monitor->onHoldBegin = [weakSelf] {
        QTimer::singleShot(0, weakSelf, [weakSelf] {
            if (weakSelf)
                weakSelf->beginLasso();
        });
    };
    monitor->onHoldEnd = [weakSelf] {
        QTimer::singleShot(0, weakSelf, [weakSelf] {
            if (weakSelf)
                weakSelf->endLasso();
        });
    };
    monitor->install(ModifierMonitor::create());
    // A replaced monitor takes its listener with it.
    m_optionHoldMonitor = std::move(monitor);
    if (!m_isListening) {
        m_isListening = true;
        emit isListeningChanged();
    }
}

QScreen *OltoRegionFocusController::screenForPointer(QPoint pointer)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(pointer))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

void OltoRegionFocusController::beginLasso()
{
    if (m_lassoPanel)
        return;
    QScreen *screen = screenForPointer(m_environment.pointerLocation());
    if (!screen)
        return;
    auto view = std::make_unique<OltoLassoView>();
    view->setStrokeColor(OltoCursorColors::color(m_companionManager->cursorColor()));
    QPointer<OltoRegionFocusController> weakSelf(this);
    view->onCancel = [weakSelf] {
        if (weakSelf)
            weakSelf->cancelRegionFocus();
    };
    auto panel = std::make_unique<OltoLassoPanel>(view.get());
    panel->orderFront(screen);
    view->startFadeTimer();
    m_lassoPanel = std::move(panel);
    m_lassoView = std::move(view);
    m_companionManager->beginRegionFocus();
}

std::optional<GlobalRect> OltoRegionFocusController::regionForDrawing(const QList<QPointF> &points,
                                                                      const QRect &panelFrame,
                                                                      const QRect &primaryFrame)
{
    if (points.isEmpty())
        return std::nullopt;
    double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    for (const QPointF &point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    const double width = maxX - minX, height = maxY - minY;
    if (width < minRegionSide || height < minRegionSide)
        return std::nullopt;
    // The lasso's points are Qt's (top-left origin, y down); this is the one step into global
    // screen points (bottom-left origin, y up).
    const QRectF inPanel(minX - regionPadding, minY - regionPadding, width + 2 * regionPadding,
                         height + 2 * regionPadding);
    const QRectF qtGlobal = inPanel.translated(panelFrame.topLeft());
    const GlobalPoint bottomLeft = ScreenGeometry::globalFromQt(qtGlobal.bottomLeft(), primaryFrame);
    return GlobalRect{bottomLeft.x, bottomLeft.y, qtGlobal.width(), qtGlobal.height()};
}

void OltoRegionFocusController::endLasso()
{
    if (!m_lassoView || !m_lassoPanel)
        return;
    const QList<QPointF> points = m_lassoView->allDrawnPoints();
    const QRect panelFrame = m_lassoPanel->geometry();
    QScreen *primary = QGuiApplication::primaryScreen();
    const std::optional<GlobalRect> region =
        regionForDrawing(points, panelFrame, primary ? primary->geometry() : panelFrame);
    if (!region) {
        abandonListening();
        dismissLasso();
        return;
    }
    dismissLasso();
    captureRegion(*region);
}

QCoro::Task<void> OltoRegionFocusController::captureRegion(GlobalRect region)
{
    QPointer<OltoRegionFocusController> self(this);
    // Time for the lasso to leave the screen before the pixels are read.
    co_await Scheduler::shared().sleep(captureDelay);
    if (!self)
        co_return;
    auto capture = m_environment.captureScreenRegion;
    QByteArray jpeg;
    bool failed = false;
    try {
        jpeg = co_await capture(region);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // The error itself is not the user's business: they can simply circle again.
        abandonListening();
        m_environment.showToast(QStringLiteral("exclamationmark.triangle"),
                                QStringLiteral("Couldn't capture that region"),
                                QStringLiteral("Try circling it again"));
        co_return;
    }
    m_companionManager->finishRegionFocus(jpeg);
}

void OltoRegionFocusController::abandonListening()
{
    m_companionManager->cancelPendingRegionFocusStartTask();
    if (WispDictationManager *dictation = m_companionManager->dictationManager())
        dictation->cancelDictation(false);
}

void OltoRegionFocusController::cancelRegionFocus()
{
    abandonListening();
    dismissLasso();
}

void OltoRegionFocusController::dismissLasso()
{
    if (m_lassoView)
        m_lassoView->stopFadeTimer();
    if (m_lassoPanel) {
        m_lassoPanel->unsetCursor();
        m_lassoPanel->orderOut();
    }
    // Escape arrives inside the panel's key handler: the panel goes once that has returned.
    if (m_lassoPanel)
        m_lassoPanel.release()->deleteLater();
    if (m_lassoView)
        m_lassoView.release()->deleteLater();
}

} // namespace olto
