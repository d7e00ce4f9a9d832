#include "overlay/OverlayWindowManager.h"

#include "core/ConsoleLine.h"
#include "overlay/AnimatedValue.h"
#include "overlay/OverlayWindow.h"
#include "platform/FloatingWindowSupport.h"
#include "platform/linux/X11StackingMonitor.h"
#include "platform/linux/XInputPointerMonitor.h"

#include <QGuiApplication>
#include <QScreen>

namespace olto {

OverlayWindowManager::OverlayWindowManager(QObject *parent)
    : QObject(parent), m_stackingMonitor(new X11StackingMonitor(this)), m_pointerMonitor(new XInputPointerMonitor(this))
{
    connect(m_stackingMonitor, &X11StackingMonitor::windowsRestacked, this, [this](const QList<quint64> &windows) {
        // Raising our own windows is reported too; only another window's change needs an answer.
        QList<quint64> ours;
        for (OverlayWindow *window : overlayWindows())
            ours.append(quint64(window->winId()));
        for (quint64 window : windows) {
            if (!ours.contains(window)) {
                restackSoon();
                return;
            }
        }
    });
    connect(m_pointerMonitor, &XInputPointerMonitor::pointerMoved, this, [this](QPoint location) {
        // Window-system coordinates, which are Qt's unless the display is scaled.
        QScreen *primary = QGuiApplication::primaryScreen();
        const double ratio = primary ? primary->devicePixelRatio() : 1.0;
        pointerMoved(ScreenGeometry::globalFromQt(QPointF(location) / ratio, primary ? primary->geometry() : QRect()));
    });
}

OverlayWindowManager::~OverlayWindowManager()
{
    hide();
    for (const QPointer<OverlayWindow> &window : std::as_const(m_fadingWindows))
        delete window;
}

void OverlayWindowManager::setCursorSources(BlueCursorView::PointerSource pointer, BlueCursorView::RandomSource random)
{
    m_pointer = std::move(pointer);
    m_random = std::move(random);
}

void OverlayWindowManager::show(const QList<QScreen *> &screens, OverlayCompanion *companion)
{
    hide();
    if (screens.isEmpty())
        return;
    OverlayWindow::Transparency transparency = OverlayWindow::Transparency::composited;
    if (QGuiApplication::platformName() == QLatin1String("xcb")
        && !FloatingWindowSupport::isCompositingManagerRunning()) {
        if (!FloatingWindowSupport::canShapeWindows()) {
            const QString problem = QStringLiteral(
                "⚠️ Overlays not shown: no compositing manager runs and the X server cannot shape windows, so their "
                "transparent parts would cover the desktop in black");
            if (m_reportedProblem != problem)
                consoleLine(problem);
            m_reportedProblem = problem;
            return;
        }
        transparency = OverlayWindow::Transparency::shaped;
    }
    m_reportedProblem.reset();
    m_companion = companion;
    for (QScreen *screen : screens) {
        auto *window = new OverlayWindow(screen, companion, transparency, m_pointer, m_random);
        m_overlayWindows.append(window);
        m_overlayScreens.append(screen);
        window->show();
    }
    restack();
    watchStacking();
    updatePointerFeed();
}

void OverlayWindowManager::restackSoon()
{
    // A window that answers our raise with its own cannot make us raise more than a few times a
    // second.
    if (m_pendingRestack.isActive())
        return;
    const double wait = m_lastRestackTime + minRestackSpacing - Scheduler::shared().now();
    if (wait <= 0) {
        m_lastRestackTime = Scheduler::shared().now();
        restack();
        return;
    }
    m_pendingRestack = Scheduler::shared().after(wait, this, [this] {
        m_lastRestackTime = Scheduler::shared().now();
        restack();
    });
}

void OverlayWindowManager::watchStacking()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!m_stackingMonitor->start())
        m_restackTimer = Scheduler::shared().every(restackInterval, this, [this] { restack(); });
}

