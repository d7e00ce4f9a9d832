#include "platform/ScreenCaptureSource.h"

#include "platform/linux/X11ScreenCaptureSource.h"

#include <QGuiApplication>
#include <QWindow>

namespace olto {

namespace {
ScreenCaptureSource *g_screenCaptureSourceOverride = nullptr;
ScreenCaptureSource::OwnWindowsProvider g_ownWindowsProvider;
} // namespace

ScreenCaptureSource &ScreenCaptureSource::shared()
{
    if (g_screenCaptureSourceOverride)
        return *g_screenCaptureSourceOverride;
    static X11ScreenCaptureSource source;
    return source;
}

void ScreenCaptureSource::setShared(ScreenCaptureSource *source)
{
    g_screenCaptureSourceOverride = source;
}

void ScreenCaptureSource::setOwnWindowsProvider(OwnWindowsProvider provider)
{
    g_ownWindowsProvider = std::move(provider);
}

QList<QWindow *> ScreenCaptureSource::ownWindows()
{
    if (g_ownWindowsProvider)
        return g_ownWindowsProvider();
    QList<QWindow *> windows;
    if (!qGuiApp)
        return windows;
    const QWindowList topLevels = QGuiApplication::topLevelWindows();
    for (QWindow *window : topLevels) {
        if (window->isVisible() && window->type() != Qt::Popup)
            windows.append(window);
    }
    return windows;
}

} // namespace olto
