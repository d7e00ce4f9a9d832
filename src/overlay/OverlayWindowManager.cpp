#include "overlay/OverlayWindowManager.h"

#include <QScreen>

namespace olto {

OverlayWindowManager::OverlayWindowManager(QObject *parent) : QObject(parent) {}

OverlayWindowManager::~OverlayWindowManager()
{
    m_fadeWork.cancel();
}

void OverlayWindowManager::show(const QList<QScreen *> &screens, QObject *companion)
{
    hide();
    m_companion = companion;
    for (QScreen *screen : screens)
        m_overlayScreens.append(screen);
}

void OverlayWindowManager::hide()
{
    m_fadeWork.cancel();
    m_fadeWork = ScheduledWork();
    m_overlayScreens.clear();
}

void OverlayWindowManager::fadeOut(double duration)
{
    if (m_overlayScreens.isEmpty())
        return;
    m_fadeWork.cancel();
    m_fadeWork = Scheduler::shared().after(duration, this, [this] {
        m_fadeWork = ScheduledWork();
        m_overlayScreens.clear();
    });
}

QList<QScreen *> OverlayWindowManager::overlayScreens() const
{
    QList<QScreen *> screens;
    for (const QPointer<QScreen> &screen : m_overlayScreens)
        if (screen)
            screens.append(screen);
    return screens;
}

} // namespace olto