QList<OverlayWindow *> OverlayWindowManager::followingWindows() const
{
    QList<OverlayWindow *> windows = overlayWindows();
    for (const QPointer<OverlayWindow> &window : m_fadingWindows)
        if (window)
            windows.append(window);
    return windows;
}

void OverlayWindowManager::updatePointerFeed()
{
    // Fading cursors keep following until they are gone.
    if (followingWindows().isEmpty()) {
        m_pointerMonitor->stop();
        m_pointerPoll.cancel();
        return;
    }
    if (m_pointerMonitor->isRunning() || m_pointerPoll.isActive())
        return;
    // A test's own pointer moves only when the test says so: it is read like a desktop without
    // motion events.
    if (!m_pointer && QGuiApplication::platformName() == QLatin1String("xcb") && m_pointerMonitor->start())
        return;
    m_pointerPoll = Scheduler::shared().every(pointerPollInterval, this, [this] {
        for (OverlayWindow *window : followingWindows())
            window->cursorView()->pollPointer();
    });
}

bool OverlayWindowManager::isPointerEventDriven() const
{
    return m_pointerMonitor->isRunning();
}

void OverlayWindowManager::pointerMoved(GlobalPoint pointer)
{
    for (OverlayWindow *window : followingWindows())
        window->cursorView()->pointerMoved(pointer);
}

void OverlayWindowManager::hide()
{
    m_restackTimer.cancel();
    m_pendingRestack.cancel();
    m_stackingMonitor->stop();
    m_companion = nullptr;
    const QList<QPointer<OverlayWindow>> windows = std::exchange(m_overlayWindows, {});
    m_overlayScreens.clear();
    for (const QPointer<OverlayWindow> &window : windows) {
        if (!window)
            continue;
        window->hide();
        delete window;
    }
    updatePointerFeed();
}

void OverlayWindowManager::fadeOut(double duration)
{
    m_restackTimer.cancel();
    m_pendingRestack.cancel();
    m_stackingMonitor->stop();
    m_companion = nullptr;
    const QList<QPointer<OverlayWindow>> windows = std::exchange(m_overlayWindows, {});
    m_overlayScreens.clear();
    auto *fade = new QObject(this);
    auto *opacity = new AnimatedValue(1, fade);
    ++m_fadingSets;
    m_fadingWindows += windows;
    auto finish = [this, fade, windows] {
        for (const QPointer<OverlayWindow> &window : windows) {
            if (!window)
                continue;
            window->hide();
            delete window;
        }
        m_fadingWindows.removeIf([](const QPointer<OverlayWindow> &window) { return !window; });
        --m_fadingSets;
        fade->deleteLater();
        updatePointerFeed();
    };
    connect(opacity, &AnimatedValue::valueChanged, fade, [opacity, windows] {
        for (const QPointer<OverlayWindow> &window : windows)
            if (window)
                window->setOpacity(opacity->value());
    });
    connect(opacity, &AnimatedValue::finished, fade, finish);
    if (duration > 0)
        opacity->animate(0, duration, AnimatedValue::easeIn());
    else
        Scheduler::shared().after(0, fade, finish);
}

QList<OverlayWindow *> OverlayWindowManager::overlayWindows() const
{
    QList<OverlayWindow *> windows;
    for (const QPointer<OverlayWindow> &window : m_overlayWindows)
        if (window)
            windows.append(window);
    return windows;
}

QList<QScreen *> OverlayWindowManager::overlayScreens() const
{
    QList<QScreen *> screens;
    for (const QPointer<QScreen> &screen : m_overlayScreens)
        if (screen)
            screens.append(screen);
    return screens;
}

void OverlayWindowManager::restack()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Windows bypassing the window manager are not kept on top by it: one raised or mapped later
    // lies above them until they raise themselves again.
    for (const QPointer<OverlayWindow> &window : m_overlayWindows)
        if (window)
            window->raise();
}

} // namespace olto
