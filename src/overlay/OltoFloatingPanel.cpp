#include "overlay/OltoFloatingPanel.h"

#include "app/Theme.h"
#include "core/ConsoleLine.h"
#include "overlay/OverlayQmlModule.h"
#include "platform/FloatingWindowSupport.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace olto {

OltoFloatingPanel::OltoFloatingPanel(const QString &title, const QUrl &view, QSizeF size,
                                     const QVariantMap &initialProperties, const QString &maskItemName, QObject *parent)
    : QObject(parent), m_size(size), m_maskItemName(maskItemName), m_engine(new QQmlEngine(this))
{
    registerOverlayQmlModule(m_engine);
    m_view = new QQuickView(m_engine, nullptr);
    m_view->setTitle(title);
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint
                     | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    // Read by Qt's X11 window on show: a user time of 0 tells the window manager not to focus it.
    m_view->setProperty("_q_showWithoutActivating", true);
    FloatingWindowSupport::addAlphaChannel(m_view);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    Theme::shared().applyControlsPalette(m_view->contentItem());
    m_view->setInitialProperties(initialProperties);
    m_view->setSource(view);
    if (m_view->status() != QQuickView::Ready) {
        for (const QQmlError &error : m_view->errors())
            consoleLine(QStringLiteral("⚠️ ") + title + QStringLiteral(": ") + error.toString());
    }
    m_view->resize(qRound(size.width()), qRound(size.height()));

    if (QQuickItem *item = maskItem()) {
        connect(item, &QQuickItem::widthChanged, this, &OltoFloatingPanel::updateMask);
        connect(item, &QQuickItem::heightChanged, this, &OltoFloatingPanel::updateMask);
        connect(item, &QQuickItem::scaleChanged, this, &OltoFloatingPanel::updateMask);
    }
}

OltoFloatingPanel::~OltoFloatingPanel()
{
    delete m_view;
}

QQuickItem *OltoFloatingPanel::maskItem() const
{
    QQuickItem *root = m_view ? m_view->rootObject() : nullptr;
    return root ? root->findChild<QQuickItem *>(m_maskItemName) : nullptr;
}

GlobalRect OltoFloatingPanel::centredAbove(const GlobalRect &area, QSizeF size, double lift)
{
    const double midX = area.x + area.width / 2;
    const double midY = area.y + area.height / 2;
    return {midX - size.width() / 2, midY - size.height() / 2 + lift, size.width(), size.height()};
}

bool OltoFloatingPanel::placeOnMainScreen(
    const std::function<GlobalRect(const GlobalRect &display, const GlobalRect &visible)> &place)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect primary = screen->geometry();
    const GlobalRect display = ScreenGeometry::displayFrameFromQt(screen->geometry(), primary);
    const GlobalRect visible = ScreenGeometry::displayFrameFromQt(screen->availableGeometry(), primary);
    m_frame = place(display, visible);
    m_view->setGeometry(ScreenGeometry::qtFromGlobal(m_frame, primary).toRect());
    return true;
}

void OltoFloatingPanel::orderFront()
{
    m_isCompositing = FloatingWindowSupport::isCompositingManagerRunning();
    updateMask();
    if (!m_view->isVisible()) {
        FloatingWindowSupport::prepareFloatingPanel(m_view);
        m_view->show();
    }
    if (FloatingWindowSupport::isOnX11())
        m_view->raise();
}

void OltoFloatingPanel::orderOut()
{
    m_view->hide();
}

bool OltoFloatingPanel::isVisible() const
{
    return m_view->isVisible();
}

QPainterPath OltoFloatingPanel::maskOutline(QSizeF itemSize) const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), itemSize), m_maskCornerRadius, m_maskCornerRadius);
    return path;
}

void OltoFloatingPanel::updateMask()
{
    QRegion mask;
    QQuickItem *item = maskItem();
    if (!m_isCompositing && item && item->width() > 0 && item->height() > 0) {
        // The item as drawn: scaled about its transform origin and moved by its pose.
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const double scale = drawn.width() / item->width();
        const QPainterPath outline = maskOutline(QSizeF(item->width(), item->height()));
        QTransform transform;
        transform.translate(drawn.x(), drawn.y());
        transform.scale(scale, scale);
        mask = QRegion(transform.map(outline).toFillPolygon().toPolygon());
    }
    if (mask == m_mask)
        return;
    m_mask = mask;
    if (FloatingWindowSupport::isOnX11())
        m_view->setMask(mask);
}

} // namespace olto
