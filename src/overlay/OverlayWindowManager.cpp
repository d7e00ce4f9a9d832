#include "overlay/OverlayWindowManager.h"

#include "core/ConsoleLine.h"
#include "overlay/AnimatedValue.h"
#include "overlay/OverlayWindow.h"
#include "platform/FloatingWindowSupport.h"

#include <QGuiApplication>
#include <QScreen>

namespace olto {

OverlayWindowManager::OverlayWindowManager(QObject *parent) : QObject(parent) {}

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
    m_restackTimer = Scheduler::shared().every(restackInterval, this, [this] { restack(); });
}

void OverlayWindowManager::hide()
{
    m_restackTimer.cancel();
    m_companion = nullptr;
    const QList<QPointer<OverlayWindow>> windows = std::exchange(m_overlayWindows, {});
    m_overlayScreens.clear();
    for (const QPointer<OverlayWindow> &window : windows) {
        if (!window)
            continue;
        window->hide();
        delete window;
    }
}

void OverlayWindowManager::fadeOut(double duration)
{
    m_restackTimer.cancel();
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
